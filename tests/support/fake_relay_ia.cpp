#include "tests/support/fake_relay_ia.h"

#include "common/http.h"

namespace zv::teste {

namespace {
std::string Mensagem(const std::string& stop, const Json& conteudo) {
    Json m = {{"id", "msg_fake"}, {"type", "message"}, {"role", "assistant"}, {"model", "fake"},
              {"content", conteudo}, {"stop_reason", stop}};
    return m.dump();
}
}  // namespace

RespostaModelo RoteiroIA::Responder(const Json&) {
    std::lock_guard<std::mutex> g(m_);
    if (fila_.empty()) return {200, Mensagem("end_turn", Json::array({{{"type", "text"}, {"text", "ok"}}}))};
    RespostaModelo r = fila_.front();
    fila_.pop_front();
    return r;
}

ModeloComEspera::ModeloComEspera(std::shared_ptr<IModeloIA> modelo, Espera espera)
    : modelo_(std::move(modelo)), espera_(std::move(espera)) {}

RespostaModelo ModeloComEspera::Responder(const Json& pedido) {
    RespostaModelo r = modelo_->Responder(pedido);
    r.atrasoMs += espera_ ? espera_(pedido) : 0;
    return r;
}

void RoteiroIA::Texto(const std::string& texto) { Textos({texto}); }

void RoteiroIA::Textos(const std::vector<std::string>& textos) {
    Json c = Json::array();
    for (const auto& t : textos) c.push_back({{"type", "text"}, {"text", t}});
    Parada("end_turn", c);
}

void RoteiroIA::Ferramentas(const std::vector<std::pair<std::string, Json>>& chamadas) {
    Json c = Json::array();
    std::lock_guard<std::mutex> g(m_);
    for (const auto& [nome, entrada] : chamadas)
        c.push_back({{"type", "tool_use"}, {"id", "toolu_" + std::to_string(proximoId_++)}, {"name", nome},
                     {"input", entrada}});
    fila_.push_back({200, Mensagem("tool_use", c)});
}

void RoteiroIA::Parada(const std::string& stopReason, const Json& conteudo) {
    std::lock_guard<std::mutex> g(m_);
    fila_.push_back({200, Mensagem(stopReason, conteudo)});
}

void RoteiroIA::Status(int status, const std::string& corpo) {
    std::lock_guard<std::mutex> g(m_);
    fila_.push_back({status, corpo});
}

void RoteiroIA::Cru(const std::string& corpo) {
    std::lock_guard<std::mutex> g(m_);
    fila_.push_back({200, corpo});
}

size_t RoteiroIA::Restantes() const {
    std::lock_guard<std::mutex> g(m_);
    return fila_.size();
}

ModeloMessagesApi::ModeloMessagesApi(std::string baseUrl, std::string chave, std::string modelo, int maxTokens)
    : baseUrl_(std::move(baseUrl)), chave_(std::move(chave)), modelo_(std::move(modelo)), maxTokens_(maxTokens) {
    if (!baseUrl_.empty() && baseUrl_.back() != '/') baseUrl_ += '/';
}

RespostaModelo ModeloMessagesApi::Responder(const Json& pedido) {
    Json corpo = Json::object();
    corpo["model"] = modelo_;
    corpo["max_tokens"] = maxTokens_;
    for (auto it = pedido.begin(); it != pedido.end(); ++it) corpo[it.key()] = it.value();
    OpcoesHttp o;
    o.conexaoMs = 15000;
    o.respostaMs = 120000;
    ClienteHttp http(o);
    RespostaHttp r = http.PostJson(baseUrl_ + "v1/messages", corpo.dump(),
                                   {{"x-api-key", chave_}, {"anthropic-version", "2023-06-01"}});
    return {r.status == 0 ? 502 : r.status, r.corpo};
}

FakeRelayIA::FakeRelayIA(std::string token, std::shared_ptr<IModeloIA> modelo)
    : token_(std::move(token)), modelo_(std::move(modelo)) {}

void FakeRelayIA::TrocarModelo(std::shared_ptr<IModeloIA> modelo) {
    std::lock_guard<std::mutex> g(m_);
    modelo_ = std::move(modelo);
}

void FakeRelayIA::Montar(ServidorFake& servidor, const std::string& base) {
    auto resposta = [](int status, std::string corpo) {
        RespostaFake r;
        r.status = status;
        r.corpo = std::move(corpo);
        return r;
    };
    servidor.Tratar("POST", base + "ia.php", [this, resposta](const RequisicaoRecebida& req) -> RespostaFake {
        if (req.Cabecalho("X-Drav-Token") != token_) return resposta(401, R"({"erro":"token"})");
        Json pedido;
        if (!TentarLerJson(req.corpo, pedido) || !pedido.is_object() || !pedido.contains("messages"))
            return resposta(400, R"({"erro":"pedido invalido"})");
        std::shared_ptr<IModeloIA> modelo;
        {
            std::lock_guard<std::mutex> g(m_);
            pedidos_.push_back(pedido);
            modelo = modelo_;
        }
        RespostaModelo r = modelo->Responder(pedido);
        RespostaFake f = resposta(r.status, r.corpo);
        f.atrasoMs = r.atrasoMs;
        return f;
    });
}

std::vector<Json> FakeRelayIA::Pedidos() const {
    std::lock_guard<std::mutex> g(m_);
    return pedidos_;
}

}  // namespace zv::teste
