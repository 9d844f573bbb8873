#pragma once
// The system asking this program to end: SIGTERM or SIGINT on Linux (a logout, "systemctl
// stop", Ctrl+C); Ctrl+C, Ctrl+Break, the console window closed, the user logging off and the
// computer shutting down on Windows. The programs poll ParadaPedida and stop in order.
namespace zv {

// Installs (again) the handlers. Safe to call any number of times: the Firebird client
// library puts handlers of its own in place when it connects, so this is called again after.
void TomarPedidosParada();
// A request to end arrived since the start.
bool ParadaPedida();
// The program has stopped in order. On Windows the system ends the process as soon as the
// handler of a console close, logoff or shutdown returns: that handler waits for this call
// (up to 10 s).
void ParadaConcluida();

}  // namespace zv
