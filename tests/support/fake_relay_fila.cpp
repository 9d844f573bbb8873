#include "tests/support/fake_relay_fila.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "common/texto.h"

namespace zv::teste {

namespace {

RespostaFake RespostaJson(int status, const Json& j) {
    RespostaFake r;
    r.status = status;
    r.corpo = JsonCompacto(j);
    return r;
}

Json Elemento(const MensagemFila& m) {
    Json e = Json::object();
    if (m.idComoTexto)
        e["id"] = std::to_string(m.id);
    else
        e["id"] = m.id;
    e["remote_jid"] = m.remoteJid;
    e["telefone"] = m.telefone;
    e["nome"] = m.nome;
    e["tipo"] = m.tipo;
    e["texto"] = m.texto;
    e["msg_id"] = m.msgId;
    e["recebido_em"] = m.recebidoEm;
    e["from_me"] = m.fromMeComo.is_null() ? Json(m.fromMe) : m.fromMeComo;
    return e;
}

}  // namespace

FakeRelayFila::FakeRelayFila(std::string cnpj, std::string token) : cnpj_(std::move(cnpj)), token_(std::move(token)) {
    // A per-instance start keeps ids of two fakes apart, like the gateway's random ids.
    std::random_device rd;
    seqMsgId_ = static_cast<int64_t>(rd() & 0xFFFFFF) << 24;
}

void FakeRelayFila::Montar(ServidorFake& servidor, const std::string& base) {
    servidor.Tratar("GET", base + "fila.php", [this](const RequisicaoRecebida& req) { return Responder(req); });
}

RespostaFake FakeRelayFila::Responder(const RequisicaoRecebida& req) {
    std::lock_guard<std::mutex> g(m_);
    ++consultas_;
    if (!forcados_.empty()) {
        Forcado& f = forcados_.front();
        RespostaFake r;
        r.status = f.status;
        r.corpo = f.corpo;
        r.tipo = "text/html";  // what a failing web server usually sends
        if (f.vezes > 0 && --f.vezes == 0) forcados_.pop_front();
        return r;
    }
    if (req.Cabecalho("X-Drav-Token") != token_) return RespostaJson(401, {{"erro", "token inválido"}});
    if (req.Parametro("cnpj") != cnpj_) return RespostaJson(403, {{"erro", "loja não encontrada"}});
    int64_t desde = 0;
    if (!TentarInt64(req.Parametro("desde"), desde)) return RespostaJson(400, {{"erro", "desde inválido"}});
    ultimoDesde_ = desde;

    Json lista = Json::array();
    for (const Item& it : fila_) {
        if (it.id <= desde) continue;
        if (limite_ > 0 && lista.size() >= limite_) break;
        lista.push_back(it.elemento);
    }
    Json corpo = Json::object();
    if (!omitirAgora_) corpo["agora"] = FormatarDataHora("yyyy-mm-dd hh:nn:ss", Agora());
    corpo["mensagens"] = std::move(lista);
    return RespostaJson(200, corpo);
}

TDateTime FakeRelayFila::Agora() const { return relogio_ ? relogio_() : AgoraSistema(); }

std::string FakeRelayFila::NovoMsgId() {
    char buf[32];
    std::snprintf(buf, sizeof buf, "3EB0%016llX", static_cast<unsigned long long>(++seqMsgId_));
    return buf;
}

MensagemFila FakeRelayFila::Enfileirar(MensagemFila m) {
    std::lock_guard<std::mutex> g(m_);
    if (m.id <= 0) m.id = proximoId_;
    proximoId_ = std::max(proximoId_, m.id + 1);
    if (m.remoteJid.empty()) m.remoteJid = JidDe(m.telefone);
    if (m.msgId.empty()) m.msgId = NovoMsgId();
    if (m.recebidoEm.empty()) m.recebidoEm = FormatarDataHora("yyyy-mm-dd hh:nn:ss", Agora());
    Item item{m.id, Elemento(m)};
    auto pos = std::upper_bound(fila_.begin(), fila_.end(), m.id,
                                [](int64_t id, const Item& i) { return id < i.id; });
    fila_.insert(pos, std::move(item));
    mensagens_.push_back(m);
    return m;
}

MensagemFila FakeRelayFila::Texto(const std::string& telefone, const std::string& texto, const std::string& nome) {
    MensagemFila m;
    m.telefone = telefone;
    m.nome = nome;
    m.texto = texto;
    return Enfileirar(std::move(m));
}

MensagemFila FakeRelayFila::Audio(const std::string& telefone, const std::string& nome) {
    MensagemFila m;
    m.telefone = telefone;
    m.nome = nome;
    m.tipo = "audio";
    return Enfileirar(std::move(m));
}

MensagemFila FakeRelayFila::Arquivo(const std::string& telefone, const std::string& tipo, const std::string& legenda,
                                    const std::string& nome) {
    MensagemFila m;
    m.telefone = telefone;
    m.nome = nome;
    m.tipo = tipo;
    m.texto = legenda;
    return Enfileirar(std::move(m));
}

MensagemFila FakeRelayFila::Localizacao(const std::string& telefone, const std::string& texto,
                                        const std::string& nome) {
    MensagemFila m;
    m.telefone = telefone;
    m.nome = nome;
    m.tipo = "localizacao";
    m.texto = texto;
    return Enfileirar(std::move(m));
}

MensagemFila FakeRelayFila::DaLoja(const std::string& telefone, const std::string& texto, const std::string& msgId) {
    MensagemFila m;
    m.telefone = telefone;
    m.texto = texto;
    m.msgId = msgId;
    m.fromMe = true;
    return Enfileirar(std::move(m));
}

int64_t FakeRelayFila::EnfileirarBruto(Json elemento) {
    std::lock_guard<std::mutex> g(m_);
    const int64_t id = proximoId_++;
    fila_.push_back(Item{id, std::move(elemento)});
    return id;
}

void FakeRelayFila::ProximoId(int64_t id) {
    std::lock_guard<std::mutex> g(m_);
    proximoId_ = std::max(proximoId_, id);
}

void FakeRelayFila::Limpar() {
    std::lock_guard<std::mutex> g(m_);
    fila_.clear();
    mensagens_.clear();
}

std::vector<MensagemFila> FakeRelayFila::Mensagens() const {
    std::lock_guard<std::mutex> g(m_);
    return mensagens_;
}

void FakeRelayFila::UsarRelogio(std::function<TDateTime()> relogio) {
    std::lock_guard<std::mutex> g(m_);
    relogio_ = std::move(relogio);
}

void FakeRelayFila::OmitirAgora(bool omitir) {
    std::lock_guard<std::mutex> g(m_);
    omitirAgora_ = omitir;
}

void FakeRelayFila::Forcar(int status, const std::string& corpo, int vezes) {
    std::lock_guard<std::mutex> g(m_);
    if (vezes == 0) return;
    forcados_.push_back(Forcado{status, corpo, vezes});
}

void FakeRelayFila::LimparForcados() {
    std::lock_guard<std::mutex> g(m_);
    forcados_.clear();
}

void FakeRelayFila::LimitarPorResposta(size_t n) {
    std::lock_guard<std::mutex> g(m_);
    limite_ = n;
}

size_t FakeRelayFila::Consultas() const {
    std::lock_guard<std::mutex> g(m_);
    return consultas_;
}

int64_t FakeRelayFila::UltimoDesde() const {
    std::lock_guard<std::mutex> g(m_);
    return ultimoDesde_;
}

}  // namespace zv::teste
