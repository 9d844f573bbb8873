#include "backup/sinais.h"

#include "plataforma/parada.h"

namespace zv {

void TomarSinaisEncerrar() { TomarPedidosParada(); }

bool EncerrarPedido() { return ParadaPedida(); }

}  // namespace zv
