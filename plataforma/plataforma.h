#pragma once
// What the programs ask of the operating system, behind small interfaces: a machine-wide
// named lock, a named restart signal, the per-user automatic start, and opening a file or
// folder with its default program. One implementation per system (linux/ for now); the
// windows and the engine only see these interfaces, so tests can put fakes in their place.
// The per-user credentials store lives with the payments code (ICofreSegredos).
#include <memory>
#include <string>

namespace zv {

// Who holds a named lock, as the system reports it.
struct DetentorTrava {
    long pid = 0;
    std::string usuario;        // the user's name (its number when it has none)
    // Another user than this process's, and this process is not the administrator: the holder
    // takes no signal from it.
    bool outroUsuario = false;
};

// A lock with a name that every process of the computer sees. The system frees it when its
// holder ends, however it ends, so a crashed holder never blocks the next start.
class ITravaNomeada {
public:
    virtual ~ITravaNomeada() = default;
    // Creates or opens the lock without waiting. jaExistia: someone else holds it now.
    // False (with the system's message) when the lock cannot be made at all.
    virtual bool Criar(bool& jaExistia, std::string& erro) = 0;
    // Waits up to ms to hold it; true when held (at once when Criar found it free).
    virtual bool Possuir(int ms) = 0;
    virtual void Liberar() = 0;
    // Who holds it now; false when it is free or the system cannot tell.
    virtual bool Detentor(DetentorTrava& d) {
        (void)d;
        return false;
    }
};

// The receiving side of a named signal: one holder creates it and checks it without waiting;
// a process of the holder's own user, or of the administrator, can raise it (a raise by any
// other user is not seen). Each raise is seen by one check (auto-reset).
class ISinalNomeado {
public:
    virtual ~ISinalNomeado() = default;
    virtual bool Criar(std::string& erro) = 0;
    // True once for each raise since the last check. Never waits.
    virtual bool Sinalizado() = 0;
    virtual void Fechar() = 0;
};

enum class ResultadoSinal {
    Enviado,     // the holder will see it on its next check
    NaoAberto,   // nobody holds a signal of that name (not yet created, or already closed)
    Falhou,      // it exists but could not be raised; erro says why
};

// Starting the program when the user logs on.
class IAutoInicio {
public:
    virtual ~IAutoInicio() = default;
    // True when the automatic start is on. False also when it cannot be read.
    virtual bool Ligado() = 0;
    // Turns it on for `programa` (the full path, started without arguments) or off.
    // False when the setting cannot be written; nothing changed then.
    virtual bool Definir(bool ligado, const std::string& programa) = 0;
    // The check box's text, which names what the program starts with ("o sistema", "o Windows").
    virtual std::string Rotulo() const = 0;
};

class ISistema {
public:
    virtual ~ISistema() = default;
    virtual std::unique_ptr<ITravaNomeada> Trava(const std::string& nome) = 0;
    virtual std::unique_ptr<ISinalNomeado> Sinal(const std::string& nome) = 0;
    virtual ResultadoSinal Sinalizar(const std::string& nome, std::string& erro) = 0;
    // nomeApp: the value's name ("Zelvora").
    virtual std::unique_ptr<IAutoInicio> AutoInicio(const std::string& nomeApp) = 0;
    // Opens a file or folder with the desktop's default program; false when nothing could be started.
    virtual bool AbrirNoSistema(const std::string& caminho) = 0;
    // Full path of the running program file.
    virtual std::string ProgramaAtual() = 0;
    // The running program was installed for the computer's users (by the package or an
    // install step), so its files do not go beside it: see each system's rule.
    virtual bool ProgramaInstalado() = 0;
    // This user's own folder for the files of the program nomeApp, ending in the separator;
    // not created here. Empty when the system gives this user none.
    virtual std::string PastaDoUsuario(const std::string& nomeApp) = 0;
};

// The implementation for the system this build runs on.
ISistema& SistemaAtual();

// The service manager that started this process, told how the program is doing (on Linux,
// systemd's notification protocol; a process started otherwise, or a system without one,
// gets an object that does nothing). Every call is safe from any thread and never blocks.
class ISupervisor {
public:
    virtual ~ISupervisor() = default;
    // Started and usable: the manager counts the start as done.
    virtual void Pronto() = 0;
    // One line that the manager shows as the program's state.
    virtual void Situacao(const std::string& texto) = 0;
    // Still alive: the manager restarts a program that stops saying so for its watchdog time.
    // Callers may call it as often as they like; it passes on at most one per half that time.
    virtual void Vivo() = 0;
    // Whether the manager expects Vivo at all.
    virtual bool VigiaLigada() const = 0;
};

// The supervisor of this process, read from its environment once.
ISupervisor& SupervisorAtual();

}  // namespace zv
