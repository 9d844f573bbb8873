#include "tests/support/processo.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace zvt {

std::optional<std::string> SemPrivilegio(const std::function<std::string()>& f) {
    int tubo[2];
    if (pipe(tubo) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0) {
        close(tubo[0]);
        close(tubo[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        close(tubo[0]);
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        const std::string r = f();
        for (size_t feito = 0; feito < r.size();) {
            const ssize_t n = write(tubo[1], r.data() + feito, r.size() - feito);
            if (n <= 0) _exit(3);
            feito += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(tubo[1]);
    std::string r;
    char buf[4096];
    for (ssize_t n; (n = read(tubo[0], buf, sizeof buf)) > 0;) r.append(buf, static_cast<size_t>(n));
    close(tubo[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return std::nullopt;
    return r;
}

Processo::~Processo() {
    if (pid_ > 0) Matar();
}

void Processo::Iniciar(const std::string& programa, const std::vector<std::string>& args,
                       const std::vector<std::string>& ambiente, const std::string& saida) {
    pid_ = fork();
    if (pid_ == 0) {
        int fd = open(saida.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        for (const auto& a : ambiente) putenv(const_cast<char*>(a.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(programa.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(programa.c_str(), argv.data());
        _exit(127);
    }
}

bool Processo::Vivo() {
    if (pid_ <= 0) return false;
    int st;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

int Processo::Esperar(std::chrono::milliseconds limite) {
    auto fim = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fim) {
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

int Processo::Terminar(std::chrono::milliseconds limite) {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int r = Esperar(limite);
    if (r == -1) Matar();
    return r;
}

void Processo::Matar() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int st;
    waitpid(pid_, &st, 0);
    pid_ = -1;
}

pid_t IniciarXvfb(std::string& display) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) return -1;
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                "tcp", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[32] = {0};
    size_t n = 0;
    while (n < sizeof buf - 1) {
        const ssize_t r = ::read(fds[0], buf + n, sizeof buf - 1 - n);
        if (r <= 0) break;
        n += static_cast<size_t>(r);
        if (buf[n - 1] == '\n') break;
    }
    ::close(fds[0]);
    if (n == 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    display = ":" + std::string(buf, buf + n - (buf[n - 1] == '\n' ? 1 : 0));
    return pid;
}

}  // namespace zvt
