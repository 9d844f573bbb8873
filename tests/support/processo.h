#pragma once
// A program of ours run as its own process, for end-to-end tests.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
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

// Runs f in a child process that holds no privilege over files it does not own: as the user
// nobody when this process is root, as this same user otherwise. Gives back what f returned,
// or nothing when the child could not run it. Files a test wants unreadable are then made
// mode 0000 (folders 0555): neither nobody nor a non-root owner gets through those.
std::optional<std::string> SemPrivilegio(const std::function<std::string()>& f);

// A private X server for window tests, started with -displayfd so that it picks a free
// display and says which once it is ready. Its pid, or -1 (no Xvfb, or it did not start).
pid_t IniciarXvfb(std::string& display);

}  // namespace zvt
