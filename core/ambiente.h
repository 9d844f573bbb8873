#pragma once
// What one thread's operations use: the store settings snapshot, its own database connection
// and HTTP clients, the report channels, the clock and the terminate flag. The main loop has
// one, and so has every turn worker: a connection or an HTTP client is never shared between
// threads. Only the report channel, the clock, the flags and the register of sent ids are
// shared, and those are safe to use from any thread.
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/banco.h"
#include "common/datahora.h"
#include "common/http.h"
#include "core/loja.h"
#include "core/tipos.h"

namespace zv {

// Ids of messages the engine itself sent, newest last, at most 500: when the relay hands them
// back as "from me" they are not taken for a person typing on the store's phone.
class TEnviados {
public:
    void Guardar(const std::string& id);
    bool Contem(const std::string& id) const;
    size_t Tamanho() const;
    std::vector<std::string> Ids() const;  // oldest first
    void Limpar();

private:
    mutable std::mutex mtx_;
    std::deque<std::string> ids_;
};

struct TAmbiente {
    // --- paths read when the engine is created
    std::string FPasta;       // the program's folder, with a trailing "/"
    std::string FArquivoIni;  // Zelvora.ini
    std::string FSenhaPadrao = "masterkey";  // Banco.ini password when the key is absent

    // --- the store settings this thread works with
    TConfigLojaPtr cfg = std::make_shared<const TConfigLoja>();
    const TConfigLoja& Cfg() const { return *cfg; }
    // A private copy of the settings to change (the configuration load and tests); threads
    // holding the previous snapshot keep it unchanged.
    TConfigLoja& Ajustar();

    // --- this thread's own connection and HTTP clients
    std::unique_ptr<Conexao> FCon;
    std::unique_ptr<ClienteHttp> FHttp;        // 15 s / 130 s
    std::unique_ptr<ClienteHttp> FHttpRapido;  // 8 s / 12 s
    // The connection, or an error when there is none.
    Conexao& Con();
    // Creates both HTTP clients with their time-outs and the CA file setting; a request in
    // flight is abandoned when termination is asked.
    void CriarClientesHttp();
    ClienteHttp& Http();
    ClienteHttp& HttpRapido();
    // Never raise: a transport failure is status 0 with the message as body. Bodies come back
    // as valid UTF-8.
    // corpoMaximo: the peer's limit (core/limites_http.h); 0 takes the client's default.
    RespostaHttp HttpGet(const std::string& url, const Cabecalhos& cab = {}, size_t corpoMaximo = 0);
    RespostaHttp HttpPostJson(const std::string& url, const std::string& json, const Cabecalhos& cab = {},
                              size_t corpoMaximo = 0);

    // --- shared between threads
    std::shared_ptr<TEnviados> enviados = std::make_shared<TEnviados>();
    IRelatorio* rel = nullptr;
    const IRelogio* relogio = nullptr;
    std::atomic<bool>* terminar = nullptr;
    std::atomic<bool>* pausado = nullptr;  // the window's pause flag
    // The per-user test credentials store of the card providers; an error is an exception.
    std::function<bool(const std::string& cnpj, std::string& id, std::string& segredo)> lerCredenciaisEfi;
    std::function<bool(const std::string& cnpj, std::string& token)> lerTokenPagBank;
    // Environment variables (card test credentials); replaceable in tests.
    std::function<std::string(const std::string&)> ambiente;

    // --- helpers every operation uses
    void Log(const std::string& s) const;
    void Status(const std::string& texto, bool ok) const;
    void Aviso(const std::string& titulo, const std::string& texto) const;
    TDateTime Agora() const;
    bool Terminando() const { return terminar && terminar->load(); }
    bool Pausado() const { return pausado && pausado->load(); }
    // Returns after ms, or within 100 ms once termination is asked.
    void Esperar(int ms) const;
    // Closes the connection, ignoring errors.
    void FecharConexao() noexcept;

    // A thread of its own over the same settings, folder and shared channels, with no
    // connection and no HTTP clients yet.
    std::unique_ptr<TAmbiente> NovoParaThread() const;
};

}  // namespace zv
