#pragma once
#include <string>

namespace zv {

// Runs the engine without any window until SIGTERM or SIGINT; log lines also go to
// standard output. Returns the process exit code.
int ExecutarServico(const std::string& pasta);

}  // namespace zv
