#pragma once
// Fakes of the WhatsApp side's outside peers, each mountable on a ServidorFake under a base path
// (beside other fakes on the same server). The server calls into the fakes: declare the fakes
// before the server, so that it stops before they go away.
// - GatewayFake: the WhatsApp gateway (Evolution API): message sends that answer with an id,
//   instance state, creation, connect (QR code), restart and logout, webhook set and find; every
//   request checked for the "apikey" header (401 when wrong). Records what was sent per number,
//   and has switches to fail a request kind N times (or always), delay it, or report any state.
// - RelayWhatsFake: the relay server's "webhook.php" (where the gateway posts incoming messages,
//   checked for the store's CNPJ and token) and "simulador.php" (the test switch's target).
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/json.h"
#include "tests/support/servidor_fake.h"

namespace zv::teste {

enum class RotaEvolution {
    EnviarTexto,        // POST message/sendText/<inst>
    EnviarLocalizacao,  // POST message/sendLocation/<inst>
    DefinirWebhook,     // POST webhook/set/<inst>
    BuscarWebhook,      // GET  webhook/find/<inst>
    EstadoConexao,      // GET  instance/connectionState/<inst>
    CriarInstancia,     // POST instance/create
    Conectar,           // GET  instance/connect/<inst>
    Reiniciar,          // PUT  instance/restart/<inst> (POST on the newer major version)
    Desconectar,        // DELETE instance/logout/<inst>
};

// One message the gateway accepted.
struct EnvioGateway {
    std::string instancia;
    std::string tipo;    // "texto" or "localizacao"
    std::string numero;  // as the request gave it
    std::string texto;   // "texto"
    std::string nome, endereco;  // "localizacao"
    double latitude = 0, longitude = 0;
    std::string id;  // the id given in the answer ("key"."id")
    std::chrono::steady_clock::time_point aceitoEm;  // when the gateway took it (before any delay of the answer)
};

// What "instance/connect" gives while the instance is not open: "code", the code's text, and
enum class ModoQr {
    Normal,      // "base64": its PNG as a data URL
    ComQuebras,  // the same with line breaks inside the base64 text
    SemCodigo,   // neither "code" nor "base64" yet
    Invalido,    // "base64": valid base64 of something that is not a PNG
};

class GatewayFake {
public:
    explicit GatewayFake(std::string apiKey = "chave-teste");
    GatewayFake(const GatewayFake&) = delete;
    GatewayFake& operator=(const GatewayFake&) = delete;

    // Registers the gateway's requests on the server under base ("/" or e.g. "/evolution/").
    // A gateway is mounted on one server; mount before use.
    void Montar(ServidorFake& servidor, const std::string& base = "/");
    std::string Url() const;  // the gateway base URL for the client, ending in "/"
    const std::string& ApiKey() const { return apiKey_; }

    // --- instances
    void AdicionarInstancia(const std::string& nome, const std::string& estado = "open");
    void DefinirEstado(const std::string& nome, const std::string& estado);
    // The gateway forgets the instance (it answers 404 for it; create makes it again).
    void RemoverInstancia(const std::string& nome);
    bool Existe(const std::string& nome) const;
    std::string Estado(const std::string& nome) const;  // empty when it does not exist
    // The phone read the QR code: the instance is open.
    void LerQr(const std::string& nome) { DefinirEstado(nome, "open"); }
    // State of an instance made by "instance/create" (default "connecting", as the gateway does).
    void DefinirEstadoAoCriar(const std::string& estado);
    void DefinirModoQr(ModoQr modo);

    // --- webhook: what "webhook/find" reports (null when never set)
    Json Webhook(const std::string& nome) const;
    void DefinirWebhook(const std::string& nome, const Json& webhook);
    // The gateway lost the webhook (as after an update): "webhook/find" answers null again.
    void ApagarWebhook(const std::string& nome);

    // --- versions: the method the restart is registered with ("PUT", the default, or "POST" as
    // the newer major version does). A request with the other method is answered statusOutro
    // (404 as an unknown route, or 405), before the key is checked, and is not counted.
    void RegistrarReinicioComo(const std::string& metodo, int statusOutro = 404);

    // --- the next `vezes` state questions (all while vezes < 0) are answered 200 with this body
    // (no state, garbage) instead of the instance's state.
    void ResponderEstado(int vezes, const std::string& corpo);

    // --- sends
    std::vector<EnvioGateway> Enviados() const;
    std::vector<EnvioGateway> EnviadosPara(const std::string& numero) const;
    // A number that is not on WhatsApp: sends to it are answered 400.
    void RecusarNumero(const std::string& numero);

    // --- switches, per request kind
    // The next `vezes` requests (all of them while vezes < 0) are answered with status and corpo
    // (a gateway-like error body when empty). Requests with a wrong key are still answered 401.
    void Falhar(RotaEvolution rota, int vezes, int status = 500, const std::string& corpo = {});
    // The next `vezes` answers (all while vezes < 0) come after ms: a time-out for a shorter client.
    void Atrasar(RotaEvolution rota, int ms, int vezes = -1);
    void Normalizar();  // clears every failure and delay
    // Each message the gateway takes is also reported as the gateway reports any message of the
    // store's own phone (event "messages.upsert", "fromMe" true, the same id), handed to `destino`
    // before the send is answered; the answer then comes `atrasoMs` later. So the relay holds the
    // echo of a reply before the sender knows its id. An empty `destino` turns it off.
    void EcoarEnvios(std::function<void(const Json& evento)> destino, int atrasoMs);
    // Requests of that kind that carried the right key (failed ones included).
    int Chamadas(RotaEvolution rota) const;

    // --- the gateway's side of the webhook
    // Posts a customer's message, as event "messages.upsert", to the instance's webhook URL with
    // its headers. The webhook's HTTP status; 0 when unreachable; -1 when the instance has no
    // enabled webhook or its URL is not on this machine (127.0.0.1 / localhost).
    int EntregarMensagem(const std::string& instancia, const std::string& numero, const std::string& texto,
                         const std::string& nome = {});
    // CA file to trust when the webhook URL is https (ServidorFake::ArquivoCa of the relay's server).
    void DefinirCaArquivo(const std::string& caArquivo);
    static Json EventoMensagem(const std::string& instancia, const std::string& numero, const std::string& texto,
                               const std::string& nome, const std::string& id, bool doProprio);

    // A small valid PNG shaped like a QR code, and its base64.
    static std::string PngQr();
    // A real QR code of the text (libqrencode), 4 pixels a module with a 4-module margin, as a
    // grey PNG: what "instance/connect" draws, so the QR window shows a code a phone can read.
    static std::string PngQrDe(const std::string& texto);
    static std::string Base64(const std::string& bytes);

private:
    struct Instancia {
        bool existe = false;
        std::string estado;
        Json webhook;  // null until set
        int qrs = 0;
    };
    struct Falha {
        int vezes = 0;
        int status = 500;
        std::string corpo;
        int atrasoVezes = 0;
        int atrasoMs = 0;
    };

    void RegistrarRotas(const std::string& nome);
    RespostaFake Atender(RotaEvolution rota, const std::string& nome, const RequisicaoRecebida& req);
    RespostaFake Responder(RotaEvolution rota, const std::string& nome, const RequisicaoRecebida& req);
    std::string NovoId();

    std::string apiKey_;
    ServidorFake* servidor_ = nullptr;
    std::string base_ = "/";

    mutable std::mutex m_;
    std::map<std::string, Instancia> instancias_;
    std::set<std::string> registradas_;
    std::string estadoAoCriar_ = "connecting";
    std::string metodoReinicio_ = "PUT";
    int statusOutroMetodo_ = 404;
    ModoQr modoQr_ = ModoQr::Normal;
    std::vector<EnvioGateway> enviados_;
    std::set<std::string> recusados_;
    std::map<RotaEvolution, Falha> falhas_;
    std::map<RotaEvolution, int> chamadas_;
    long long proximoId_ = 1;
    std::string caArquivo_;
    std::function<void(const Json&)> eco_;
    int atrasoEco_ = 0;
};

// A text the relay's simulator received.
struct RespostaSimulador {
    std::string numero, texto, id;
};

class RelayWhatsFake {
public:
    // The store the relay knows: its CNPJ (digits) and token.
    RelayWhatsFake(std::string cnpj, std::string token);
    RelayWhatsFake(const RelayWhatsFake&) = delete;
    RelayWhatsFake& operator=(const RelayWhatsFake&) = delete;

    // Registers base + "webhook.php" and base + "simulador.php" on the server.
    void Montar(ServidorFake& servidor, const std::string& base = "/");
    std::string Url() const;  // the relay base URL (the engine's FServidor), ending in "/"

    // --- webhook.php: POST ?cnpj=<cnpj>&t=<token> (or header "X-Drav-Token"), body the event.
    // Unknown CNPJ: 404; wrong or missing token: 401; body not JSON: 400.
    std::vector<Json> Eventos() const;
    // Called (on the server's thread, outside the fake's lock) with each accepted event.
    void AoReceberEvento(std::function<void(const std::string& cnpj, const Json& evento)> f);

    // --- simulador.php?acao=resposta: POST {"number","text"}, answered with {"key":{"id":...}}.
    // The engine sends no token here; a token that is sent must be right (401 otherwise).
    std::vector<RespostaSimulador> Respostas() const;
    std::vector<RespostaSimulador> RespostasPara(const std::string& numero) const;
    void ExigirTokenNoSimulador(bool exigir);
    void FalharSimulador(int vezes, int status = 500);  // vezes < 0: always
    void AtrasarSimulador(int ms);                      // 0: no delay

private:
    bool TokenCerto(const RequisicaoRecebida& req, bool exigir) const;
    RespostaFake Webhook(const RequisicaoRecebida& req);
    RespostaFake Simulador(const RequisicaoRecebida& req);

    std::string cnpj_, token_;
    ServidorFake* servidor_ = nullptr;
    std::string base_ = "/";

    mutable std::mutex m_;
    std::vector<Json> eventos_;
    std::function<void(const std::string&, const Json&)> aoReceber_;
    std::vector<RespostaSimulador> respostas_;
    bool exigirToken_ = false;
    int falhas_ = 0, statusFalha_ = 500, atrasoMs_ = 0;
    long long proximoId_ = 1;
};

}  // namespace zv::teste
