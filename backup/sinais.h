#pragma once
// SIGTERM and SIGINT (a logout, "systemctl stop", Ctrl+C) end Cofrix in order. The Firebird
// client library installs handlers of its own for both when it connects, and they only close
// its connections: the program would go on. So ours are put back after every use of the
// library. Kept here rather than in common/ because the answer to the signal (abort the run,
// close the window) is Cofrix's own.
namespace zv {

// Installs (again) Cofrix's handlers. Safe to call any number of times.
void TomarSinaisEncerrar();
// A SIGTERM or SIGINT arrived since the start.
bool EncerrarPedido();
// Becomes readable when one arrives (for the window's event loop); -1 before the first
// TomarSinaisEncerrar.
int AvisoEncerrar();

}  // namespace zv
