// What is read from the WhatsApp gateway's answers, and the location text of a pin.
#include "fuzz/apoio.h"
#include "whatsapp/evolution_regras.h"

using namespace zv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    const auto partes = fuzz::Partes(dados, tamanho, 2);
    const std::string& resposta = partes[0];
    (void)IdDaResposta(resposta);
    (void)EstadoDaResposta(resposta);
    (void)QrDaResposta(resposta);
    (void)WebhookCerto(resposta, partes[1]);
    (void)NumeroWhatsApp(resposta);
    double lat = 0, lon = 0;
    if (LerLocalizacao(resposta, lat, lon)) (void)CorpoEnviarLocalizacao("5511999999999", partes[1], lat, lon);
    (void)TextoLocalizacao(partes[1], "https://maps.test/?q=", resposta);
    (void)CorpoEnviarTexto(partes[1], resposta);
    (void)ServidorHttps(resposta);
    return 0;
}
