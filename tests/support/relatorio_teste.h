#pragma once
// A report channel that records what it was told, and a clock the test moves: what the parts
// that talk to the outside need of the engine, without a database.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/datahora.h"
#include "engine/contexto.h"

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

}  // namespace zvt
