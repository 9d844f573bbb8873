#include "engine/contexto.h"

#include "common/texto.h"

#include <chrono>
#include <thread>

namespace zv {

std::string TContexto::Instancia() const {
    std::lock_guard<std::mutex> g(mtxJanela_);
    return FInstancia_;
}

void TContexto::DefinirInstancia(const std::string& s) {
    std::lock_guard<std::mutex> g(mtxJanela_);
    FInstancia_ = s;
}

std::string TContexto::WhatsEstado() const {
    std::lock_guard<std::mutex> g(mtxJanela_);
    return FWhatsEstado_;
}

void TContexto::DefinirWhatsEstado(const std::string& s) {
    std::lock_guard<std::mutex> g(mtxJanela_);
    FWhatsEstado_ = s;
}

TDateTime TContexto::UltimaMsgEm() const {
    std::lock_guard<std::mutex> g(mtxJanela_);
    return FUltimaMsgEm_;
}

void TContexto::DefinirUltimaMsgEm(TDateTime t) {
    std::lock_guard<std::mutex> g(mtxJanela_);
    FUltimaMsgEm_ = t;
}

std::string TContexto::MotivoQr() const {
    std::lock_guard<std::mutex> g(mtxJanela_);
    return FMotivoQr_;
}

void TContexto::DefinirMotivoQr(const std::string& s) {
    std::lock_guard<std::mutex> g(mtxJanela_);
    FMotivoQr_ = s;
}

void TContexto::Log(const std::string& s) const {
    if (rel) rel->Log(s);
}

void TContexto::Status(const std::string& texto, bool ok) const {
    if (rel) rel->Status(texto, ok);
}

void TContexto::Aviso(const std::string& titulo, const std::string& texto) const {
    if (rel) rel->Aviso(titulo, texto);
}

TDateTime TContexto::Agora() const { return relogio ? relogio->Agora() : AgoraSistema(); }

void TContexto::Esperar(int ms) const {
    using namespace std::chrono;
    auto inicio = steady_clock::now();
    while (!Terminando()) {
        auto passado = duration_cast<milliseconds>(steady_clock::now() - inicio).count();
        if (passado >= ms) return;
        std::this_thread::sleep_for(milliseconds(std::min<long long>(100, ms - passado)));
    }
}

// Bodies are handed on as UTF-8 text: a stray invalid byte becomes U+FFFD.
RespostaHttp TContexto::HttpGet(const std::string& url, const Cabecalhos& cab) {
    if (!FHttp) CriarClientesHttp();
    RespostaHttp r = FHttp->Get(url, cab);
    r.corpo = Utf8Valido(r.corpo);
    return r;
}

RespostaHttp TContexto::HttpPostJson(const std::string& url, const std::string& json, const Cabecalhos& cab) {
    if (!FHttp) CriarClientesHttp();
    RespostaHttp r = FHttp->PostJson(url, json, cab);
    r.corpo = Utf8Valido(r.corpo);
    return r;
}

Conexao& TContexto::Con() {
    if (!FCon) throw ErroBanco("sem conexão com o banco");
    return *FCon;
}

void TContexto::CriarClientesHttp() {
    OpcoesHttp lento;
    lento.conexaoMs = 15000;
    lento.respostaMs = 130000;
    lento.caArquivo = FEnderecos.caArquivo;
    OpcoesHttp rapido = lento;
    rapido.conexaoMs = 8000;
    rapido.respostaMs = 12000;
    FHttp = std::make_unique<ClienteHttp>(lento);
    FHttpRapido = std::make_unique<ClienteHttp>(rapido);
}

}  // namespace zv
