#include "common/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "common/texto.h"
#include "plataforma/so.h"

namespace zv {

namespace {

void IniciarCurl() {
    static std::once_flag uma;
    std::call_once(uma, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// PKCS#12 files as banks and Windows export them are RC2-encrypted, which OpenSSL 3 reads only
// through its "legacy" provider; skipped for other TLS backends.
void HabilitarP12Legado() {
    static std::once_flag uma;
    std::call_once(uma, [] {
        const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
        if (!v || !v->ssl_version || std::strncmp(v->ssl_version, "OpenSSL/3", 9) != 0) return;
        so::CarregarProvedoresOpenSsl();
    });
}

bool LerArquivo(const std::string& caminho, std::string& conteudo) {
    std::ifstream f(so::Caminho(caminho), std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    conteudo = s.str();
    return !f.bad();
}

// The bundle curl would trust by default; an extra CA blob replaces it, so it is put back in.
std::string PacoteDoSistema(CURL* h) {
    std::string conteudo;
#if LIBCURL_VERSION_NUM >= 0x075400
    char* padrao = nullptr;
    if (h && curl_easy_getinfo(h, CURLINFO_CAINFO, &padrao) == CURLE_OK && padrao &&
        LerArquivo(padrao, conteudo))
        return conteudo;
#endif
    for (const char* p : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                          "/etc/ssl/cert.pem", "/etc/ssl/ca-bundle.pem"})
        if (LerArquivo(p, conteudo)) return conteudo;
    return {};
}

std::string SemQuebras(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    for (char c : s)
        if (c != '\r' && c != '\n' && c != '\0') r += c;
    return r;
}

std::string Aparado(const std::string& s) {
    size_t i = 0, f = s.size();
    while (i < f && (s[i] == ' ' || s[i] == '\t')) ++i;
    while (f > i && (s[f - 1] == ' ' || s[f - 1] == '\t' || s[f - 1] == '\r' || s[f - 1] == '\n')) --f;
    return s.substr(i, f - i);
}

bool MesmoNome(const std::string& a, const char* b) {
    size_t n = std::char_traits<char>::length(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Loopback never goes through a proxy, whatever the environment says.
std::string SemProxyPara() {
    std::string r = "localhost,127.0.0.1,::1";
    for (const char* v : {"NO_PROXY", "no_proxy"}) {
        const char* e = std::getenv(v);
        if (e && *e) {
            r += ',';
            r += e;
            break;
        }
    }
    return r;
}

struct Coleta {
    std::string corpo;
    Cabecalhos cabecalhos;
    size_t maximo = 0;
    bool grandeDemais = false;
};

size_t AoReceberCorpo(char* dados, size_t tam, size_t n, void* usuario) {
    auto* c = static_cast<Coleta*>(usuario);
    size_t total = tam * n;
    if (c->corpo.size() + total > c->maximo) {
        c->grandeDemais = true;
        return 0;
    }
    c->corpo.append(dados, total);
    return total;
}

// Called by libcurl about once a second and on every transfer step: a non-zero answer aborts.
int AoProgredir(void* usuario, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancelar = static_cast<const std::atomic<bool>*>(usuario);
    return cancelar && cancelar->load() ? 1 : 0;
}

size_t AoReceberCabecalho(char* dados, size_t tam, size_t n, void* usuario) {
    auto* c = static_cast<Coleta*>(usuario);
    size_t total = tam * n;
    std::string linha(dados, total);
    if (linha.rfind("HTTP/", 0) == 0) {
        // A new status line: redirects and 100 Continue leave only the final answer's headers.
        c->cabecalhos.clear();
    } else if (!linha.empty() && (linha[0] == ' ' || linha[0] == '\t')) {
        if (!c->cabecalhos.empty()) c->cabecalhos.back().second += " " + Aparado(linha);
    } else {
        auto dois = linha.find(':');
        if (dois != std::string::npos)
            c->cabecalhos.emplace_back(Aparado(linha.substr(0, dois)), Aparado(linha.substr(dois + 1)));
    }
    return total;
}

// "4 MiB", "512 KiB", "1000 bytes".
std::string TextoTamanho(size_t n) {
    if (n >= (1u << 20) && n % (1u << 20) == 0) return std::to_string(n >> 20) + " MiB";
    if (n >= 1024 && n % 1024 == 0) return std::to_string(n >> 10) + " KiB";
    return std::to_string(n) + " bytes";
}

RespostaHttp Falha(std::string mensagem) {
    RespostaHttp r;
    r.corpo = std::move(mensagem);
    return r;
}

}  // namespace

struct ClienteHttp::Impl {
    std::mutex uso;  // one transfer at a time on the shared easy handle
    CURL* h = nullptr;
    std::string pacoteCa;
    std::string erroCa;
    std::string semProxy;
    char erro[CURL_ERROR_SIZE] = {};
};

ClienteHttp::ClienteHttp(OpcoesHttp opcoes) : opcoes_(std::move(opcoes)), impl_(std::make_unique<Impl>()) {
    IniciarCurl();
    impl_->h = curl_easy_init();
    impl_->semProxy = SemProxyPara();
    if (!opcoes_.certificadoP12.empty()) HabilitarP12Legado();
    if (!opcoes_.caArquivo.empty()) {
        std::string extra;
        if (!LerArquivo(opcoes_.caArquivo, extra))
            impl_->erroCa = "Não foi possível ler o arquivo de autoridades certificadoras " + opcoes_.caArquivo;
        else if (extra.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
            impl_->erroCa = "O arquivo de autoridades certificadoras não contém certificados PEM: " +
                            opcoes_.caArquivo;
        else
            impl_->pacoteCa = PacoteDoSistema(impl_->h) + "\n" + extra + "\n";
    }
}

ClienteHttp::~ClienteHttp() {
    if (impl_ && impl_->h) curl_easy_cleanup(impl_->h);
}

RespostaHttp ClienteHttp::PostJson(const std::string& url, const std::string& json, const Cabecalhos& c,
                                   size_t corpoMaximo) {
    Cabecalhos todos;
    todos.reserve(c.size() + 1);
    todos.emplace_back("Content-Type", "application/json");
    todos.insert(todos.end(), c.begin(), c.end());
    return Requisitar("POST", url, todos, json, corpoMaximo);
}

namespace {

constexpr int kMaxRedirecionamentos = 5;

// Scheme and host of a URL (host lower-cased); false when it does not parse.
bool EsquemaEHost(const std::string& url, std::string& esquema, std::string& host) {
    CURLU* u = curl_url();
    if (!u) return false;
    char* e = nullptr;
    char* h = nullptr;
    bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
              curl_url_get(u, CURLUPART_SCHEME, &e, 0) == CURLUE_OK &&
              curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK;
    if (ok) {
        esquema = e;
        host = h;
        for (char& c : esquema) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    curl_free(e);
    curl_free(h);
    curl_url_cleanup(u);
    return ok;
}

// Whether a redirect may be followed: the caller's headers and body go with it, so only to
// https on the host the caller chose.
bool RedirecionamentoSeguro(const std::string& origem, const std::string& destino) {
    std::string e1, h1, e2, h2;
    if (!EsquemaEHost(origem, e1, h1) || !EsquemaEHost(destino, e2, h2)) return false;
    return e2 == "https" && h1 == h2;
}

// Only a dotted quad 127.x.y.z, "localhost" or "[::1]": "127.0.0.1.example.com" is a name like
// any other, and shorthand forms ("127.1", a bare number) are refused rather than guessed at.
bool HostLoopback(const std::string& host) {
    if (host == "localhost" || host == "[::1]") return true;
    int partes = 0;
    size_t i = 0;
    while (i <= host.size()) {
        const size_t fim = std::min(host.find('.', i), host.size());
        const std::string p = host.substr(i, fim - i);
        if (p.empty() || p.size() > 3 || p.find_first_not_of("0123456789") != std::string::npos || std::stoi(p) > 255)
            return false;
        if (partes == 0 && p != "127") return false;
        ++partes;
        i = fim + 1;
    }
    return partes == 4;
}

bool EhRedirecionamento(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

bool UrlPermitida(const std::string& url, bool permitirHttp) {
    const std::string u = Minusculas(Aparar(url));
    if (ComecaCom(u, "https://")) return true;
    if (!ComecaCom(u, "http://")) return false;
    if (permitirHttp) return true;
    std::string autoridade = u.substr(7, u.find_first_of("/?#", 7) == std::string::npos
                                             ? std::string::npos
                                             : u.find_first_of("/?#", 7) - 7);
    if (autoridade.find_first_of("\\ \t") != std::string::npos) return false;
    const size_t arroba = autoridade.rfind('@');
    if (arroba != std::string::npos) autoridade.erase(0, arroba + 1);
    std::string host = autoridade;
    if (ComecaCom(host, "[")) {
        const size_t f = host.find(']');
        if (f == std::string::npos) return false;
        host = host.substr(0, f + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    if (!HostLoopback(host)) return false;
    // The host the transfer will really use must be this machine as well.
    std::string esquema, real;
    return EsquemaEHost(Aparar(url), esquema, real) && esquema == "http" && HostLoopback(real);
}

RespostaHttp ClienteHttp::Requisitar(const std::string& metodo, const std::string& url,
                                     const Cabecalhos& cabecalhos, const std::string& corpo, size_t corpoMaximo) {
    try {
        std::lock_guard<std::mutex> trava(impl_->uso);
        if (!impl_->h) return Falha("Não foi possível iniciar o cliente HTTP");
        if (!impl_->erroCa.empty()) return Falha(impl_->erroCa);

        std::string verbo;
        for (char ch : metodo) {
            if (!std::isalpha(static_cast<unsigned char>(ch))) return Falha("Método HTTP inválido");
            verbo += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        if (verbo.empty()) return Falha("Método HTTP inválido");

        std::string atual = url;
        std::string corpoAtual = corpo;
        RespostaHttp r;
        for (int salto = 0;; ++salto) {
            std::string destino;
            r = Executar(verbo, atual, cabecalhos, corpoAtual, corpoMaximo ? corpoMaximo : opcoes_.corpoMaximo,
                         destino);
            if (!opcoes_.seguirRedirecionamentos || !EhRedirecionamento(r.status) || destino.empty() ||
                salto >= kMaxRedirecionamentos || !RedirecionamentoSeguro(atual, destino))
                return r;
            // 303, and 301/302 after a POST, go on as a GET without the body, as browsers do.
            if (r.status == 303 || ((r.status == 301 || r.status == 302) && verbo == "POST")) {
                verbo = "GET";
                corpoAtual.clear();
            }
            atual = destino;
        }
    } catch (const std::exception& e) {
        return Falha(std::string("Falha na requisição HTTP: ") + e.what());
    } catch (...) {
        return Falha("Falha na requisição HTTP");
    }
}

RespostaHttp ClienteHttp::Executar(const std::string& verbo, const std::string& url, const Cabecalhos& cabecalhos,
                                   const std::string& corpo, size_t corpoMaximo, std::string& redirecionarPara) {
    CURL* h = impl_->h;
    curl_easy_reset(h);  // keeps the live connections, drops every option of the last call
    impl_->erro[0] = '\0';
    Coleta coleta;
    coleta.maximo = corpoMaximo;

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, impl_->erro);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opcoes_.conexaoMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(opcoes_.respostaMs));
    curl_easy_setopt(h, CURLOPT_NOPROXY, impl_->semProxy.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    // libcurl would send the caller's headers to wherever a redirect points: redirects are
    // followed here, one checked step at a time, never by libcurl.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!impl_->pacoteCa.empty()) {
        curl_blob blob{impl_->pacoteCa.data(), impl_->pacoteCa.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    }
    // Where the system keeps its own certificate store apart from files (Windows), it is trusted
    // too; elsewhere the option does nothing.
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    std::string p12;
    if (!opcoes_.certificadoP12.empty()) {
        // Read here rather than by the TLS library, which would take the path in the system's
        // narrow code page and miss a folder with accents on Windows.
        if (!LerArquivo(opcoes_.certificadoP12, p12) || p12.empty())
            return Falha("Não foi possível ler o certificado " + opcoes_.certificadoP12);
        curl_blob certificado{p12.data(), p12.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(h, CURLOPT_SSLCERT_BLOB, &certificado);
        curl_easy_setopt(h, CURLOPT_SSLCERTTYPE, "P12");
        curl_easy_setopt(h, CURLOPT_KEYPASSWD, opcoes_.senhaP12.c_str());
    }
    // A declared length past the limit is refused before any of the body is read.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(corpoMaximo));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AoReceberCorpo);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &coleta);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, AoReceberCabecalho);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &coleta);
    if (opcoes_.cancelar) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, AoProgredir);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(opcoes_.cancelar));
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }

    bool enviaCorpo = false;
    if (verbo == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (verbo == "GET" && corpo.empty()) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (verbo == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        enviaCorpo = true;
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verbo.c_str());
        // PUT and PATCH always say how long the (maybe empty) body is.
        enviaCorpo = !corpo.empty() || verbo == "PUT" || verbo == "PATCH";
    }
    if (enviaCorpo) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corpo.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, corpo.data());
    }

    // Caller's headers in the caller's order. Line breaks are removed so no value can add a header.
    curl_slist* lista = nullptr;
    bool temTipo = false;
    for (const auto& [nomeBruto, valorBruto] : cabecalhos) {
        std::string nome = Aparado(SemQuebras(nomeBruto));
        if (nome.empty() || nome.find(':') != std::string::npos) continue;
        std::string valor = Aparado(SemQuebras(valorBruto));
        if (MesmoNome(nome, "Content-Type")) temTipo = true;
        std::string linha = valor.empty() ? nome + ";" : nome + ": " + valor;
        curl_slist* nova = curl_slist_append(lista, linha.c_str());
        if (!nova) {
            curl_slist_free_all(lista);
            curl_easy_reset(h);
            return Falha("Memória insuficiente para a requisição HTTP");
        }
        lista = nova;
    }
    // No form type nobody asked for, and no 100-continue round trip.
    if (enviaCorpo && !temTipo) lista = curl_slist_append(lista, "Content-Type:");
    lista = curl_slist_append(lista, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, lista);

    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // The request counts as sent once its headers went out and every byte of the body after
    // them: libcurl counts the first in REQUEST_SIZE and the second in SIZE_UPLOAD, both
    // updated as the bytes leave, whatever ends the transfer later.
    long tamanhoPedido = 0;
    curl_off_t corpoEnviado = 0;
    curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &tamanhoPedido);
    curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &corpoEnviado);
    const bool enviado =
        tamanhoPedido > 0 && (!enviaCorpo || corpoEnviado >= static_cast<curl_off_t>(corpo.size()));
    char* local = nullptr;
    if (rc == CURLE_OK && curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &local) == CURLE_OK && local)
        redirecionarPara = local;
    std::string mensagem = impl_->erro[0] ? std::string(impl_->erro) : curl_easy_strerror(rc);
    curl_slist_free_all(lista);
    curl_easy_reset(h);  // the password and the headers do not outlive the call

    RespostaHttp r;
    if (rc != CURLE_OK) {
        if (coleta.grandeDemais || rc == CURLE_FILESIZE_EXCEEDED) r = Falha("Resposta HTTP maior que o limite de " + TextoTamanho(corpoMaximo));
        else r = Falha(mensagem.empty() ? std::string("Falha na requisição HTTP") : mensagem);
        r.pedidoEnviado = enviado;
        return r;
    }
    if (status <= 0) {
        r = Falha("Resposta sem código HTTP");
        r.pedidoEnviado = enviado;
        return r;
    }
    r.status = static_cast<int>(status);
    r.corpo = std::move(coleta.corpo);
    r.cabecalhos = std::move(coleta.cabecalhos);
    r.pedidoEnviado = true;
    return r;
}

}  // namespace zv
