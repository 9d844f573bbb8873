#include "tests/support/servidor_fake.h"

#include <httplib.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "plataforma/so.h"

namespace zv::teste {

namespace {

bool MesmoNome(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Procurar(const ParesTexto& pares, const std::string& nome, bool* achou = nullptr) {
    for (const auto& [n, v] : pares)
        if (MesmoNome(n, nome)) {
            if (achou) *achou = true;
            return v;
        }
    if (achou) *achou = false;
    return {};
}

void Falhar(const std::string& oque) { throw std::runtime_error("ServidorFake: " + oque); }

// --- Throwaway certificates made with the OpenSSL API --------------------------------------

struct LiberaChave { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct LiberaCert { void operator()(X509* p) const { X509_free(p); } };
using Chave = std::unique_ptr<EVP_PKEY, LiberaChave>;
using Cert = std::unique_ptr<X509, LiberaCert>;

enum class Papel { Ca, Servidor, Cliente };

Chave NovaChave() {
    Chave k(EVP_EC_gen("P-256"));
    if (!k) Falhar("não gerou a chave");
    return k;
}

void Extensao(X509* x, X509V3_CTX* ctx, int nid, const char* valor) {
    X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, ctx, nid, valor);
    if (!e) Falhar(std::string("extensão inválida ") + valor);
    X509_add_ext(x, e, -1);
    X509_EXTENSION_free(e);
}

// Self-signed when emissor is null.
Cert NovoCert(EVP_PKEY* chave, const std::string& nome, Papel papel, X509* emissor, EVP_PKEY* chaveEmissor) {
    Cert x(X509_new());
    if (!x) Falhar("X509_new");
    X509_set_version(x.get(), 2);
    BIGNUM* serie = BN_new();
    BN_rand(serie, 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(serie, X509_get_serialNumber(x.get()));
    BN_free(serie);
    X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), 30L * 24 * 3600);
    X509_set_pubkey(x.get(), chave);
    X509_NAME* sujeito = X509_get_subject_name(x.get());
    X509_NAME_add_entry_by_txt(sujeito, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Zelvora testes"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(sujeito, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(nome.c_str()), -1, -1, 0);
    X509_set_issuer_name(x.get(), emissor ? X509_get_subject_name(emissor) : sujeito);

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, emissor ? emissor : x.get(), x.get(), nullptr, nullptr, 0);
    switch (papel) {
        case Papel::Ca:
            Extensao(x.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE");
            Extensao(x.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
            break;
        case Papel::Servidor:
            Extensao(x.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE");
            Extensao(x.get(), &ctx, NID_key_usage, "critical,digitalSignature");
            Extensao(x.get(), &ctx, NID_ext_key_usage, "serverAuth");
            Extensao(x.get(), &ctx, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
            break;
        case Papel::Cliente:
            Extensao(x.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE");
            Extensao(x.get(), &ctx, NID_key_usage, "critical,digitalSignature");
            Extensao(x.get(), &ctx, NID_ext_key_usage, "clientAuth");
            break;
    }
    Extensao(x.get(), &ctx, NID_subject_key_identifier, "hash");
    if (emissor) Extensao(x.get(), &ctx, NID_authority_key_identifier, "keyid:always");
    if (X509_sign(x.get(), chaveEmissor ? chaveEmissor : chave, EVP_sha256()) <= 0) Falhar("X509_sign");
    return x;
}

void GravarPem(const std::string& caminho, X509* x) {
    FILE* f = std::fopen(caminho.c_str(), "wb");
    if (!f) Falhar("não gravou " + caminho);
    bool ok = PEM_write_X509(f, x) == 1;
    std::fclose(f);
    if (!ok) Falhar("PEM_write_X509");
}

std::string NovaPasta() {
    std::string pasta = so::PastaTemporariaNova("zv_fake_");
    if (pasta.empty()) Falhar("não criou a pasta temporária");
    return pasta;
}

}  // namespace

std::string RequisicaoRecebida::Cabecalho(const std::string& nome) const { return Procurar(cabecalhos, nome); }

bool RequisicaoRecebida::TemCabecalho(const std::string& nome) const {
    bool achou = false;
    Procurar(cabecalhos, nome, &achou);
    return achou;
}

std::string RequisicaoRecebida::Parametro(const std::string& nome) const {
    for (const auto& [n, v] : parametros)
        if (n == nome) return v;
    return {};
}

struct ServidorFake::Tls {
    Chave chaveCa, chaveServidor;
    Cert ca, servidor;
};

struct ServidorFake::Servidor {
    std::unique_ptr<httplib::Server> http;
};

ServidorFake::ServidorFake(OpcoesServidorFake opcoes) : opcoes_(opcoes), servidor_(std::make_unique<Servidor>()) {
    pasta_ = NovaPasta();
    try {
        if (opcoes_.tls) {
            tls_ = std::make_unique<Tls>();
            tls_->chaveCa = NovaChave();
            tls_->ca = NovoCert(tls_->chaveCa.get(), "CA de testes", Papel::Ca, nullptr, nullptr);
            tls_->chaveServidor = NovaChave();
            tls_->servidor = NovoCert(tls_->chaveServidor.get(), "localhost", Papel::Servidor, tls_->ca.get(),
                                      tls_->chaveCa.get());
            arquivoCa_ = pasta_ + "/ca.pem";
            GravarPem(arquivoCa_, tls_->ca.get());
            Tls* t = tls_.get();
            bool exigir = opcoes_.exigirCertificadoCliente;
            servidor_->http = std::make_unique<httplib::SSLServer>([t, exigir](SSL_CTX& ctx) {
                if (SSL_CTX_use_certificate(&ctx, t->servidor.get()) != 1 ||
                    SSL_CTX_use_PrivateKey(&ctx, t->chaveServidor.get()) != 1 ||
                    SSL_CTX_check_private_key(&ctx) != 1)
                    return false;
                if (exigir) {
                    X509_STORE* loja = X509_STORE_new();
                    X509_STORE_add_cert(loja, t->ca.get());
                    SSL_CTX_set_cert_store(&ctx, loja);
                    SSL_CTX_add_client_CA(&ctx, t->ca.get());
                    SSL_CTX_set_verify(&ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
                    // Without a session id context OpenSSL refuses to resume a verified session,
                    // and a client's second connection fails with an internal error alert.
                    static const unsigned char kContexto[] = "zv-servidor-fake";
                    SSL_CTX_set_session_id_context(&ctx, kContexto, sizeof kContexto - 1);
                }
                return true;
            });
        } else {
            servidor_->http = std::make_unique<httplib::Server>();
        }
        httplib::Server& s = *servidor_->http;
        if (!s.is_valid()) Falhar("servidor inválido");
        if (opcoes_.threads > 0)
            s.new_task_queue = [n = opcoes_.threads] { return new httplib::ThreadPool(n); };
        s.set_tcp_nodelay(true);  // headers and body go out in two writes; no Nagle wait between them

        auto tratar = [this](const httplib::Request& req, httplib::Response& res) {
            RequisicaoRecebida r;
            r.metodo = req.method;
            r.caminho = req.path;
            auto q = req.target.find('?');
            if (q != std::string::npos) r.consulta = req.target.substr(q + 1);
            for (const auto& [n, v] : req.params) r.parametros.emplace_back(n, v);
            for (const auto& [n, v] : req.headers)
                if (n != "REMOTE_ADDR" && n != "REMOTE_PORT" && n != "LOCAL_ADDR" && n != "LOCAL_PORT")
                    r.cabecalhos.emplace_back(n, v);
            r.corpo = req.body;
            RespostaFake resposta = Atender(std::move(r));
            res.status = resposta.status;
            for (const auto& [n, v] : resposta.cabecalhos) res.set_header(n, v);
            if (!resposta.corpo.empty()) res.set_content(resposta.corpo, resposta.tipo);
        };
        const std::string tudo = ".*";
        s.Get(tudo, tratar);
        s.Post(tudo, tratar);
        s.Put(tudo, tratar);
        s.Patch(tudo, tratar);
        s.Delete(tudo, tratar);
        s.Options(tudo, tratar);

        porta_ = s.bind_to_any_port("127.0.0.1");
        if (porta_ <= 0) Falhar("não abriu uma porta");
        thread_ = std::thread([&s] { s.listen_after_bind(); });
        // stop() is a no-op until the accept loop runs, so do not hand the server out before that.
        auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!s.is_running()) {
            if (std::chrono::steady_clock::now() > limite) Falhar("não começou a escutar");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } catch (...) {
        if (thread_.joinable()) {
            servidor_->http->stop();
            thread_.join();
        }
        std::error_code ec;
        std::filesystem::remove_all(pasta_, ec);
        throw;
    }
}

ServidorFake::~ServidorFake() {
    {
        std::lock_guard<std::mutex> t(m_);
        parando_ = true;
    }
    cv_.notify_all();
    if (servidor_->http) servidor_->http->stop();
    if (thread_.joinable()) thread_.join();
    servidor_->http.reset();
    std::error_code ec;
    std::filesystem::remove_all(pasta_, ec);
}

std::string ServidorFake::Base() const {
    return std::string(opcoes_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(porta_);
}

void ServidorFake::Tratar(const std::string& metodo, const std::string& caminho, TratadorFake tratador) {
    std::lock_guard<std::mutex> t(m_);
    tratadores_[{metodo, caminho}] = std::move(tratador);
}

void ServidorFake::Responder(const std::string& metodo, const std::string& caminho, RespostaFake resposta) {
    Tratar(metodo, caminho, [resposta](const RequisicaoRecebida&) { return resposta; });
}

void ServidorFake::Responder(const std::string& metodo, const std::string& caminho, int status,
                             const std::string& corpo) {
    RespostaFake r;
    r.status = status;
    r.corpo = corpo;
    Responder(metodo, caminho, std::move(r));
}

void ServidorFake::TratarOutros(TratadorFake tratador) {
    std::lock_guard<std::mutex> t(m_);
    outros_ = std::move(tratador);
}

RespostaFake ServidorFake::Atender(RequisicaoRecebida req) {
    TratadorFake tratador;
    {
        std::lock_guard<std::mutex> t(m_);
        recebidas_.push_back(req);
        auto it = tratadores_.find({req.metodo, req.caminho});
        if (it == tratadores_.end() && req.metodo == "HEAD") it = tratadores_.find({"GET", req.caminho});
        if (it != tratadores_.end())
            tratador = it->second;
        else
            tratador = outros_;
    }
    cv_.notify_all();

    RespostaFake resposta;
    if (tratador) {
        resposta = tratador(req);
    } else {
        resposta.status = 404;
        resposta.corpo = "{\"erro\":\"sem tratador\"}";
    }
    if (resposta.atrasoMs > 0) {
        std::unique_lock<std::mutex> t(m_);
        cv_.wait_for(t, std::chrono::milliseconds(resposta.atrasoMs), [this] { return parando_; });
    }
    return resposta;
}

std::vector<RequisicaoRecebida> ServidorFake::Requisicoes() const {
    std::lock_guard<std::mutex> t(m_);
    return recebidas_;
}

size_t ServidorFake::Quantidade() const {
    std::lock_guard<std::mutex> t(m_);
    return recebidas_.size();
}

RequisicaoRecebida ServidorFake::Ultima() const {
    std::lock_guard<std::mutex> t(m_);
    return recebidas_.empty() ? RequisicaoRecebida{} : recebidas_.back();
}

bool ServidorFake::EsperarRequisicoes(size_t n, std::chrono::milliseconds limite) const {
    std::unique_lock<std::mutex> t(m_);
    return cv_.wait_for(t, limite, [&] { return recebidas_.size() >= n; });
}

void ServidorFake::LimparRequisicoes() {
    std::lock_guard<std::mutex> t(m_);
    recebidas_.clear();
}

std::string ServidorFake::CriarCertificadoCliente(const std::string& senha, const std::string& nome,
                                                  bool legado) {
    if (!tls_) Falhar("certificado de cliente só no modo TLS");
    Chave chave = NovaChave();
    Cert cert = NovoCert(chave.get(), nome, Papel::Cliente, tls_->ca.get(), tls_->chaveCa.get());
    PKCS12* p12 = nullptr;
    if (legado) {
        OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
        OSSL_PROVIDER* padrao = ctx ? OSSL_PROVIDER_load(ctx, "default") : nullptr;
        OSSL_PROVIDER* antigo = ctx ? OSSL_PROVIDER_load(ctx, "legacy") : nullptr;
        if (padrao && antigo)
            p12 = PKCS12_create_ex(senha.c_str(), nome.c_str(), chave.get(), cert.get(), nullptr,
                                   NID_pbe_WithSHA1And3_Key_TripleDES_CBC, NID_pbe_WithSHA1And40BitRC2_CBC, 0,
                                   0, 0, ctx, nullptr);
        if (antigo) OSSL_PROVIDER_unload(antigo);
        if (padrao) OSSL_PROVIDER_unload(padrao);
        OSSL_LIB_CTX_free(ctx);
    } else {
        p12 = PKCS12_create(senha.c_str(), nome.c_str(), chave.get(), cert.get(), nullptr, 0, 0, 0, 0, 0);
    }
    if (!p12) Falhar("PKCS12_create");
    std::string caminho;
    {
        std::lock_guard<std::mutex> t(m_);
        caminho = pasta_ + "/cliente" + std::to_string(++numeroArquivo_) + ".p12";
    }
    FILE* f = std::fopen(caminho.c_str(), "wb");
    bool ok = f && i2d_PKCS12_fp(f, p12) == 1;
    if (f) std::fclose(f);
    PKCS12_free(p12);
    if (!ok) Falhar("não gravou " + caminho);
    return caminho;
}

std::string ServidorFake::CriarCaEstranha() {
    Chave chave = NovaChave();
    Cert cert = NovoCert(chave.get(), "CA estranha", Papel::Ca, nullptr, nullptr);
    std::string caminho;
    {
        std::lock_guard<std::mutex> t(m_);
        caminho = pasta_ + "/estranha" + std::to_string(++numeroArquivo_) + ".pem";
    }
    GravarPem(caminho, cert.get());
    return caminho;
}

}  // namespace zv::teste
