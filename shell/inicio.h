#pragma once
// The single-instance start of Zelvora, before any window or thread exists: the machine-wide
// lock "Zelvora_InstanciaUnica", and the hand-over to a new start with "reiniciar" through the
// named signal "Zelvora_Reiniciar" that the running copy checks.
#include <memory>
#include <string>

#include "plataforma/plataforma.h"

namespace zv {

constexpr const char* kTravaZelvora = "Zelvora_InstanciaUnica";
constexpr const char* kSinalReinicioZelvora = "Zelvora_Reiniciar";
constexpr int kEsperaReinicioMs = 15000;

// Both names with "_" + ZELVORA_TRAVA appended when that variable is set: a separate scope for
// tests that run several copies on one machine at the same time.
std::string NomeTravaZelvora();
std::string NomeSinalReinicioZelvora();

struct ResultadoInicio {
    enum class Acao {
        Seguir,          // the lock is held: start the program
        SairCalado,      // another copy runs: end without a word
        SairComAviso,    // end after showing `mensagem` (warning box titled "Zelvora")
    };
    Acao acao = Acao::SairCalado;
    std::string mensagem;
    // Who holds the lock when another copy runs ("pid 1234, usuário maria"); empty when the
    // system cannot tell. Every refusal with a message names it.
    std::string detentor;
    std::unique_ptr<ITravaNomeada> trava;  // held while acao is Seguir
};

// The program folder (Banco.ini, Zelvora.ini, Logs/), the same for every way of starting:
// ZELVORA_PASTA when set (it must exist); else, for an installed program (see
// ISistema::ProgramaInstalado), this user's own folder (~/.local/share/Zelvora/), made 0700
// when missing; else the executable's folder (a build tree, a copy in a folder of its own).
struct PastaZelvora {
    std::string pasta;  // ends in "/"
    std::string erro;   // not empty: the folder cannot be used, and why
    bool doUsuario = false;
};
PastaZelvora EscolherPastaZelvora(ISistema& sistema);

// reiniciar: the start asked to replace a running copy.
ResultadoInicio IniciarInstanciaUnica(ISistema& sistema, bool reiniciar, int esperaMs = kEsperaReinicioMs);

}  // namespace zv
