#pragma once
// The engine's shared state over a fresh test database, with a recording report channel and
// a clock the test moves. Operations are called directly on `ctx`, without the engine thread.
#include <mutex>
#include <string>
#include <vector>

#include "core/turno.h"
#include "engine/contexto.h"
#include "tests/support/banco_teste.h"

namespace zvt {

class RelatorioGravado : public zv::IRelatorio {
public:
    void Log(const std::string& s) override;
    void Status(const std::string& texto, bool ok) override;
    void Aviso(const std::string& titulo, const std::string& texto) override;
    bool TemLog(const std::string& trecho) const;  // some line contains the text
    std::vector<std::string> Logs() const;
    std::vector<std::pair<std::string, bool>> StatusRecebidos() const;
    std::vector<std::pair<std::string, std::string>> Avisos() const;
    std::pair<std::string, bool> UltimoStatus() const;

private:
    mutable std::mutex m_;
    std::vector<std::string> logs_;
    std::vector<std::pair<std::string, bool>> status_;
    std::vector<std::pair<std::string, std::string>> avisos_;
};

class RelogioTeste : public zv::IRelogio {
public:
    zv::TDateTime agora = zv::CodificarDataHora(2026, 12, 16, 10, 0, 0);
    zv::TDateTime Agora() const override { return agora; }
    void Avancar(int segundos) { agora = zv::SomarSegundos(agora, segundos); }
};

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
