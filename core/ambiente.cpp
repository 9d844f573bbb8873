#include "core/ambiente.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/texto.h"

namespace zv {

namespace {
constexpr size_t kMaxEnviados = 500;
}

void TEnviados::Guardar(const std::string& id) {
    if (id.empty()) return;
    std::lock_guard<std::mutex> g(mtx_);
    ids_.push_back(id);
    while (ids_.size() > kMaxEnviados) ids_.pop_front();
}

bool TEnviados::Contem(const std::string& id) const {
    std::lock_guard<std::mutex> g(mtx_);
    return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
}

size_t TEnviados::Tamanho() const {
    std::lock_guard<std::mutex> g(mtx_);
    return ids_.size();
}

std::vector<std::string> TEnviados::Ids() const {
    std::lock_guard<std::mutex> g(mtx_);
    return {ids_.begin(), ids_.end()};
}

void TEnviados::Limpar() {
    std::lock_guard<std::mutex> g(mtx_);
    ids_.clear();
}

TConfigLoja& TAmbiente::Ajustar() {
    auto novo = std::make_shared<TConfigLoja>(cfg ? *cfg : TConfigLoja{});
    cfg = novo;
    return *novo;
}

void TAmbiente::Log(const std::string& s) const {
    if (rel) rel->Log(s);
}

void TAmbiente::Status(const std::string& texto, bool ok) const {
    if (rel) rel->Status(texto, ok);
}

void TAmbiente::Aviso(const std::string& titulo, const std::string& texto) const {
    if (rel) rel->Aviso(titulo, texto);
}

TDateTime TAmbiente::Agora() const { return relogio ? relogio->Agora() : AgoraSistema(); }

void TAmbiente::Esperar(int ms) const {
    using namespace std::chrono;
    auto inicio = steady_clock::now();
    while (!Terminando()) {
        auto passado = duration_cast<milliseconds>(steady_clock::now() - inicio).count();
        if (passado >= ms) return;
        std::this_thread::sleep_for(milliseconds(std::min<long long>(100, ms - passado)));
    }
}

Conexao& TAmbiente::Con() {
    if (!FCon) throw ErroBanco("sem conexão com o banco");
    return *FCon;
}

void TAmbiente::FecharConexao() noexcept {
    try {
        if (FCon) FCon->Fechar();
    } catch (...) {
    }
    FCon.reset();
}

void TAmbiente::CriarClientesHttp() {
    OpcoesHttp lento;
    lento.conexaoMs = 15000;
    lento.respostaMs = 130000;
    lento.caArquivo = Cfg().FEnderecos.caArquivo;
    lento.cancelar = terminar;
    OpcoesHttp rapido = lento;
    rapido.conexaoMs = 8000;
    rapido.respostaMs = 12000;
    FHttp = std::make_unique<ClienteHttp>(lento);
    FHttpRapido = std::make_unique<ClienteHttp>(rapido);
}

ClienteHttp& TAmbiente::Http() {
    if (!FHttp) CriarClientesHttp();
    return *FHttp;
}

ClienteHttp& TAmbiente::HttpRapido() {
    if (!FHttpRapido) {
        if (!FHttp) {
            CriarClientesHttp();
        } else {
            OpcoesHttp o = FHttp->Opcoes();
            o.conexaoMs = 8000;
            o.respostaMs = 12000;
            FHttpRapido = std::make_unique<ClienteHttp>(o);
        }
    }
    return *FHttpRapido;
}

RespostaHttp TAmbiente::HttpGet(const std::string& url, const Cabecalhos& cab, size_t corpoMaximo) {
    RespostaHttp r = Http().Get(url, cab, corpoMaximo);
    r.corpo = Utf8Valido(r.corpo);
    return r;
}

RespostaHttp TAmbiente::HttpPostJson(const std::string& url, const std::string& json, const Cabecalhos& cab,
                                     size_t corpoMaximo) {
    RespostaHttp r = Http().PostJson(url, json, cab, corpoMaximo);
    r.corpo = Utf8Valido(r.corpo);
    return r;
}

std::unique_ptr<TAmbiente> TAmbiente::NovoParaThread() const {
    auto a = std::make_unique<TAmbiente>();
    a->FPasta = FPasta;
    a->FArquivoIni = FArquivoIni;
    a->FSenhaPadrao = FSenhaPadrao;
    a->cfg = cfg;
    a->enviados = enviados;
    a->rel = rel;
    a->relogio = relogio;
    a->terminar = terminar;
    a->pausado = pausado;
    a->lerCredenciaisEfi = lerCredenciaisEfi;
    a->lerTokenPagBank = lerTokenPagBank;
    a->ambiente = ambiente;
    return a;
}

}  // namespace zv
