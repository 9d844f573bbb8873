// systemd's notification protocol: datagrams of "KEY=value" lines sent to the unix socket
// named in NOTIFY_SOCKET (an abstract name when it starts with "@"). The watchdog's time comes
// in WATCHDOG_USEC, meant for this process only when WATCHDOG_PID is absent or names it.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "plataforma/linux/sistema_linux.h"
#include "plataforma/plataforma.h"

namespace zv {

namespace linux_ {

bool EnderecoNotificacao(const std::string& nome, sockaddr_un& a, socklen_t& tamanho) {
    a = sockaddr_un{};
    a.sun_family = AF_UNIX;
    if (nome.size() < 2 || (nome[0] != '/' && nome[0] != '@') || nome.size() >= sizeof a.sun_path) return false;
    std::memcpy(a.sun_path, nome.data(), nome.size());
    if (nome[0] == '@') a.sun_path[0] = '\0';
    tamanho = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + nome.size() + (nome[0] == '/' ? 1 : 0));
    return true;
}

long long VigiaMicrossegundos(const char* usec, const char* pid, long long meuPid) {
    if (!usec || !*usec) return 0;
    if (pid && *pid) {
        char* fim = nullptr;
        const long long p = std::strtoll(pid, &fim, 10);
        if (*fim != '\0' || p != meuPid) return 0;
    }
    char* fim = nullptr;
    const long long v = std::strtoll(usec, &fim, 10);
    return *fim == '\0' && v > 0 ? v : 0;
}

}  // namespace linux_

namespace {

class SupervisorLinux : public ISupervisor {
public:
    SupervisorLinux() {
        const char* nome = std::getenv("NOTIFY_SOCKET");
        if (!nome || !linux_::EnderecoNotificacao(nome, endereco_, tamanho_)) return;
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const long long usec = linux_::VigiaMicrossegundos(std::getenv("WATCHDOG_USEC"), std::getenv("WATCHDOG_PID"),
                                                           static_cast<long long>(::getpid()));
        metadeVigia_ = std::chrono::microseconds(usec / 2);
    }
    ~SupervisorLinux() override {
        if (fd_ >= 0) ::close(fd_);
    }

    void Pronto() override { Enviar("READY=1"); }

    void Situacao(const std::string& texto) override {
        std::string linha = texto;
        for (char& c : linha)
            if (c == '\n' || c == '\r') c = ' ';
        std::lock_guard<std::mutex> g(mtx_);
        if (linha == ultima_) return;
        ultima_ = linha;
        EnviarSemTrava("STATUS=" + linha);
    }

    void Vivo() override {
        if (metadeVigia_.count() <= 0) return;
        const auto agora = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> g(mtx_);
        if (vivoEm_ && agora - *vivoEm_ < metadeVigia_) return;
        vivoEm_ = agora;
        EnviarSemTrava("WATCHDOG=1");
    }

    bool VigiaLigada() const override { return metadeVigia_.count() > 0; }

private:
    void Enviar(const std::string& msg) {
        std::lock_guard<std::mutex> g(mtx_);
        EnviarSemTrava(msg);
    }
    void EnviarSemTrava(const std::string& msg) {
        if (fd_ < 0) return;
        // A manager that is gone or a full queue loses the message: the program goes on.
        (void)::sendto(fd_, msg.data(), msg.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&endereco_),
                       tamanho_);
    }

    int fd_ = -1;
    sockaddr_un endereco_{};
    socklen_t tamanho_ = 0;
    std::chrono::microseconds metadeVigia_{0};
    std::mutex mtx_;
    std::string ultima_;
    std::optional<std::chrono::steady_clock::time_point> vivoEm_;
};

}  // namespace

ISupervisor& SupervisorAtual() {
    static SupervisorLinux s;
    return s;
}

}  // namespace zv
