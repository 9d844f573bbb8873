#pragma once
#include <string>

namespace zv {

class ISistema;

// Runs the engine without any window until SIGTERM or SIGINT, holding the same machine-wide
// lock as the window (one engine per computer). Log lines also go to standard output; the
// engine's notices and WhatsApp requests, which a window would show, become log lines with
// the prefix "AVISO ". Returns the process exit code: 0 after a clean stop; 1 when another
// Zelvora runs or the engine did not stop within 5 s.
int ExecutarServico(const std::string& pasta, ISistema& sistema);

}  // namespace zv
