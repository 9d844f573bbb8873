#pragma once
// Texts shared by the tray window and the headless mode.
#include <string>

namespace zv {

// The log line that stands for a balloon notice: "AVISO " + title + ": " + text.
inline std::string LinhaAviso(const std::string& titulo, const std::string& texto) {
    return "AVISO " + titulo + ": " + texto;
}

// The balloon of a QR request: with a reason when the engine logged the session out itself.
inline std::string TituloPedidoQr(bool comMotivo) {
    return comMotivo ? "Zelvora desconectou o WhatsApp" : "WhatsApp da loja desconectado";
}
inline std::string TextoPedidoQr(const std::string& motivo) {
    return motivo.empty() ? "Leia o QR Code para o robô voltar a atender." : motivo;
}

constexpr const char* kQrSemJanela =
    " (o Zelvora roda sem janela: pare o serviço e abra o Zelvora com janela para ler o QR Code)";

}  // namespace zv
