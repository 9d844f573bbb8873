#pragma once
// The outside world of one store on this machine: the relay server (queue, AI, webhook,
// simulator endpoints) and the WhatsApp gateway on one loopback HTTP server, plus a customer
// side that writes to the store and reads what the store answered. Used by the demo's
// simulator program and by the end-to-end tests.
#include <memory>
#include <string>
#include <vector>

#include "common/banco.h"
#include "tests/support/fake_gateway.h"
#include "tests/support/fake_pagamentos.h"
#include "tests/support/fake_relay_fila.h"
#include "tests/support/fake_relay_ia.h"

namespace zv::teste {

// The payment providers' test environments of one store, each an HTTPS fake on its own port,
// the credentials the store holds for them, and one CA file that trusts all four.
struct ProvedoresSimulados {
    ProvedoresSimulados();
    ~ProvedoresSimulados();

    const std::string pixClientId = "Client_Id_homolog_sim_7a41";
    const std::string pixClientSecret = "Client_Secret_homolog_sim_c29e";
    const std::string senhaCertificado = "senha do certificado da loja";
    const std::string chavePix = "pix@saobenedito.com.br";
    const std::string cartaoClientId = "Client_Id_cartao_sim_13fb";
    const std::string cartaoClientSecret = "Client_Secret_cartao_sim_e804";
    const std::string tokenPagBank = "token-pagbank-sandbox-sim-6d0c";
    const std::string tokenMercadoPago = "TEST-5566778899-mp-sim-a1b2";

    EfiPixFake efiPix{pixClientId, pixClientSecret, chavePix};
    EfiCobrancasFake efiCobrancas{cartaoClientId, cartaoClientSecret};
    PagBankFake pagBank{tokenPagBank};
    MercadoPagoFake mercadoPago{tokenMercadoPago};
    std::string certificado;  // the store's PKCS#12 for Efí Pix, with senhaCertificado
    std::string arquivoCa;    // the four fakes' CAs in one PEM file

    // The [Pagamentos] and [TLS] sections of Zelvora.ini that point at these fakes.
    std::string TextoIni() const;
    // The program's environment: the card test credentials, and no keyring session.
    std::vector<std::string> Ambiente() const;
    // The store uses the bank Pix API (Efí homologation) and card links of this provider
    // ("EFI", "PAGBANK" or "MERCADO_PAGO"; empty: none).
    void PrepararLoja(Conexao& con, const std::string& provedorCartao) const;
};

struct OpcoesSimulador {
    std::string cnpj = "34672189000180";
    std::string token = "c41d7e9a5b2f48e0a6d3b9f17c8e2a54";
    std::string apiKey = "chave-simulador";
    std::shared_ptr<IModeloIA> modelo;  // default: the rule-based demo assistant
    size_t threadsServidor = 0;         // requests served at once (0: the fake server's default)
    bool pagamentos = false;            // also the payment providers' test environments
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
    // The Zelvora.ini that points a store at this simulator (and its payment providers).
    std::string TextoIni() const;
    // Sets the same keys in an existing Zelvora.ini (or a new one), keeping every other line:
    // a second [Servidor] section appended after the store's would be ignored.
    void EscreverIni(const std::string& arquivo) const;

    // A customer writes: through the gateway's webhook when the store has set it (the real
    // road), otherwise straight into the relay's queue.
    void ClienteEscreve(const std::string& telefone, const std::string& nome, const std::string& texto);
    // What the store sent to a number, in order.
    std::vector<std::string> RespostasPara(const std::string& telefone) const;
    // The gateway reports each message the store sends to the relay's queue (as sent from the
    // store's phone) and answers the send atrasoMs later; a negative value stops it.
    void EcoarEnvios(int atrasoMs);

    FakeRelayFila& Fila() { return fila_; }
    FakeRelayIA& IA() { return ia_; }
    GatewayFake& Gateway() { return gateway_; }
    RelayWhatsFake& RelayWhats() { return relayWhats_; }
    ServidorFake& Servidor() { return *servidor_; }
    ProvedoresSimulados* Pagamentos() { return pagamentos_.get(); }  // null unless asked for

private:
    // A "messages.upsert" event of the gateway, queued as the relay queues what reaches its webhook.
    void Enfileirar(const Json& evento);

    OpcoesSimulador opcoes_;
    FakeRelayFila fila_;
    FakeRelayIA ia_;
    GatewayFake gateway_;
    RelayWhatsFake relayWhats_;
    std::unique_ptr<ProvedoresSimulados> pagamentos_;
    std::unique_ptr<ServidorFake> servidor_;  // last: stops before the fakes go away
};

}  // namespace zv::teste
