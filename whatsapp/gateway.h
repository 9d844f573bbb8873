#pragma once
// Every request to the WhatsApp gateway (Evolution API), and the engine operations that send
// texts and locations, remember the ids of what the engine sent, create the store's instance
// and keep its webhook pointed at the relay server. Nothing here raises: a transport failure
// is status 0 with its message as the answer, and failures come back as results and log lines.
#include <functional>
#include <string>
#include <vector>

#include "common/http.h"
#include "core/ambiente.h"
#include "whatsapp/evolution_regras.h"

namespace zv {

// When the webhook was last set and last checked (the main loop's 6-hour and 120-second rules).
struct TMarcasWebhook {
    TDateTime FWebhookEm = 0, FWebhookConferidoEm = 0;
};

// Where the gateway is: base URL (ending in "/") and the key sent in the "apikey" header.
struct Evolution {
    std::string url;
    std::string apiKey;
    bool permitirHttp = false;  // [Teste] PermitirHttp
};

Evolution EvolutionDoContexto(const TAmbiente& ctx);
// The gateway as the windows know it (the engine's settings read at its creation).
Evolution EvolutionDe(const Enderecos& e);

// The gateway's address refused by UrlPermitida: the answer of every request, nothing sent.
inline const std::string kGatewayRecusado =
    std::string("Endereço do gateway do WhatsApp recusado: ") + kUsarHttpsOuLoopback;

// One gateway request on the caller's client: the "apikey" header always, "Content-Type"
// "application/json" only when there is a body. Every gateway request of the engine and of the
// windows goes through here, so the key never leaves for an address UrlPermitida refuses
// (status 0 and kGatewayRecusado, nothing sent).
RespostaHttp ChamarEvolution(ClienteHttp& http, const Evolution& ev, const std::string& metodo,
                             const std::string& caminho, const std::string& corpo = {});

// The windows' own clients: the QR window's (6 s / 10 s) and the tray's one-off logout (8 s / 15 s).
OpcoesHttp OpcoesHttpJanelaQr(const std::string& caArquivo = {});
OpcoesHttp OpcoesHttpLogoutBandeja(const std::string& caArquivo = {});

// How the engine waits between send attempts; empty means ctx.Esperar.
using EsperaEnvio = std::function<void(int ms)>;

// Sends a text to a number (digits with the country code). True when the gateway (or, with the
// simulator switch, the relay's simulator) accepted it, or when the test switch says not to send.
// Up to 3 attempts, waiting 5 s after the first and 10 s after the second.
// `idEnviado`, when given, receives the gateway's id of the message ("" when none came back).
bool EnviarTexto(TAmbiente& ctx, const std::string& numero, const std::string& texto,
                 const EsperaEnvio& esperar = {}, std::string* idEnviado = nullptr);

// Sends a map pin for "latitude,longitude"; when the gateway refuses it, a text with a map link.
// False without any request when the location cannot be read.
bool EnviarLocalizacao(TAmbiente& ctx, const std::string& numero, const std::string& local,
                       const std::string& nome, const EsperaEnvio& esperar = {}, std::string* idEnviado = nullptr);

// Keeps the id of a message the engine sent (from the send's answer) and gives it back.
std::string GuardarIdEnviado(TAmbiente& ctx, const std::string& resposta);

// Points the instance's webhook at the relay server; sets FWebhookEm.
void ConfigurarWebhook(TAmbiente& ctx, TMarcasWebhook& marcas);
// Checks the instance's webhook and sets it again when it is missing or points elsewhere;
// sets FWebhookConferidoEm.
void ConferirWebhook(TAmbiente& ctx, TMarcasWebhook& marcas);

// GET of a gateway path on the quick client.
RespostaHttp ConsultarEvolution(TAmbiente& ctx, const std::string& caminho);

// The store's instance on the gateway.
std::string InstanciaDaLoja(const TAmbiente& ctx);
// Creates the store's instance; true on 200, 201 or 403 (the name is already taken).
bool CriarInstancia(TAmbiente& ctx);

// One answer of a restart, with the method that got it.
struct TRespostaReinicio {
    std::string metodo;  // "PUT" or "POST"
    RespostaHttp resposta;
};

// Restart of the instance on the quick client, as PUT. Gateways of the newer major version
// register it as POST: a PUT answered 404 or 405 is sent once more as POST. The last answer;
// `respostas`, when given, receives every answer in order. The caller logs the outcome.
RespostaHttp ReiniciarInstancia(TAmbiente& ctx, std::vector<TRespostaReinicio>* respostas = nullptr);
// Logout of the instance on the quick client; the caller logs the outcome.
RespostaHttp DesconectarInstancia(TAmbiente& ctx);

}  // namespace zv
