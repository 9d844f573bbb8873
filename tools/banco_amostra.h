#pragma once
#include <string>

namespace zv {

// Where the sample database is made: by default a local file opened through the embedded
// engine; with `servidor` set, by that Firebird server (which must be able to write `banco`).
struct DestinoAmostra {
    std::string servidor;  // "host" or "host/port"; empty: embedded
    std::string banco;     // database path on the server; empty: <pasta>/loja.fdb
    std::string senha = "masterkey";
};

// Creates the sample store database from the store scripts and a Banco.ini for it in <pasta>.
// Returns the database path.
std::string CriarBancoAmostra(const std::string& pasta, const std::string& pastaScripts,
                              const DestinoAmostra& destino = {});

}  // namespace zv
