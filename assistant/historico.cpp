#include "assistant/historico.h"

namespace zv {

void AcrescentarTextoUsuario(Json& historico, const std::string& texto) {
    if (!historico.is_array()) historico = Json::array();
    Json bloco = {{"type", "text"}, {"text", texto}};
    if (!historico.empty()) {
        Json& ultimo = historico.back();
        if (ultimo.is_object() && ultimo.contains("role") && ultimo["role"] == "user" &&
            ultimo.contains("content") && ultimo["content"].is_array()) {
            ultimo["content"].push_back(std::move(bloco));
            return;
        }
    }
    historico.push_back({{"role", "user"}, {"content", Json::array({std::move(bloco)})}});
}

namespace {

bool TurnoUsuarioLimpo(const Json& turno) {
    if (!turno.is_object() || !turno.contains("role") || turno["role"] != "user") return false;
    const Json* conteudo = JsonLista(turno, "content");
    if (!conteudo) return true;
    for (const Json& b : *conteudo)
        if (b.is_object() && JsonTexto(b, "type") == "tool_result") return false;
    return true;
}

}  // namespace

void PodarHistorico(Json& historico) {
    if (!historico.is_array() || historico.size() <= 80) return;
    historico.erase(historico.begin(), historico.begin() + static_cast<long>(historico.size() - 60));
    size_t cortar = 0;
    while (cortar < historico.size() && !TurnoUsuarioLimpo(historico[cortar])) ++cortar;
    historico.erase(historico.begin(), historico.begin() + static_cast<long>(cortar));
}

Json LerHistorico(const std::string& texto) {
    Json j;
    if (TentarLerJson(texto, j) && j.is_array()) return j;
    return Json::array();
}

}  // namespace zv
