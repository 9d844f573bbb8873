#pragma once
// The WhatsApp gateway's (Evolution API) requests as plain data: paths, bodies and what is read
// from the answers. No I/O here, so every piece can be checked without a server.
#include <string>

#include "common/texto.h"  // TrechoSeguro, which the gateway lines use

namespace zv {

// Paths after the gateway's base URL.
std::string CaminhoEnviarTexto(const std::string& instancia);        // message/sendText/<inst>
std::string CaminhoEnviarLocalizacao(const std::string& instancia);  // message/sendLocation/<inst>
std::string CaminhoDefinirWebhook(const std::string& instancia);     // webhook/set/<inst>
std::string CaminhoBuscarWebhook(const std::string& instancia);      // webhook/find/<inst>
std::string CaminhoEstadoConexao(const std::string& instancia);      // instance/connectionState/<inst>
std::string CaminhoCriarInstancia();                                 // instance/create
std::string CaminhoConectar(const std::string& instancia);           // instance/connect/<inst>
std::string CaminhoReiniciar(const std::string& instancia);          // instance/restart/<inst>
std::string CaminhoDesconectar(const std::string& instancia);        // instance/logout/<inst>
// The relay server's simulator, after the relay's base URL.
std::string CaminhoSimulador();  // simulador.php?acao=resposta

// The instance of a store: "ERP_" and the digits of its CNPJ.
std::string NomeInstancia(const std::string& cnpj);

// A phone as the gateway wants it: its digits, with Brazil's "55" in front when it has 11
// digits or fewer (area code and number). Empty when the text has no digit.
std::string NumeroWhatsApp(const std::string& telefone);

// Request bodies (compact, pure ASCII JSON).
std::string CorpoEnviarTexto(const std::string& numero, const std::string& texto);
std::string CorpoEnviarLocalizacao(const std::string& numero, const std::string& nome, double latitude,
                                   double longitude);
std::string CorpoCriarInstancia(const std::string& instancia);
// servidor: the relay's base URL ending in "/".
std::string UrlWebhook(const std::string& servidor, const std::string& cnpj, const std::string& token);
std::string CorpoDefinirWebhook(const std::string& servidor, const std::string& cnpj, const std::string& token);

// Readers of answers; empty when the answer is not JSON or lacks the member.
std::string IdDaResposta(const std::string& resposta);      // "key"."id"
std::string EstadoDaResposta(const std::string& resposta);  // "instance"."state"
std::string QrDaResposta(const std::string& resposta);      // top-level "base64"
// The webhook that "webhook/find" reports points at this store and is on: its "url" holds
// "cnpj=" + cnpj (any case) and "enabled" is missing or true.
bool WebhookCerto(const std::string& resposta, const std::string& cnpj);

// "latitude,longitude" split at the first comma, both halves trimmed and read with "." as
// the decimal separator. False when there is no comma or a half is not a number.
bool LerLocalizacao(const std::string& local, double& latitude, double& longitude);
// The text that stands for a location pin: "📍 " + name + ": " + map search URL + the location
// (trimmed, with what a chat link cannot carry percent-encoded, so the link stays whole).
std::string TextoLocalizacao(const std::string& nome, const std::string& mapaUrl, const std::string& local);

// True when the relay base URL uses https (any case): otherwise it is a test server.
bool ServidorHttps(const std::string& servidor);

}  // namespace zv
