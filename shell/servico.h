#pragma once
#include <mutex>
#include <string>

namespace zv {

class ISistema;
class ISupervisor;
class TAtendeMotor;

// The headless engine's callbacks: log lines to standard output (under `saida`); notices, a
// WhatsApp state other than "open" and QR requests become day-log lines with the prefix "AVISO ".
// With a supervisor (the service manager): ready after the first usable configuration, the
// status line ("verde - ..." / "vermelho - ...") whenever it changes, and the engine's
// heartbeat for its watchdog.
void LigarServico(TAtendeMotor& motor, std::mutex& saida, ISupervisor* supervisor = nullptr);

// Turns core dumps of this process off (core size limit 0, not dumpable): the secrets it holds
// must never reach the disk through a crash. False when either step failed.
bool SemDespejoDeMemoria();

// Runs the engine without any window until the system asks it to end (plataforma/parada.h:
// SIGTERM or SIGINT; on Windows also Ctrl+C, console close, logoff, shutdown), holding the same machine-wide
// lock as the window (one engine per computer). Log lines also go to standard output; the
// engine's notices and WhatsApp requests, which a window would show, become log lines with
// the prefix "AVISO ". Returns the process exit code: 0 after a clean stop; 1 when another
// Zelvora runs or the engine did not stop within 5 s.
int ExecutarServico(const std::string& pasta, ISistema& sistema);

}  // namespace zv
