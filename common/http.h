#pragma once
#include <atomic>
// The one HTTP client of both programs (libcurl). TLS certificates are always verified;
// an extra CA file may be trusted besides the system's. Bodies are UTF-8 byte strings.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zv {

using Cabecalhos = std::vector<std::pair<std::string, std::string>>;

struct RespostaHttp {
    int status = 0;      // 0: transport failure (no connection, time-out, TLS error)
    std::string corpo;   // the body; on a transport failure, the error message
    Cabecalhos cabecalhos;
    // The whole request (headers and body) went out. With status 0 this tells a failure the
    // peer never saw (refused, no route, TLS handshake) from one after which the peer may have
    // acted on it (a time-out waiting for the answer): only the first is safe to send again.
    bool pedidoEnviado = false;
};

// Whether a request that carries a secret (a token, a key) may go to this URL: https, or http
// to this machine only (a dotted 127.x.y.z, "localhost", "[::1]"), unless `permitirHttp` (test
// setups) allows http anywhere. Any other scheme is refused. Every request with a secret is
// checked with this one rule before it is sent, whoever sends it.
bool UrlPermitida(const std::string& url, bool permitirHttp);
// How a refused URL is explained to the user.
inline constexpr const char* kUsarHttpsOuLoopback = "use https (http só em 127.0.0.1 ou localhost)";

struct OpcoesHttp {
    int conexaoMs = 15000;   // to open the connection (TCP and TLS)
    int respostaMs = 130000; // the whole exchange, from the start of the call to the last byte
    std::string caArquivo;       // PEM file with extra trusted authorities (optional)
    std::string certificadoP12;  // PKCS#12 client certificate (optional)
    std::string senhaP12;
    // Off (the default): a 3xx comes back as it is, with its Location, and callers treat it as
    // the error it is. On: only a redirect to https on the same host is followed, since the
    // caller's headers (tokens, keys) and body go along with it; any other comes back as it is.
    bool seguirRedirecionamentos = false;
    // When set and true, a request in flight is abandoned (status 0), so a thread asked to
    // stop is not held for the whole time-out.
    const std::atomic<bool>* cancelar = nullptr;
    // The largest answer body taken, unless a request says otherwise; past it the transfer is
    // cut and the answer is status 0 with an error naming the limit, never a truncated body.
    size_t corpoMaximo = kCorpoMaximoPadrao;
    static constexpr size_t kCorpoMaximoPadrao = 1u << 20;
};

class ClienteHttp {
public:
    explicit ClienteHttp(OpcoesHttp opcoes = {});
    ~ClienteHttp();
    ClienteHttp(const ClienteHttp&) = delete;
    ClienteHttp& operator=(const ClienteHttp&) = delete;

    // Never throws: a transport failure is status 0 with the error message as the body.
    // Any method (GET, POST, PUT, PATCH, DELETE, HEAD, ...); headers are sent in the given order.
    // Safe to share between threads (calls are serialised), though meant for one thread.
    // corpoMaximo: the largest answer body of this request (0: the client's OpcoesHttp one).
    RespostaHttp Requisitar(const std::string& metodo, const std::string& url,
                            const Cabecalhos& cabecalhos = {}, const std::string& corpo = {}, size_t corpoMaximo = 0);
    RespostaHttp Get(const std::string& url, const Cabecalhos& c = {}, size_t corpoMaximo = 0) {
        return Requisitar("GET", url, c, {}, corpoMaximo);
    }
    // Sends "Content-Type: application/json" first, then the caller's headers.
    RespostaHttp PostJson(const std::string& url, const std::string& json, const Cabecalhos& c = {},
                          size_t corpoMaximo = 0);

    const OpcoesHttp& Opcoes() const { return opcoes_; }

private:
    // One exchange, no redirect followed; the Location of a 3xx goes to redirecionarPara.
    RespostaHttp Executar(const std::string& verbo, const std::string& url, const Cabecalhos& cabecalhos,
                          const std::string& corpo, size_t corpoMaximo, std::string& redirecionarPara);
    OpcoesHttp opcoes_;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zv
