#pragma once
// The engine's shared state over a fresh test database, with a recording report channel and
// a clock the test moves. Operations are called directly on `ctx`, without the engine thread.
#include <atomic>
#include <string>

#include "core/turno.h"
#include "engine/contexto.h"
#include "tests/support/banco_teste.h"
#include "tests/support/relatorio_teste.h"

namespace zvt {

struct ContextoTeste {
    explicit ContextoTeste(bool dados = true, BancoTeste::Modo modo = BancoTeste::Modo::Embutido);
    ~ContextoTeste();
    void EscreverIni(const std::string& conteudo);  // Zelvora.ini in the program folder

    BancoTeste db;
    std::string pasta;  // program folder, with a trailing "/"
    RelatorioGravado rel;
    RelogioTeste relogio;
    std::atomic<bool> terminar{false};
    zv::TContexto ctx;
    zv::TTurno turno;  // the turn the tools of a test work for
};

}  // namespace zvt
