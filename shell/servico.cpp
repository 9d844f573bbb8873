#include "shell/servico.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/motor.h"

namespace zv {

namespace {
volatile std::sig_atomic_t g_sinal = 0;
void AoSinal(int s) { g_sinal = s; }
}  // namespace

int ExecutarServico(const std::string& pasta) {
    std::signal(SIGTERM, AoSinal);
    std::signal(SIGINT, AoSinal);
    std::signal(SIGPIPE, SIG_IGN);

    std::mutex saida;
    auto despachante = std::make_unique<DespachanteThread>();
    TAtendeMotor motor(pasta, *despachante);

    motor.OnLog = [&](const std::string& s) {
        std::lock_guard<std::mutex> g(saida);
        std::cout << s << std::endl;
    };
    motor.OnStatus = [](const std::string&, bool) {};
    motor.OnAviso = [&](const std::string& titulo, const std::string& texto) {
        std::lock_guard<std::mutex> g(saida);
        std::cout << "[aviso] " << titulo << ": " << texto << std::endl;
    };
    motor.Start();
    while (!g_sinal && !motor.Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    motor.Terminate();
    if (!motor.WaitFor(5000)) {
        // A statement or request still running past its time: leave without waiting more.
        std::cout.flush();
        std::_Exit(0);
    }
    despachante.reset();  // the last lines reach the output while the engine still exists
    return 0;
}

}  // namespace zv
