#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/soquete.h"

namespace zvt {

SoqueteLocal::SoqueteLocal(int fila) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (fila > 0) ::listen(fd, fila);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    porta_ = ntohs(a.sin_port);
    s_ = fd;
}

SoqueteLocal::~SoqueteLocal() {
    if (s_ >= 0) ::close(static_cast<int>(s_));
}

Soquete SoqueteLocal::Aceitar() { return ::accept(static_cast<int>(s_), nullptr, nullptr); }

// A shutdown wakes accept(); the descriptor is closed only by the destructor, after the
// waiting thread is gone, so that its number cannot be reused under that thread.
void SoqueteLocal::Fechar() { ::shutdown(static_cast<int>(s_), SHUT_RDWR); }

long long Receber(Soquete c, char* dados, std::size_t n) { return ::recv(static_cast<int>(c), dados, n, 0); }

bool EnviarTudo(Soquete c, const std::string& dados) {
    for (std::size_t i = 0; i < dados.size();) {
        const ssize_t k = ::send(static_cast<int>(c), dados.data() + i, dados.size() - i, MSG_NOSIGNAL);
        if (k <= 0) return false;
        i += static_cast<std::size_t>(k);
    }
    return true;
}

void FecharConexao(Soquete c) { ::close(static_cast<int>(c)); }

}  // namespace zvt
