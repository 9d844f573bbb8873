#pragma once
// A request of the system to end Cofrix (SIGTERM or SIGINT; on Windows also a console close,
// logoff or shutdown: plataforma/parada.h) ends it in order. The Firebird client library
// installs handlers of its own when it connects, and they only close its connections: the
// program would go on. So ours are put back after every use of the library. Kept here rather
// than in common/ because the answer to the request (abort the run, close the window) is
// Cofrix's own.
namespace zv {

// Installs (again) Cofrix's handlers. Safe to call any number of times.
void TomarSinaisEncerrar();
// A request to end arrived since the start.
bool EncerrarPedido();

}  // namespace zv
