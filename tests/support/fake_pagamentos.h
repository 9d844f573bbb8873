#pragma once
// Fakes of the payment providers' test environments, each an HTTPS server of its own on
// 127.0.0.1 that checks every request it receives exactly as the clients must send it (method,
// path, query, headers, credentials, body members in order and their types) and records what
// did not match in Problemas(); a request that does not match is also refused (400/401).
// - EfiPixFake: Efí's Pix API (OAuth token over mutual TLS, "cob" create and read). Its server
//   demands a client certificate signed by its throwaway CA; CriarCertificadoCliente makes one
//   (PKCS#12 with a password).
// - EfiCobrancasFake: Efí's charges API (token, one-step link, charge read).
// - PagBankFake: PagBank's sandbox checkouts (create, read with its orders and charges).
// - MercadoPagoFake: Mercado Pago preferences and the payments search.
// Every fake has switches per route: answer with a canned reply N times (or always), or delay
// the normal answer (a time-out for a shorter client).
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/json.h"
#include "tests/support/servidor_fake.h"

namespace zv::teste {

class ProvedorFake {
public:
    virtual ~ProvedorFake();
    ProvedorFake(const ProvedorFake&) = delete;
    ProvedorFake& operator=(const ProvedorFake&) = delete;

    std::string Base() const { return servidor_->Base(); }  // "https://127.0.0.1:port"
    const std::string& ArquivoCa() const { return servidor_->ArquivoCa(); }
    ServidorFake& Servidor() { return *servidor_; }

    // The next `vezes` requests of the route (all of them while vezes < 0) get this reply instead.
    void Forcar(const std::string& rota, RespostaFake resposta, int vezes = 1);
    void Falhar(const std::string& rota, int status, const std::string& corpo = "{\"erro\":\"falha\"}",
                int vezes = 1);
    // The next `vezes` normal answers of the route come after ms.
    void Atrasar(const std::string& rota, int ms, int vezes = 1);
    void Normalizar();
    // Requests of the route received (refused ones included).
    int Chamadas(const std::string& rota) const;
    // What did not match, one line each; empty when every request was exact.
    std::vector<std::string> Problemas() const;

protected:
    explicit ProvedorFake(OpcoesServidorFake opcoes);
    // Call first in the derived destructor: stops the server before the derived data goes.
    void Parar();
    // The route of a request ("" when unknown) and its normal answer.
    virtual std::string Rota(const RequisicaoRecebida& q) const = 0;
    virtual RespostaFake Responder(const std::string& rota, const RequisicaoRecebida& q) = 0;

    // Checks shared by the fakes; each mismatch becomes a problem line. True when it matched.
    bool Conferir(bool certo, const std::string& problema);
    bool ConferirCabecalhos(const RequisicaoRecebida& q, const std::string& autorizacao);
    // The body is a JSON object written compactly (no blanks, only ASCII) with exactly these
    // members in this order.
    bool ConferirCorpo(const RequisicaoRecebida& q, const std::vector<std::string>& membros, Json& corpo);
    bool ConferirMembros(const Json& j, const std::vector<std::string>& membros, const std::string& onde);
    static RespostaFake Json200(const Json& j, int status = 200);
    static RespostaFake Erro(int status, const std::string& mensagem);
    std::string Basic(const std::string& id, const std::string& segredo) const;
    std::string NovoToken(const std::string& prefixo);
    bool TokenEmitido(const std::string& autorizacao) const;

    mutable std::recursive_mutex m_;
    std::unique_ptr<ServidorFake> servidor_;

private:
    struct Forcado {
        RespostaFake resposta;
        int vezes = 0;
        int atrasoMs = 0;
        int atrasoVezes = 0;
    };
    RespostaFake Atender(const RequisicaoRecebida& q);

    std::map<std::string, Forcado> forcados_;
    std::map<std::string, int> chamadas_;
    std::vector<std::string> problemas_;
    std::set<std::string> tokens_;
    int proximoToken_ = 1;
};

// --- Efí Pix (routes "token", "criar", "consultar")
class EfiPixFake : public ProvedorFake {
public:
    EfiPixFake(std::string clientId, std::string clientSecret, std::string chave);
    ~EfiPixFake() override;

    // A PKCS#12 file with a client certificate of this server's CA; legado: RC2-encrypted, as
    // Windows and the banks' portals export them.
    std::string CriarCertificadoCliente(const std::string& senha, const std::string& nome = "loja",
                                        bool legado = false);

    // How a read of a charge that does not exist is answered.
    enum class NaoEncontrada { Http404, Http400 };
    void DefinirNaoEncontrada(NaoEncontrada modo);
    // The charge as the API gives it; none when it was never created.
    std::optional<Json> Cobranca(const std::string& txid) const;
    std::vector<std::string> Txids() const;  // of the charges created, in txid order
    // The customer paid: "CONCLUIDA" with one entry in "pix" of `valor` (the charge's own amount
    // when empty).
    void Pagar(const std::string& txid, const std::string& valor = {});
    // The charge's "status" becomes this (e.g. "REMOVIDA_PELO_PSP").
    void DefinirStatus(const std::string& txid, const std::string& status);
    // Replaces whatever the read of this txid answers with this body (status 200).
    void DefinirCobranca(const std::string& txid, const Json& cobranca);

protected:
    std::string Rota(const RequisicaoRecebida& q) const override;
    RespostaFake Responder(const std::string& rota, const RequisicaoRecebida& q) override;

private:
    std::string id_, segredo_, chave_;
    NaoEncontrada naoEncontrada_ = NaoEncontrada::Http404;
    std::map<std::string, Json> cobrancas_;
};

// --- Efí charges (routes "token", "criar", "consultar")
class EfiCobrancasFake : public ProvedorFake {
public:
    EfiCobrancasFake(std::string clientId, std::string clientSecret);
    ~EfiCobrancasFake() override;
    // The charge id given to the link of this reference; 0 when none.
    int64_t IdDe(const std::string& referencia) const;
    void Pagar(const std::string& referencia);

protected:
    std::string Rota(const RequisicaoRecebida& q) const override;
    RespostaFake Responder(const std::string& rota, const RequisicaoRecebida& q) override;

private:
    struct Cobranca {
        std::string referencia, status = "link", expira;
        int64_t total = 0;
    };
    std::string id_, segredo_;
    std::map<int64_t, Cobranca> cobrancas_;
    int64_t proximo_ = 1001;
};

// --- PagBank (routes "criar", "consultar")
class PagBankFake : public ProvedorFake {
public:
    explicit PagBankFake(std::string token);
    ~PagBankFake() override;
    std::string IdDe(const std::string& referencia) const;  // "CHEC_..." or ""
    // One more order with one charge: "PAID" by credit card of the checkout's amount by default.
    void Pagar(const std::string& referencia, const std::string& status = "PAID",
               const std::string& tipo = "CREDIT_CARD", int64_t reembolsado = 0);

protected:
    std::string Rota(const RequisicaoRecebida& q) const override;
    RespostaFake Responder(const std::string& rota, const RequisicaoRecebida& q) override;

private:
    struct Checkout {
        std::string id, referencia;
        int64_t valor = 0;
        Json pedidos = Json::array();
    };
    std::string token_;
    std::map<std::string, Checkout> checkouts_;  // by id
    int proximo_ = 1;
};

// --- Mercado Pago (routes "criar", "consultar")
class MercadoPagoFake : public ProvedorFake {
public:
    explicit MercadoPagoFake(std::string token);
    ~MercadoPagoFake() override;
    std::string IdDe(const std::string& referencia) const;  // preference id or ""
    // One more payment of the preference's amount for this reference.
    void Pagar(const std::string& referencia, const std::string& status = "approved",
               const std::string& tipo = "credit_card");

protected:
    std::string Rota(const RequisicaoRecebida& q) const override;
    RespostaFake Responder(const std::string& rota, const RequisicaoRecebida& q) override;

private:
    struct Preferencia {
        std::string id, referencia, precoTexto;
        double preco = 0;
    };
    std::string token_;
    std::map<std::string, Preferencia> preferencias_;  // by reference
    Json pagamentos_ = Json::array();
    int proximo_ = 1;
};

}  // namespace zv::teste
