#pragma once
// A small HTTP(S) server on 127.0.0.1 for tests: the base of every fake outside peer.
// It listens on an ephemeral port in its own thread from construction to destruction,
// answers through handlers registered per method and path (or a catch-all), and records
// every request it received.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zv::teste {

using ParesTexto = std::vector<std::pair<std::string, std::string>>;

struct RequisicaoRecebida {
    std::string metodo;
    std::string caminho;   // decoded path, without the query
    std::string consulta;  // raw query string, without "?"
    ParesTexto parametros; // decoded query parameters
    ParesTexto cabecalhos; // as received (names as sent; order by name)
    std::string corpo;

    // Value of the first header with this name (any case); empty when absent.
    std::string Cabecalho(const std::string& nome) const;
    bool TemCabecalho(const std::string& nome) const;
    // Value of the first query parameter with this name; empty when absent.
    std::string Parametro(const std::string& nome) const;
};

struct RespostaFake {
    int status = 200;
    std::string corpo;
    std::string tipo = "application/json";  // Content-Type, when there is a body
    ParesTexto cabecalhos;
    int atrasoMs = 0;  // wait before answering (cut short when the server stops)
};

using TratadorFake = std::function<RespostaFake(const RequisicaoRecebida&)>;

struct OpcoesServidorFake {
    bool tls = false;                     // HTTPS with a certificate of the server's own CA
    bool exigirCertificadoCliente = false; // TLS only: a client certificate of that CA is required
    // Requests served at the same time (0: the HTTP library's default, about one per core). Each
    // kept-alive client connection holds one, so a program with many clients needs more.
    size_t threads = 0;
};

class ServidorFake {
public:
    explicit ServidorFake(OpcoesServidorFake opcoes = {});
    ~ServidorFake();
    ServidorFake(const ServidorFake&) = delete;
    ServidorFake& operator=(const ServidorFake&) = delete;

    // Handlers may be (re)registered at any time, also while requests are arriving.
    void Tratar(const std::string& metodo, const std::string& caminho, TratadorFake tratador);
    void Responder(const std::string& metodo, const std::string& caminho, RespostaFake resposta);
    void Responder(const std::string& metodo, const std::string& caminho, int status,
                   const std::string& corpo = {});
    // Everything no handler matches; without it the answer is 404.
    void TratarOutros(TratadorFake tratador);

    int Porta() const { return porta_; }
    // "http://127.0.0.1:port" or "https://127.0.0.1:port", without a trailing slash.
    std::string Base() const;
    std::string Url(const std::string& caminho) const { return Base() + caminho; }

    std::vector<RequisicaoRecebida> Requisicoes() const;
    size_t Quantidade() const;
    RequisicaoRecebida Ultima() const;  // the last request (empty when none)
    // True once at least n requests arrived; false after the time-out.
    bool EsperarRequisicoes(size_t n, std::chrono::milliseconds limite = std::chrono::seconds(10)) const;
    void LimparRequisicoes();

    // TLS mode: files in the server's own temporary folder, removed with it.
    const std::string& Pasta() const { return pasta_; }
    const std::string& ArquivoCa() const { return arquivoCa_; }  // PEM of the throwaway CA
    // A PKCS#12 file with a client certificate (and key) signed by the CA, protected by senha.
    // legado: encrypted with RC2 and 3DES, as banks and Windows export them (made in a private
    // OpenSSL context, so the process's own context is not changed by it).
    std::string CriarCertificadoCliente(const std::string& senha, const std::string& nome = "cliente",
                                        bool legado = false);
    // A PEM file with a self-signed certificate unrelated to this server (an untrusted authority).
    std::string CriarCaEstranha();

private:
    RespostaFake Atender(RequisicaoRecebida req);

    struct Tls;
    OpcoesServidorFake opcoes_;
    std::string pasta_;
    std::string arquivoCa_;
    std::unique_ptr<Tls> tls_;
    struct Servidor;
    std::unique_ptr<Servidor> servidor_;
    std::thread thread_;
    int porta_ = 0;

    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    bool parando_ = false;
    std::map<std::pair<std::string, std::string>, TratadorFake> tratadores_;
    TratadorFake outros_;
    std::vector<RequisicaoRecebida> recebidas_;
    int numeroArquivo_ = 0;
};

}  // namespace zv::teste
