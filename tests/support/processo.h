#pragma once
// A program of ours run as its own process, for end-to-end tests.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace zvt {

class Processo {
public:
    Processo() = default;
    ~Processo();  // kills it if still running
    Processo(const Processo&) = delete;

    // Starts `programa` with the arguments and extra environment ("NOME=valor"); standard
    // output and error go to `saida`.
    void Iniciar(const std::string& programa, const std::vector<std::string>& args,
                 const std::vector<std::string>& ambiente, const std::string& saida);
    bool Vivo();
    // SIGTERM, then waits; the exit code, or -1 when it did not end in time (then SIGKILL).
    int Terminar(std::chrono::milliseconds limite = std::chrono::seconds(10));
    void Matar();  // SIGKILL, and waits for it
    pid_t Pid() const { return pid_; }
    // Waits for it to end by itself; the exit code (128 + signal when killed), or -1 when still
    // running after the time.
    int Esperar(std::chrono::milliseconds limite);

private:
    pid_t pid_ = -1;
};

// A private X server for window tests, started with -displayfd so that it picks a free
// display and says which once it is ready. Its pid, or -1 (no Xvfb, or it did not start).
pid_t IniciarXvfb(std::string& display);

}  // namespace zvt
