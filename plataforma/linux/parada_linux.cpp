// Linux: SIGTERM and SIGINT set a flag; SIGPIPE is ignored (a closed peer is an error of the
// write, not the end of the program).
#include <signal.h>

#include "plataforma/parada.h"

namespace zv {

namespace {

volatile sig_atomic_t gPedido = 0;

extern "C" void AoSinalParada(int) { gPedido = 1; }

}  // namespace

void TomarPedidosParada() {
    struct sigaction sa {};
    sa.sa_handler = AoSinalParada;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

bool ParadaPedida() { return gPedido != 0; }

void ParadaConcluida() {}

}  // namespace zv
