#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <mutex>

#include "tests/support/soquete.h"

namespace zvt {

namespace {
void IniciarWinsock() {
    static std::once_flag uma;
    std::call_once(uma, [] {
        WSADATA d;
        ::WSAStartup(MAKEWORD(2, 2), &d);
    });
}
SOCKET Sock(Soquete s) { return static_cast<SOCKET>(s); }
}  // namespace

SoqueteLocal::SoqueteLocal(int fila) {
    IniciarWinsock();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (fila > 0) ::listen(s, fila);
    int n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    porta_ = ntohs(a.sin_port);
    s_ = static_cast<Soquete>(s);
}

SoqueteLocal::~SoqueteLocal() { Fechar(); }

Soquete SoqueteLocal::Aceitar() {
    const SOCKET c = ::accept(Sock(std::atomic_ref<Soquete>(s_).load()), nullptr, nullptr);
    return c == INVALID_SOCKET ? -1 : static_cast<Soquete>(c);
}

// Winsock's shutdown does not wake accept(): only closing the socket does.
void SoqueteLocal::Fechar() {
    const Soquete s = std::atomic_ref<Soquete>(s_).exchange(-1);
    if (s != -1) ::closesocket(Sock(s));
}

long long Receber(Soquete c, char* dados, std::size_t n) {
    return ::recv(Sock(c), dados, static_cast<int>(n > (1u << 30) ? (1u << 30) : n), 0);
}

bool EnviarTudo(Soquete c, const std::string& dados) {
    for (std::size_t i = 0; i < dados.size();) {
        const std::size_t parte = dados.size() - i > (1u << 30) ? (1u << 30) : dados.size() - i;
        const int k = ::send(Sock(c), dados.data() + i, static_cast<int>(parte), 0);
        if (k <= 0) return false;
        i += static_cast<std::size_t>(k);
    }
    return true;
}

void FecharConexao(Soquete c) { ::closesocket(Sock(c)); }

}  // namespace zvt
