#include "whatsapp/vigia_regras.h"

namespace zv {

bool NoHorarioDeVigia(int hora, int inicio, int fim) { return inicio <= hora && hora < fim; }

bool RegistrarFalhaDeEstado(int falhasSeguidas) {
    return falhasSeguidas == 1 || (falhasSeguidas > 0 && falhasSeguidas % 20 == 0);
}

std::string LinhaEstadoWhats(const std::string& estado) {
    if (estado == "open") return "WHATSAPP: conectado";
    if (estado == "connecting") return "WHATSAPP: conectando...";
    return "WHATSAPP: DESCONECTADO (" + estado + ")";
}

bool ReinicioPedePost(int statusPut) { return statusPut == 404 || statusPut == 405; }

}  // namespace zv
