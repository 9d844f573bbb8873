#pragma once
// What the engine's operations share: the store settings that the configuration load fills,
// the turn context, the report channels, the database connection, the two HTTP clients,
// the clock and the terminate flag. No thread, no loop: the engine class owns one of these
// and every operation of every subsystem is written over it, so tests can build one over a
// test database and fake peers and call the operations directly.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/banco.h"
#include "common/datahora.h"
#include "common/http.h"
#include "common/json.h"

namespace zv {

// A conversation row held in memory.
struct TConversa {
    int64_t Codigo = 0;
    std::string Situacao;
    TDateTime PausadoAte = 0;
    std::string Historico;
    int64_t FkCliente = 0;
};

// The pending inbound batch of one contact.
struct TPendente {
    std::string RemoteJid, Telefone, Nome;
    std::vector<std::string> Partes;  // one text per message, in arrival order
    std::vector<std::string> MsgIds;  // gateway id of each message, same order
    TDateTime Ultima = 0;
    int64_t PrimeiroId = 0;
    std::string Localizacao;
};

// A turn failed on the database before anything was sent to the customer: the batch is kept
// and answered once the connection is back, instead of being dropped.
class ErroRepetirLote : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The three report channels towards the window.
class IRelatorio {
public:
    virtual ~IRelatorio() = default;
    virtual void Log(const std::string& s) = 0;
    virtual void Status(const std::string& texto, bool ok) = 0;
    virtual void Aviso(const std::string& titulo, const std::string& texto) = 0;
};

// Outside endpoints and local settings of Zelvora.ini that are not store settings.
struct Enderecos {
    std::string evolutionUrl;  // gateway base, ends in "/"
    std::string evolutionApiKey;
    std::string mapaUrl;       // ends in "?q="
    std::string efiPixUrl, efiCobrancasUrl, pagBankUrl, mercadoPagoUrl;
    std::string mercadoPagoPrefixoTeste = "TEST-";
    std::string caArquivo;
    std::string servidorPadrao;  // relay base URL used when neither database nor ini names one
};

struct TRegrasEntrega;  // delivery fee rules (assistant/taxa_entrega.h)

struct TContexto {
    // --- paths and switches read when the engine is created
    std::string FPasta;       // the program's folder, with a trailing "/"
    std::string FArquivoIni;  // Zelvora.ini
    std::string FSenhaPadrao = "masterkey";  // Banco.ini password when the key is absent
    bool FNaoEnviar = false;
    bool FSimulador = false;
    Enderecos FEnderecos;

    // --- main loop timing
    TDateTime FEsperarAte = 0;  // no periodic task before this time (relay back-off)
    TDateTime FWebhookEm = 0, FInativosEm = 0, FPixBancoEm = 0;
    std::atomic<bool>* pausado = nullptr;  // the window's pause flag
    bool Pausado() const { return pausado && pausado->load(); }

    // --- inbound queue
    int64_t FUltimoId = 0;
    std::map<std::string, std::unique_ptr<TPendente>> FPendentes;  // by RemoteJid
    std::deque<std::string> FEnviados;  // ids of messages the engine sent, newest last, at most 500
    TDateTime FAtividadeEm = 0;
    int FVigiaReinicios = 0;

    // --- WhatsApp session watch
    TDateTime FWhatsVerificadoEm = 0, FWebhookConferidoEm = 0, FQrAvisoEm = 0, FNaoAbertoDesde = 0;
    int FWhatsFalhas = 0;
    std::atomic<bool> FSemQrAuto{false};
    std::atomic<bool> FForcarWhats{false};  // set by the window: check the session on the next pass

    // --- database connection
    std::unique_ptr<Conexao> FCon;
    std::string FLibOk;
    // Candidate client libraries when Banco.ini names none (bare names are taken from FPasta;
    // a name without "/" that is not found there is left to the dynamic loader only when
    // listed in FLibsDoSistema).
    std::vector<std::string> FLibsPadrao{"libfbclient.so", "libfbclient.so.2"};
    std::vector<std::string> FLibsDoSistema{"libfbclient.so.2"};

    // --- store settings
    TDateTime FConfigEm = 0;
    bool FConfigOk = false;
    int FEmpresaCodigo = 0;
    std::string FCnpj, FToken, FCidade, FUF, FNomeLoja, FServidor;
    int FIdCidade = 0;
    bool FFazEntrega = true, FMostrarQtd = false, FBuscaPrincipio = false;
    int FPausaMin = 120;
    std::shared_ptr<TRegrasEntrega> FRegras;
    std::string FChavePix;
    bool FTemPixBanco = false, FUsaPixBanco = false;
    std::string FCartaoProvedor, FCartaoId, FCartaoSegredo;
    int FLembreteMin = 20, FEncerrarMin = 15;
    int FVigiaHoras = 1, FVigiaIni = 7, FVigiaFim = 20;
    std::string FSystemPrompt;
    Json FTools;  // null until the catalogue is built
    bool FToolsPrincipio = false;

    // Read by the window thread: always through these accessors.
    std::string Instancia() const;
    void DefinirInstancia(const std::string& s);
    std::string WhatsEstado() const;
    void DefinirWhatsEstado(const std::string& s);
    TDateTime UltimaMsgEm() const;
    void DefinirUltimaMsgEm(TDateTime t);
    std::string MotivoQr() const;
    void DefinirMotivoQr(const std::string& s);

    // --- turn context: the conversation being answered and what its tools decided
    TConversa FConvAtual;
    std::string FTelefoneAtual, FNomeAtual;
    bool FTransferiu = false;
    std::string FPixParaEnviar;

    // --- services
    // The per-user test credentials store of the card providers; an error is an exception.
    std::function<bool(const std::string& cnpj, std::string& id, std::string& segredo)> lerCredenciaisEfi;
    std::function<bool(const std::string& cnpj, std::string& token)> lerTokenPagBank;
    // Environment variables (card test credentials); replaceable in tests.
    std::function<std::string(const std::string&)> ambiente;
    IRelatorio* rel = nullptr;
    const IRelogio* relogio = nullptr;
    std::atomic<bool>* terminar = nullptr;
    std::unique_ptr<ClienteHttp> FHttp;        // 15 s / 130 s
    std::unique_ptr<ClienteHttp> FHttpRapido;  // 8 s / 12 s

    // --- helpers every operation uses
    void Log(const std::string& s) const;
    void Status(const std::string& texto, bool ok) const;
    void Aviso(const std::string& titulo, const std::string& texto) const;
    TDateTime Agora() const;
    bool Terminando() const { return terminar && terminar->load(); }
    // Returns after ms, or within 100 ms once termination is asked.
    void Esperar(int ms) const;
    // Never raise: a transport failure is status 0 with the message as body.
    RespostaHttp HttpGet(const std::string& url, const Cabecalhos& cab = {});
    RespostaHttp HttpPostJson(const std::string& url, const std::string& json, const Cabecalhos& cab = {});
    // The connection, or an error when there is none.
    Conexao& Con();

    // Creates both HTTP clients with their time-outs and the CA file setting.
    void CriarClientesHttp();

private:
    mutable std::mutex mtxJanela_;
    std::string FInstancia_, FWhatsEstado_, FMotivoQr_;
    TDateTime FUltimaMsgEm_ = 0;
};

}  // namespace zv
