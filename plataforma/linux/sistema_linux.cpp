// Linux: the named lock and the named signal are abstract unix sockets (one name per network
// namespace, which is the whole computer for desktop sessions and services; no file to leave
// behind; gone the moment the process ends). The automatic start is the XDG autostart entry.
#include "plataforma/linux/sistema_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "plataforma/plataforma.h"

namespace zv {

namespace {

// The abstract name: a leading NUL, then the name; the length given to the call ends it.
socklen_t EnderecoAbstrato(const std::string& nome, sockaddr_un& a) {
    a = sockaddr_un{};
    a.sun_family = AF_UNIX;
    const size_t n = std::min(nome.size(), sizeof a.sun_path - 1);
    std::memcpy(a.sun_path + 1, nome.data(), n);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

std::string ErroSistema(const char* oque) { return std::string(oque) + ": " + std::strerror(errno); }

// The process at the other end of a connected unix socket, as the kernel recorded it.
bool Par(int fd, ucred& c) {
    socklen_t n = sizeof c;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &n) == 0 && n == sizeof c;
}

// Abstract names have no file modes: anyone on the computer may connect, so whoever connects
// is asked for their user.
bool MesmoUsuarioOuRoot(uid_t uid) { return uid == ::geteuid() || uid == 0; }

std::string NomeUsuario(uid_t uid) {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* r = nullptr;
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &r) == 0 && r && r->pw_name) return r->pw_name;
    return std::to_string(uid);
}

class TravaLinux : public ITravaNomeada {
public:
    explicit TravaLinux(std::string nome) : nome_("zv:trava:" + std::move(nome)) {}
    ~TravaLinux() override { Liberar(); }

    bool Criar(bool& jaExistia, std::string& erro) override {
        jaExistia = false;
        if (fd_ >= 0) return true;
        switch (Tentar(erro)) {
            case 1: return true;
            case 0: jaExistia = true; return true;
            default: return false;
        }
    }

    bool Possuir(int ms) override {
        const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::string erro;
        for (;;) {
            if (fd_ >= 0) return true;
            if (Tentar(erro) < 0) return false;
            if (fd_ >= 0) return true;
            if (std::chrono::steady_clock::now() >= fim) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    void Liberar() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // The holder listens on the name without ever accepting: a connection is enough for the
    // kernel to tell who listens. Never waits (a full backlog reads as unknown).
    bool Detentor(DetentorTrava& d) override {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return false;
        sockaddr_un a;
        const socklen_t tam = EnderecoAbstrato(nome_, a);
        ucred c{};
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), tam) == 0 && Par(fd, c) && c.pid > 0;
        ::close(fd);
        if (!ok) return false;
        d.pid = c.pid;
        d.usuario = NomeUsuario(c.uid);
        d.outroUsuario = c.uid != ::geteuid() && ::geteuid() != 0;
        return true;
    }

private:
    // 1: held now; 0: someone else holds it; -1: failure.
    int Tentar(std::string& erro) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            erro = ErroSistema("socket");
            return -1;
        }
        sockaddr_un a;
        const socklen_t tam = EnderecoAbstrato(nome_, a);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), tam) == 0) {
            ::listen(fd, SOMAXCONN);  // only so that Detentor can learn who holds it
            fd_ = fd;
            return 1;
        }
        const int e = errno;
        ::close(fd);
        if (e == EADDRINUSE) return 0;
        errno = e;
        erro = ErroSistema("bind");
        return -1;
    }

    std::string nome_;
    int fd_ = -1;
};

std::string NomeSinal(const std::string& nome) { return "zv:sinal:" + nome; }

class SinalLinux : public ISinalNomeado {
public:
    explicit SinalLinux(std::string nome) : nome_(NomeSinal(nome)) {}
    ~SinalLinux() override { Fechar(); }

    bool Criar(std::string& erro) override {
        if (fd_ >= 0) return true;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            erro = ErroSistema("socket");
            return false;
        }
        sockaddr_un a;
        const socklen_t tam = EnderecoAbstrato(nome_, a);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), tam) != 0 || ::listen(fd, 8) != 0) {
            erro = ErroSistema("bind");
            ::close(fd);
            return false;
        }
        fd_ = fd;
        return true;
    }

    bool Sinalizado() override {
        if (fd_ < 0) return false;
        bool visto = false;
        // Every waiting raiser counts once; several raises between two checks read as one.
        for (;;) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) break;
            // Any local user can connect to an abstract name: only the holder's own user, or
            // root, may close the running program.
            ucred quem{};
            if (Par(c, quem) && MesmoUsuarioOuRoot(quem.uid)) visto = true;
            ::close(c);
        }
        return visto;
    }

    void Fechar() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    std::string nome_;
    int fd_ = -1;
};

class AutoInicioLinux : public IAutoInicio {
public:
    explicit AutoInicioLinux(std::string nomeApp) : nomeApp_(std::move(nomeApp)) {}

    bool Ligado() override {
        std::error_code ec;
        return std::filesystem::exists(linux_::ArquivoAutoInicio(nomeApp_), ec);
    }

    bool Definir(bool ligado, const std::string& programa) override {
        namespace fs = std::filesystem;
        const fs::path arquivo = linux_::ArquivoAutoInicio(nomeApp_);
        std::error_code ec;
        if (!ligado) {
            fs::remove(arquivo, ec);
            return !ec;
        }
        fs::create_directories(arquivo.parent_path(), ec);
        if (ec) return false;
        // Written beside and renamed over, so a session that logs on meanwhile never reads half an entry.
        const fs::path temp = arquivo.string() + ".novo";
        {
            std::ofstream f(temp, std::ios::binary | std::ios::trunc);
            if (!f) return false;
            f << linux_::TextoAutoInicio(nomeApp_, programa);
            if (!f.flush()) return false;
        }
        fs::rename(temp, arquivo, ec);
        if (ec) fs::remove(temp, ec);
        return !ec;
    }

    std::string Rotulo() const override { return "Iniciar junto com o sistema"; }

private:
    std::string nomeApp_;
};

bool NoPath(const std::string& programa) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t ini = 0;
    for (;;) {
        const size_t fim = p.find(':', ini);
        const std::string pasta = p.substr(ini, fim == std::string::npos ? std::string::npos : fim - ini);
        if (!pasta.empty() && ::access((pasta + "/" + programa).c_str(), X_OK) == 0) return true;
        if (fim == std::string::npos) return false;
        ini = fim + 1;
    }
}

class SistemaLinux : public ISistema {
public:
    std::unique_ptr<ITravaNomeada> Trava(const std::string& nome) override { return std::make_unique<TravaLinux>(nome); }
    std::unique_ptr<ISinalNomeado> Sinal(const std::string& nome) override { return std::make_unique<SinalLinux>(nome); }

    ResultadoSinal Sinalizar(const std::string& nome, std::string& erro) override {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            erro = ErroSistema("socket");
            return ResultadoSinal::Falhou;
        }
        sockaddr_un a;
        const socklen_t tam = EnderecoAbstrato(NomeSinal(nome), a);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), tam) != 0) {
            const int e = errno;
            ::close(fd);
            if (e == ECONNREFUSED || e == ENOENT) return ResultadoSinal::NaoAberto;
            errno = e;
            erro = ErroSistema("connect");
            return ResultadoSinal::Falhou;
        }
        ::close(fd);  // the accepted connection is the signal
        return ResultadoSinal::Enviado;
    }

    std::unique_ptr<IAutoInicio> AutoInicio(const std::string& nomeApp) override {
        return std::make_unique<AutoInicioLinux>(nomeApp);
    }

    bool AbrirNoSistema(const std::string& caminho) override {
        if (!NoPath("xdg-open")) return false;
        // Started twice removed, so it is nobody's zombie and outlives us if it likes.
        const pid_t p = ::fork();
        if (p < 0) return false;
        if (p == 0) {
            ::setsid();
            if (::fork() == 0) {
                ::execlp("xdg-open", "xdg-open", caminho.c_str(), static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ::_exit(0);
        }
        int st = 0;
        ::waitpid(p, &st, 0);
        return WIFEXITED(st) && WEXITSTATUS(st) == 0;
    }

    std::string ProgramaAtual() override {
        std::error_code ec;
        const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::string() : p.string();
    }

    bool ProgramaInstalado() override { return linux_::Instalado(ProgramaAtual()); }

    std::string PastaDoUsuario(const std::string& nomeApp) override { return linux_::PastaDadosUsuario(nomeApp); }
};

}  // namespace

namespace linux_ {

std::string PastaDadosUsuario(const std::string& nomeApp) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::string base;
    if (xdg && xdg[0] == '/')
        base = xdg;
    else if (home && *home)
        base = std::string(home) + "/.local/share";
    else
        return {};
    if (base.back() != '/') base += '/';
    return base + nomeApp + "/";
}

bool Instalado(const std::string& programa) {
    namespace fs = std::filesystem;
    if (programa.empty()) return false;
    const fs::path exe(programa);
    const fs::path pasta = exe.parent_path();
    if (::access(pasta.c_str(), W_OK) != 0) return true;
    std::error_code ec;
    return pasta.filename() == "bin" &&
           fs::exists(pasta.parent_path() / "share" / "applications" / (exe.filename().string() + ".desktop"), ec);
}

std::string ArquivoAutoInicio(const std::string& nomeApp) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "") + "/.config";
    }
    return base + "/autostart/" + nomeApp + ".desktop";
}

std::string ExecCitado(const std::string& programa) {
    // Inside a quoted argument ", `, $ and \ take a backslash; then the value's own escaping
    // doubles every backslash; a field code's % is doubled.
    std::string s = "\"";
    for (char c : programa) {
        if (c == '"' || c == '`' || c == '$') s += "\\\\";
        if (c == '\\') s += "\\\\\\";
        if (c == '%') s += '%';
        s += c;
    }
    return s + "\"";
}

std::string TextoAutoInicio(const std::string& nomeApp, const std::string& programa) {
    return "[Desktop Entry]\nType=Application\nName=" + nomeApp + "\nExec=" + ExecCitado(programa) +
           "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

}  // namespace linux_

ISistema& SistemaAtual() {
    static SistemaLinux s;
    return s;
}

}  // namespace zv
