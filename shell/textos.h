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
    " (o Zelvora roda sem janela: leia o QR Code no terminal com \"zelvora -qr\", com a mesma pasta e o mesmo "
    "usuário do serviço)";

// The heading while the watchdog sees the session down: the engine's own status text for it.
constexpr const char* kStatusWhatsDesconectado = "WhatsApp desconectado - leia o QR Code (botão \"Conectar WhatsApp\")";

// The heading of a first start, while the engine waits for Banco.ini.
constexpr const char* kStatusFaltaBancoIni = "Falta o Banco.ini: veja abaixo onde colocá-lo";

// What a first start without Banco.ini says in the window: where the file goes and what it holds.
inline std::string TextoPrimeiroUso(const std::string& pasta) {
    return "Primeiro uso: falta o Banco.ini. Coloque o arquivo Banco.ini na pasta do Zelvora:\n" + pasta +
           "\nEle diz onde está o banco de dados da loja (o mesmo Banco.ini do sistema da loja serve):\n"
           "    [BD]\n"
           "    IP=127.0.0.1\n"
           "    Port=3050\n"
           "    Path=/var/lib/firebird/3.0/data/loja.fdb\n"
           "    User=SYSDBA\n"
           "    Password=masterkey\n"
           "O Zelvora.ini, com os endereços do servidor e do WhatsApp, fica na mesma pasta. "
           "Com os arquivos no lugar, o robô começa a atender sozinho em alguns segundos.";
}

}  // namespace zv
