#pragma once
// The relay's AI endpoint "ia.php": POST with the store token in "X-Drav-Token"; the body is
// {"system", "tools", "messages"}; the answer is the model's message object. What answers
// behind it is a model: a script of answers for tests, a small rule-based assistant for the
// demo, or a real Messages API when a key is given.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/json.h"
#include "tests/support/servidor_fake.h"

namespace zv::teste {

struct RespostaModelo {
    int status = 200;
    std::string corpo;  // the model's message object as JSON text, or an error body
    int atrasoMs = 0;   // the model's time: the relay answers after it (cut short when the server stops)
};

class IModeloIA {
public:
    virtual ~IModeloIA() = default;
    // pedido: the request body the relay received.
    virtual RespostaModelo Responder(const Json& pedido) = 0;
};

// Answers from a queue; when it runs out, a plain text "ok".
class RoteiroIA : public IModeloIA {
public:
    RespostaModelo Responder(const Json& pedido) override;
    void Texto(const std::string& texto);                  // end_turn with one text block
    void Textos(const std::vector<std::string>& textos);   // end_turn with several text blocks
    // tool_use with one block per call: {name, input}
    void Ferramentas(const std::vector<std::pair<std::string, Json>>& chamadas);
    void Parada(const std::string& stopReason, const Json& conteudo);
    void Status(int status, const std::string& corpo = "erro");
    void Cru(const std::string& corpo);  // 200 with this body as it is
    size_t Restantes() const;

private:
    mutable std::mutex m_;
    std::deque<RespostaModelo> fila_;
    int proximoId_ = 1;
};

// Another model's answers, each after a wait chosen per request: a model that takes M seconds per
// call, or one that hangs for one chosen customer.
class ModeloComEspera : public IModeloIA {
public:
    using Espera = std::function<int(const Json& pedido)>;  // milliseconds
    ModeloComEspera(std::shared_ptr<IModeloIA> modelo, Espera espera);
    RespostaModelo Responder(const Json& pedido) override;

private:
    std::shared_ptr<IModeloIA> modelo_;
    Espera espera_;
};

// Forwards to an Anthropic-compatible Messages API, adding the model name and token limit as
// the relay does.
class ModeloMessagesApi : public IModeloIA {
public:
    ModeloMessagesApi(std::string baseUrl, std::string chave, std::string modelo, int maxTokens = 1024);
    RespostaModelo Responder(const Json& pedido) override;

private:
    std::string baseUrl_, chave_, modelo_;
    int maxTokens_;
};

class FakeRelayIA {
public:
    FakeRelayIA(std::string token, std::shared_ptr<IModeloIA> modelo);
    // Registers POST <base>ia.php on the server.
    void Montar(ServidorFake& servidor, const std::string& base = "/");
    std::vector<Json> Pedidos() const;  // request bodies received with the right token
    void TrocarModelo(std::shared_ptr<IModeloIA> modelo);

private:
    std::string token_;
    std::shared_ptr<IModeloIA> modelo_;
    mutable std::mutex m_;
    std::vector<Json> pedidos_;
};

}  // namespace zv::teste
