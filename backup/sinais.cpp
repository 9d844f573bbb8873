#include "backup/sinais.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace zv {

namespace {

volatile sig_atomic_t gPedido = 0;
int gAviso[2] = {-1, -1};

extern "C" void AoSinalEncerrar(int) {
    const int salvo = errno;
    gPedido = 1;
    if (gAviso[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(gAviso[1], &c, 1);
    }
    errno = salvo;
}

}  // namespace

void TomarSinaisEncerrar() {
    if (gAviso[0] < 0 && ::pipe2(gAviso, O_NONBLOCK | O_CLOEXEC) != 0) gAviso[0] = gAviso[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = AoSinalEncerrar;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

bool EncerrarPedido() { return gPedido != 0; }

int AvisoEncerrar() { return gAviso[0]; }

}  // namespace zv
