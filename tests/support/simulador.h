#pragma once
// The outside world of one store on this machine: the relay server (queue, AI, webhook,
// simulator endpoints) and the WhatsApp gateway on one loopback HTTP server, plus a customer
// side that writes to the store and reads what the store answered. Used by the demo's
// simulator program and by the end-to-end tests.
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_gateway.h"
#include "tests/support/fake_relay_fila.h"
#include "tests/support/fake_relay_ia.h"

namespace zv::teste {

struct OpcoesSimulador {
    std::string cnpj = "34672189000180";
    std::string token = "c41d7e9a5b2f48e0a6d3b9f17c8e2a54";
    std::string apiKey = "chave-simulador";
    std::shared_ptr<IModeloIA> modelo;  // default: the rule-based demo assistant
    size_t threadsServidor = 0;         // requests served at once (0: the fake server's default)
};

// A Messages API model when ANTHROPIC_API_KEY is set (ANTHROPIC_BASE_URL, ZELVORA_MODELO),
// otherwise the rule-based demo assistant.
std::shared_ptr<IModeloIA> ModeloDoAmbiente();

class Simulador {
public:
    explicit Simulador(OpcoesSimulador opcoes = {});
    ~Simulador();

    std::string UrlRelay() const;    // ends in "/"
    std::string UrlGateway() const;  // ends in "/"
    std::string Instancia() const { return "ERP_" + opcoes_.cnpj; }
    // The Zelvora.ini that points a store at this simulator.
    std::string TextoIni() const;
    // Sets the same keys in an existing Zelvora.ini (or a new one), keeping every other line:
    // a second [Servidor] section appended after the store's would be ignored.
    void EscreverIni(const std::string& arquivo) const;

    // A customer writes: through the gateway's webhook when the store has set it (the real
    // road), otherwise straight into the relay's queue.
    void ClienteEscreve(const std::string& telefone, const std::string& nome, const std::string& texto);
    // What the store sent to a number, in order.
    std::vector<std::string> RespostasPara(const std::string& telefone) const;

    FakeRelayFila& Fila() { return fila_; }
    FakeRelayIA& IA() { return ia_; }
    GatewayFake& Gateway() { return gateway_; }
    RelayWhatsFake& RelayWhats() { return relayWhats_; }
    ServidorFake& Servidor() { return *servidor_; }

private:
    OpcoesSimulador opcoes_;
    FakeRelayFila fila_;
    FakeRelayIA ia_;
    GatewayFake gateway_;
    RelayWhatsFake relayWhats_;
    std::unique_ptr<ServidorFake> servidor_;  // last: stops before the fakes go away
};

}  // namespace zv::teste
