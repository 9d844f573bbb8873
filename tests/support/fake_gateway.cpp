#include "tests/support/fake_gateway.h"

#include <qrencode.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/http.h"

namespace zv::teste {

namespace {

std::string ComBarras(std::string base) {
    if (base.empty() || base.front() != '/') base = "/" + base;
    if (base.back() != '/') base += '/';
    return base;
}

const char* NomeStatus(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

// The gateway's error body: {"status":..,"error":..,"response":{"message":..}}.
RespostaFake Erro(int status, const Json& mensagem) {
    Json j = Json::object();
    j["status"] = status;
    j["error"] = NomeStatus(status);
    j["response"] = Json::object({{"message", mensagem}});
    RespostaFake r;
    r.status = status;
    r.corpo = j.dump();
    return r;
}

RespostaFake Ok(int status, const Json& j) {
    RespostaFake r;
    r.status = status;
    r.corpo = j.dump();
    return r;
}

RespostaFake NaoExiste(const std::string& nome) {
    return Erro(404, Json::array({"The \"" + nome + "\" instance does not exist"}));
}

std::string Jid(const std::string& numero) {
    return numero.find('@') != std::string::npos ? numero : numero + "@s.whatsapp.net";
}

long long AgoraUnix() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool TextoNaoVazio(const Json& j, const char* nome) {
    auto it = j.find(nome);
    return it != j.end() && it->is_string() && !it->get<std::string>().empty();
}

bool EhNumero(const Json& j, const char* nome) {
    auto it = j.find(nome);
    return it != j.end() && it->is_number();
}

// --- PNG writing (stored deflate blocks, so no compression library is needed)

uint32_t Crc32(const std::string& dados) {
    static uint32_t tabela[256] = {};
    static bool pronta = false;
    if (!pronta) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            tabela[n] = c;
        }
        pronta = true;
    }
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : dados) c = tabela[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void Be32(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void Bloco(std::string& png, const std::string& tipo, const std::string& dados) {
    Be32(png, static_cast<uint32_t>(dados.size()));
    std::string corpo = tipo + dados;
    png += corpo;
    Be32(png, Crc32(corpo));
}

std::string Zlib(const std::string& dados) {
    std::string z = "\x78\x01";
    size_t pos = 0;
    do {
        const size_t n = std::min<size_t>(65535, dados.size() - pos);
        const bool ultimo = pos + n == dados.size();
        z += static_cast<char>(ultimo ? 1 : 0);
        z += static_cast<char>(n & 0xFF);
        z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 0xFF);
        z += static_cast<char>((~n >> 8) & 0xFF);
        z.append(dados, pos, n);
        pos += n;
    } while (pos < dados.size());
    uint32_t a = 1, b = 0;
    for (unsigned char c : dados) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    Be32(z, (b << 16) | a);
    return z;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// GatewayFake

GatewayFake::GatewayFake(std::string apiKey) : apiKey_(std::move(apiKey)) {}

void GatewayFake::Montar(ServidorFake& servidor, const std::string& base) {
    std::vector<std::string> nomes;
    {
        std::lock_guard<std::mutex> g(m_);
        servidor_ = &servidor;
        base_ = ComBarras(base);
        registradas_.clear();
        for (const auto& [nome, i] : instancias_) nomes.push_back(nome);
    }
    servidor.Tratar("POST", base_ + "instance/create", [this](const RequisicaoRecebida& req) {
        return Atender(RotaEvolution::CriarInstancia, "", req);
    });
    for (const auto& n : nomes) RegistrarRotas(n);
}

std::string GatewayFake::Url() const {
    std::lock_guard<std::mutex> g(m_);
    return servidor_ ? servidor_->Base() + base_ : std::string();
}

void GatewayFake::RegistrarRotas(const std::string& nome) {
    ServidorFake* s = nullptr;
    std::string base;
    {
        std::lock_guard<std::mutex> g(m_);
        if (!servidor_ || !registradas_.insert(nome).second) return;
        s = servidor_;
        base = base_;
    }
    const struct {
        const char* metodo;
        const char* prefixo;
        RotaEvolution rota;
    } rotas[] = {
        {"POST", "message/sendText/", RotaEvolution::EnviarTexto},
        {"POST", "message/sendLocation/", RotaEvolution::EnviarLocalizacao},
        {"POST", "webhook/set/", RotaEvolution::DefinirWebhook},
        {"GET", "webhook/find/", RotaEvolution::BuscarWebhook},
        {"GET", "instance/connectionState/", RotaEvolution::EstadoConexao},
        {"GET", "instance/connect/", RotaEvolution::Conectar},
        {"PUT", "instance/restart/", RotaEvolution::Reiniciar},
        {"POST", "instance/restart/", RotaEvolution::Reiniciar},  // answered per RegistrarReinicioComo
        {"DELETE", "instance/logout/", RotaEvolution::Desconectar},
    };
    for (const auto& r : rotas) {
        RotaEvolution rota = r.rota;
        s->Tratar(r.metodo, base + r.prefixo + nome,
                  [this, rota, nome](const RequisicaoRecebida& req) { return Atender(rota, nome, req); });
    }
}

void GatewayFake::AdicionarInstancia(const std::string& nome, const std::string& estado) {
    {
        std::lock_guard<std::mutex> g(m_);
        Instancia& i = instancias_[nome];
        i.existe = true;
        i.estado = estado;
    }
    RegistrarRotas(nome);
}

void GatewayFake::DefinirEstado(const std::string& nome, const std::string& estado) {
    {
        std::lock_guard<std::mutex> g(m_);
        Instancia& i = instancias_[nome];
        i.existe = true;
        i.estado = estado;
    }
    RegistrarRotas(nome);
}

void GatewayFake::RemoverInstancia(const std::string& nome) {
    {
        std::lock_guard<std::mutex> g(m_);
        instancias_[nome] = Instancia{};
    }
    RegistrarRotas(nome);
}

bool GatewayFake::Existe(const std::string& nome) const {
    std::lock_guard<std::mutex> g(m_);
    auto it = instancias_.find(nome);
    return it != instancias_.end() && it->second.existe;
}

std::string GatewayFake::Estado(const std::string& nome) const {
    std::lock_guard<std::mutex> g(m_);
    auto it = instancias_.find(nome);
    return it != instancias_.end() && it->second.existe ? it->second.estado : std::string();
}

void GatewayFake::DefinirEstadoAoCriar(const std::string& estado) {
    std::lock_guard<std::mutex> g(m_);
    estadoAoCriar_ = estado;
}

void GatewayFake::DefinirModoQr(ModoQr modo) {
    std::lock_guard<std::mutex> g(m_);
    modoQr_ = modo;
}

Json GatewayFake::Webhook(const std::string& nome) const {
    std::lock_guard<std::mutex> g(m_);
    auto it = instancias_.find(nome);
    return it != instancias_.end() ? it->second.webhook : Json();
}

void GatewayFake::DefinirWebhook(const std::string& nome, const Json& webhook) {
    std::lock_guard<std::mutex> g(m_);
    instancias_[nome].webhook = webhook;
}

void GatewayFake::ApagarWebhook(const std::string& nome) { DefinirWebhook(nome, Json()); }

void GatewayFake::RegistrarReinicioComo(const std::string& metodo, int statusOutro) {
    std::lock_guard<std::mutex> g(m_);
    metodoReinicio_ = metodo;
    statusOutroMetodo_ = statusOutro;
}

void GatewayFake::ResponderEstado(int vezes, const std::string& corpo) {
    Falhar(RotaEvolution::EstadoConexao, vezes, 200, corpo);
}

std::vector<EnvioGateway> GatewayFake::Enviados() const {
    std::lock_guard<std::mutex> g(m_);
    return enviados_;
}

std::vector<EnvioGateway> GatewayFake::EnviadosPara(const std::string& numero) const {
    std::lock_guard<std::mutex> g(m_);
    std::vector<EnvioGateway> v;
    for (const auto& e : enviados_)
        if (e.numero == numero) v.push_back(e);
    return v;
}

void GatewayFake::RecusarNumero(const std::string& numero) {
    std::lock_guard<std::mutex> g(m_);
    recusados_.insert(numero);
}

void GatewayFake::Falhar(RotaEvolution rota, int vezes, int status, const std::string& corpo) {
    std::lock_guard<std::mutex> g(m_);
    Falha& f = falhas_[rota];
    f.vezes = vezes;
    f.status = status;
    f.corpo = corpo;
}

void GatewayFake::Atrasar(RotaEvolution rota, int ms, int vezes) {
    std::lock_guard<std::mutex> g(m_);
    Falha& f = falhas_[rota];
    f.atrasoMs = ms;
    f.atrasoVezes = vezes;
}

void GatewayFake::Normalizar() {
    std::lock_guard<std::mutex> g(m_);
    falhas_.clear();
}

int GatewayFake::Chamadas(RotaEvolution rota) const {
    std::lock_guard<std::mutex> g(m_);
    auto it = chamadas_.find(rota);
    return it == chamadas_.end() ? 0 : it->second;
}

std::string GatewayFake::NovoId() {
    char buf[32];
    std::snprintf(buf, sizeof buf, "3EB0%016llX", proximoId_++);
    return buf;
}

RespostaFake GatewayFake::Atender(RotaEvolution rota, const std::string& nome, const RequisicaoRecebida& req) {
    if (rota == RotaEvolution::Reiniciar) {
        std::lock_guard<std::mutex> g(m_);
        // the router answers before any key is looked at, as a web framework does
        if (req.metodo != metodoReinicio_)
            return Erro(statusOutroMetodo_, Json::array({"Cannot " + req.metodo + " " + req.caminho}));
    }
    if (req.Cabecalho("apikey") != apiKey_ || apiKey_.empty())
        return Erro(401, "Unauthorized");
    int atraso = 0;
    RespostaFake r;
    bool falhou = false;
    {
        std::lock_guard<std::mutex> g(m_);
        ++chamadas_[rota];
        auto it = falhas_.find(rota);
        if (it != falhas_.end()) {
            Falha& f = it->second;
            if (f.atrasoVezes != 0) {
                atraso = f.atrasoMs;
                if (f.atrasoVezes > 0) --f.atrasoVezes;
            }
            if (f.vezes != 0) {
                if (f.vezes > 0) --f.vezes;
                falhou = true;
                if (f.corpo.empty()) {
                    r = Erro(f.status, Json::array({"falha simulada"}));
                } else {
                    r.status = f.status;
                    r.corpo = f.corpo;
                }
            }
        }
    }
    if (!falhou) r = Responder(rota, nome, req);
    r.atrasoMs = atraso;
    const bool envio = rota == RotaEvolution::EnviarTexto || rota == RotaEvolution::EnviarLocalizacao;
    std::function<void(const Json&)> eco;
    if (envio && (r.status == 200 || r.status == 201)) {
        std::lock_guard<std::mutex> g(m_);
        if (eco_) {
            eco = eco_;
            r.atrasoMs = std::max(r.atrasoMs, atrasoEco_);
        }
    }
    if (eco) {
        const Json resposta = Json::parse(r.corpo, nullptr, false);
        const Json pedido = Json::parse(req.corpo, nullptr, false);
        if (resposta.is_object() && pedido.is_object())
            eco(EventoMensagem(nome, pedido.value("number", std::string()), pedido.value("text", std::string()), "",
                               resposta["key"].value("id", std::string()), true));
    }
    return r;
}

void GatewayFake::EcoarEnvios(std::function<void(const Json& evento)> destino, int atrasoMs) {
    std::lock_guard<std::mutex> g(m_);
    eco_ = std::move(destino);
    atrasoEco_ = atrasoMs;
}

RespostaFake GatewayFake::Responder(RotaEvolution rota, const std::string& nomeRota, const RequisicaoRecebida& req) {
    Json corpo;
    const bool temCorpo = !req.corpo.empty();
    if (temCorpo) {
        corpo = Json::parse(req.corpo, nullptr, false);
        if (corpo.is_discarded() || !corpo.is_object()) return Erro(400, Json::array({"invalid JSON body"}));
    }

    if (rota == RotaEvolution::CriarInstancia) {
        if (!temCorpo || !TextoNaoVazio(corpo, "instanceName"))
            return Erro(400, Json::array({"instanceName is required"}));
        const std::string integracao = corpo.value("integration", std::string());
        if (integracao != "WHATSAPP-BAILEYS" && integracao != "WHATSAPP-BUSINESS")
            return Erro(400, Json::array({"Invalid integration"}));
        const std::string nome = corpo["instanceName"].get<std::string>();
        const bool qr = corpo.value("qrcode", false);
        Json resposta;
        {
            std::lock_guard<std::mutex> g(m_);
            Instancia& i = instancias_[nome];
            if (i.existe) return Erro(403, Json::array({"This name \"" + nome + "\" is already in use."}));
            i = Instancia{};
            i.existe = true;
            i.estado = estadoAoCriar_;
            resposta = {{"instance",
                         {{"instanceName", nome},
                          {"instanceId", "00000000-0000-4000-8000-" + NovoId().substr(4, 12)},
                          {"integration", integracao},
                          {"status", i.estado}}},
                        {"hash", "hash-" + nome},
                        {"webhook", Json::object()}};
            if (qr) {
                ++i.qrs;
                resposta["qrcode"] = {{"pairingCode", nullptr},
                                      {"code", "2@fake," + nome},
                                      {"base64", "data:image/png;base64," + Base64(PngQr())},
                                      {"count", i.qrs}};
            }
        }
        RegistrarRotas(nome);
        return Ok(201, resposta);
    }

    std::lock_guard<std::mutex> g(m_);
    Instancia& inst = instancias_[nomeRota];
    if (!inst.existe) return NaoExiste(nomeRota);

    switch (rota) {
        case RotaEvolution::EnviarTexto:
        case RotaEvolution::EnviarLocalizacao: {
            const bool texto = rota == RotaEvolution::EnviarTexto;
            if (!temCorpo || !TextoNaoVazio(corpo, "number")) return Erro(400, Json::array({"number is required"}));
            if (texto && !TextoNaoVazio(corpo, "text")) return Erro(400, Json::array({"text is required"}));
            if (!texto && (!EhNumero(corpo, "latitude") || !EhNumero(corpo, "longitude")))
                return Erro(400, Json::array({"latitude and longitude must be numbers"}));
            const std::string numero = corpo["number"].get<std::string>();
            if (recusados_.count(numero))
                return Erro(400, Json::array({{{"jid", Jid(numero)}, {"exists", false}, {"number", numero}}}));
            if (inst.estado != "open") return Erro(500, Json::array({"Connection Closed"}));
            EnvioGateway e;
            e.instancia = nomeRota;
            e.numero = numero;
            e.id = NovoId();
            e.aceitoEm = std::chrono::steady_clock::now();
            Json mensagem;
            if (texto) {
                e.tipo = "texto";
                e.texto = corpo["text"].get<std::string>();
                mensagem = {{"conversation", e.texto}};
            } else {
                e.tipo = "localizacao";
                e.nome = corpo.value("name", std::string());
                e.endereco = corpo.value("address", std::string());
                e.latitude = corpo["latitude"].get<double>();
                e.longitude = corpo["longitude"].get<double>();
                mensagem = {{"locationMessage",
                             {{"degreesLatitude", e.latitude},
                              {"degreesLongitude", e.longitude},
                              {"name", e.nome},
                              {"address", e.endereco}}}};
            }
            enviados_.push_back(e);
            return Ok(201, {{"key", {{"remoteJid", Jid(numero)}, {"fromMe", true}, {"id", e.id}}},
                            {"pushName", ""},
                            {"status", "PENDING"},
                            {"message", mensagem},
                            {"messageType", texto ? "conversation" : "locationMessage"},
                            {"messageTimestamp", AgoraUnix()}});
        }
        case RotaEvolution::DefinirWebhook: {
            static const std::set<std::string> kEventos = {
                "APPLICATION_STARTUP", "QRCODE_UPDATED",  "MESSAGES_SET",      "MESSAGES_UPSERT",
                "MESSAGES_UPDATE",     "MESSAGES_DELETE", "SEND_MESSAGE",      "CONTACTS_UPSERT",
                "CONNECTION_UPDATE",   "CHATS_UPSERT",    "PRESENCE_UPDATE",   "GROUPS_UPSERT"};
            const Json* w = temCorpo && corpo.contains("webhook") && corpo["webhook"].is_object() ? &corpo["webhook"]
                                                                                                : nullptr;
            if (!w || !TextoNaoVazio(*w, "url")) return Erro(400, Json::array({"webhook.url is required"}));
            Json eventos = w->value("events", Json::array());
            if (!eventos.is_array()) return Erro(400, Json::array({"webhook.events must be an array"}));
            for (const auto& ev : eventos)
                if (!ev.is_string() || !kEventos.count(ev.get<std::string>()))
                    return Erro(400, Json::array({"invalid event " + ev.dump()}));
            inst.webhook = {{"id", "wh-" + nomeRota},
                            {"url", (*w)["url"]},
                            {"headers", w->value("headers", Json::object())},
                            {"enabled", w->value("enabled", true)},
                            {"events", eventos},
                            {"webhookByEvents", w->value("byEvents", false)},
                            {"webhookBase64", w->value("base64", false)}};
            return Ok(201, inst.webhook);
        }
        case RotaEvolution::BuscarWebhook: {
            RespostaFake r;
            r.corpo = inst.webhook.dump();  // "null" when never set
            return r;
        }
        case RotaEvolution::EstadoConexao:
            return Ok(200, {{"instance", {{"instanceName", nomeRota}, {"state", inst.estado}}}});
        case RotaEvolution::Conectar: {
            if (inst.estado == "open")
                return Ok(200, {{"instance", {{"instanceName", nomeRota}, {"state", "open"}}}});
            inst.estado = "connecting";
            ++inst.qrs;
            // "code" is the code's own text, and "base64" its picture, as the gateway gives them.
            const std::string codigo = "2@fake," + nomeRota + "," + std::to_string(inst.qrs);
            Json j = {{"pairingCode", nullptr}, {"code", codigo}, {"count", inst.qrs}};
            std::string b64;
            switch (modoQr_) {
                case ModoQr::Normal:
                    b64 = Base64(PngQrDe(codigo));
                    break;
                case ModoQr::ComQuebras: {
                    const std::string limpo = Base64(PngQrDe(codigo));
                    for (size_t i = 0; i < limpo.size(); i += 76) b64 += limpo.substr(i, 76) + "\r\n";
                    break;
                }
                case ModoQr::Invalido:
                    b64 = Base64("isto não é uma imagem");
                    break;
                case ModoQr::SemCodigo:
                    j.erase("code");
                    break;
            }
            if (!b64.empty()) j["base64"] = "data:image/png;base64," + b64;
            return Ok(200, j);
        }
        case RotaEvolution::Reiniciar:
            return Ok(200, {{"instance", {{"instanceName", nomeRota}, {"state", inst.estado}}}});
        case RotaEvolution::Desconectar:
            if (inst.estado != "open")
                return Erro(400, Json::array({"The \"" + nomeRota + "\" instance is not connected"}));
            inst.estado = "close";
            return Ok(200, {{"status", "SUCCESS"}, {"error", false}, {"response", {{"message", "Instance logged out"}}}});
        case RotaEvolution::CriarInstancia:
            break;
    }
    return Erro(500, Json::array({"rota desconhecida"}));
}

void GatewayFake::DefinirCaArquivo(const std::string& caArquivo) {
    std::lock_guard<std::mutex> g(m_);
    caArquivo_ = caArquivo;
}

Json GatewayFake::EventoMensagem(const std::string& instancia, const std::string& numero, const std::string& texto,
                                 const std::string& nome, const std::string& id, bool doProprio) {
    return {{"event", "messages.upsert"},
            {"instance", instancia},
            {"data",
             {{"key", {{"remoteJid", Jid(numero)}, {"fromMe", doProprio}, {"id", id}}},
              {"pushName", nome},
              {"message", {{"conversation", texto}}},
              {"messageType", "conversation"},
              {"messageTimestamp", AgoraUnix()}}},
            {"sender", Jid(numero)}};
}

int GatewayFake::EntregarMensagem(const std::string& instancia, const std::string& numero, const std::string& texto,
                                  const std::string& nome) {
    std::string url, ca, id;
    Cabecalhos cab;
    {
        std::lock_guard<std::mutex> g(m_);
        auto it = instancias_.find(instancia);
        if (it == instancias_.end() || !it->second.existe || !it->second.webhook.is_object()) return -1;
        const Json& w = it->second.webhook;
        if (!w.value("enabled", true)) return -1;
        url = w.value("url", std::string());
        if (const auto h = w.find("headers"); h != w.end() && h->is_object())
            for (auto c = h->begin(); c != h->end(); ++c)
                if (c->is_string()) cab.emplace_back(c.key(), c->get<std::string>());
        ca = caArquivo_;
        id = NovoId();
    }
    // This fake only ever talks to this machine.
    const bool local = url.rfind("http://127.0.0.1:", 0) == 0 || url.rfind("https://127.0.0.1:", 0) == 0 ||
                       url.rfind("http://localhost:", 0) == 0 || url.rfind("https://localhost:", 0) == 0;
    if (!local) return -1;
    OpcoesHttp o;
    o.conexaoMs = 5000;
    o.respostaMs = 10000;
    o.caArquivo = ca;
    ClienteHttp http(o);
    return http.PostJson(url, EventoMensagem(instancia, numero, texto, nome, id, false).dump(), cab).status;
}

std::string GatewayFake::Base64(const std::string& bytes) {
    static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        s += kB64[v >> 18];
        s += kB64[(v >> 12) & 63];
        s += kB64[(v >> 6) & 63];
        s += kB64[v & 63];
    }
    if (i + 1 == bytes.size()) {
        const uint32_t v = uint8_t(bytes[i]) << 16;
        s += kB64[v >> 18];
        s += kB64[(v >> 12) & 63];
        s += "==";
    } else if (i + 2 == bytes.size()) {
        const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
        s += kB64[v >> 18];
        s += kB64[(v >> 12) & 63];
        s += kB64[(v >> 6) & 63];
        s += '=';
    }
    return s;
}

std::string GatewayFake::PngQr() {
    // 25 x 25 modules with the three finder squares, a 4-module margin, 4 pixels per module.
    constexpr int kModulos = 25, kMargem = 4, kEscala = 4;
    constexpr int kLado = (kModulos + 2 * kMargem) * kEscala;
    auto escuro = [](int x, int y) {
        auto finder = [](int fx, int fy) {
            const int d = std::max(std::abs(fx - 3), std::abs(fy - 3));
            return d == 3 || d <= 1;
        };
        if (x < 7 && y < 7) return finder(x, y);
        if (x >= kModulos - 7 && y < 7) return finder(x - (kModulos - 7), y);
        if (x < 7 && y >= kModulos - 7) return finder(x, y - (kModulos - 7));
        if ((x < 8 && y < 8) || (x >= kModulos - 8 && y < 8) || (x < 8 && y >= kModulos - 8)) return false;
        uint32_t h = static_cast<uint32_t>(x * 31 + y) * 0x9E3779B1u;
        h ^= h >> 15;
        h *= 0x85EBCA77u;
        h ^= h >> 13;
        return (h & 1) != 0;
    };
    std::string linhas;
    for (int py = 0; py < kLado; ++py) {
        linhas += '\0';  // filter: none
        for (int px = 0; px < kLado; ++px) {
            const int mx = px / kEscala - kMargem, my = py / kEscala - kMargem;
            const bool dentro = mx >= 0 && my >= 0 && mx < kModulos && my < kModulos;
            linhas += static_cast<char>(dentro && escuro(mx, my) ? 0x00 : 0xFF);
        }
    }
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    Be32(ihdr, kLado);
    Be32(ihdr, kLado);
    ihdr += '\x08';  // bit depth
    ihdr += '\x00';  // grey
    ihdr += std::string(3, '\0');  // compression, filter, interlace
    Bloco(png, "IHDR", ihdr);
    Bloco(png, "IDAT", Zlib(linhas));
    Bloco(png, "IEND", "");
    return png;
}

std::string GatewayFake::PngQrDe(const std::string& texto) {
    QRcode* qr = QRcode_encodeString(texto.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!qr) return PngQr();
    constexpr int kMargem = 4, kEscala = 4;
    const int modulos = qr->width;
    const int lado = (modulos + 2 * kMargem) * kEscala;
    std::string linhas;
    for (int py = 0; py < lado; ++py) {
        linhas += '\0';  // filter: none
        for (int px = 0; px < lado; ++px) {
            const int mx = px / kEscala - kMargem, my = py / kEscala - kMargem;
            const bool dentro = mx >= 0 && my >= 0 && mx < modulos && my < modulos;
            linhas += static_cast<char>(dentro && (qr->data[my * modulos + mx] & 1) ? 0x00 : 0xFF);
        }
    }
    QRcode_free(qr);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    Be32(ihdr, static_cast<uint32_t>(lado));
    Be32(ihdr, static_cast<uint32_t>(lado));
    ihdr += '\x08';  // bit depth
    ihdr += '\x00';  // grey
    ihdr += std::string(3, '\0');  // compression, filter, interlace
    Bloco(png, "IHDR", ihdr);
    Bloco(png, "IDAT", Zlib(linhas));
    Bloco(png, "IEND", "");
    return png;
}

// ---------------------------------------------------------------------------------------------
// RelayWhatsFake

RelayWhatsFake::RelayWhatsFake(std::string cnpj, std::string token) : cnpj_(std::move(cnpj)), token_(std::move(token)) {}

void RelayWhatsFake::Montar(ServidorFake& servidor, const std::string& base) {
    {
        std::lock_guard<std::mutex> g(m_);
        servidor_ = &servidor;
        base_ = ComBarras(base);
    }
    servidor.Tratar("POST", base_ + "webhook.php", [this](const RequisicaoRecebida& req) { return Webhook(req); });
    servidor.Tratar("POST", base_ + "simulador.php", [this](const RequisicaoRecebida& req) { return Simulador(req); });
}

std::string RelayWhatsFake::Url() const {
    std::lock_guard<std::mutex> g(m_);
    return servidor_ ? servidor_->Base() + base_ : std::string();
}

bool RelayWhatsFake::TokenCerto(const RequisicaoRecebida& req, bool exigir) const {
    const bool temCabecalho = req.TemCabecalho("X-Drav-Token");
    const std::string t = req.Parametro("t");
    if (temCabecalho && req.Cabecalho("X-Drav-Token") != token_) return false;
    if (!t.empty() && t != token_) return false;
    if (exigir && !temCabecalho && t.empty()) return false;
    return true;
}

RespostaFake RelayWhatsFake::Webhook(const RequisicaoRecebida& req) {
    RespostaFake r;
    if (req.Parametro("cnpj") != cnpj_) {
        r.status = 404;
        r.corpo = R"({"erro":"loja desconhecida"})";
        return r;
    }
    if (!TokenCerto(req, true)) {
        r.status = 401;
        r.corpo = R"({"erro":"token invalido"})";
        return r;
    }
    Json evento = Json::parse(req.corpo, nullptr, false);
    if (evento.is_discarded()) {
        r.status = 400;
        r.corpo = R"({"erro":"corpo invalido"})";
        return r;
    }
    std::function<void(const std::string&, const Json&)> f;
    {
        std::lock_guard<std::mutex> g(m_);
        eventos_.push_back(evento);
        f = aoReceber_;
    }
    if (f) f(cnpj_, evento);
    r.corpo = R"({"ok":true})";
    return r;
}

RespostaFake RelayWhatsFake::Simulador(const RequisicaoRecebida& req) {
    RespostaFake r;
    bool exigir;
    {
        std::lock_guard<std::mutex> g(m_);
        exigir = exigirToken_;
        r.atrasoMs = atrasoMs_;
    }
    if (!TokenCerto(req, exigir)) {
        r.status = 401;
        r.corpo = R"({"erro":"token invalido"})";
        return r;
    }
    if (req.Parametro("acao") != "resposta") {
        r.status = 400;
        r.corpo = R"({"erro":"acao desconhecida"})";
        return r;
    }
    Json corpo = Json::parse(req.corpo, nullptr, false);
    if (corpo.is_discarded() || !corpo.is_object() || !TextoNaoVazio(corpo, "number") || !corpo.contains("text") ||
        !corpo["text"].is_string()) {
        r.status = 400;
        r.corpo = R"({"erro":"number e text sao obrigatorios"})";
        return r;
    }
    std::lock_guard<std::mutex> g(m_);
    if (falhas_ != 0) {
        if (falhas_ > 0) --falhas_;
        r.status = statusFalha_;
        r.corpo = R"({"erro":"falha simulada"})";
        return r;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "SIM%013lld", proximoId_++);
    RespostaSimulador s{corpo["number"].get<std::string>(), corpo["text"].get<std::string>(), buf};
    respostas_.push_back(s);
    r.corpo = Json({{"ok", true}, {"key", {{"id", s.id}}}}).dump();
    return r;
}

std::vector<Json> RelayWhatsFake::Eventos() const {
    std::lock_guard<std::mutex> g(m_);
    return eventos_;
}

void RelayWhatsFake::AoReceberEvento(std::function<void(const std::string&, const Json&)> f) {
    std::lock_guard<std::mutex> g(m_);
    aoReceber_ = std::move(f);
}

std::vector<RespostaSimulador> RelayWhatsFake::Respostas() const {
    std::lock_guard<std::mutex> g(m_);
    return respostas_;
}

std::vector<RespostaSimulador> RelayWhatsFake::RespostasPara(const std::string& numero) const {
    std::lock_guard<std::mutex> g(m_);
    std::vector<RespostaSimulador> v;
    for (const auto& r : respostas_)
        if (r.numero == numero) v.push_back(r);
    return v;
}

void RelayWhatsFake::ExigirTokenNoSimulador(bool exigir) {
    std::lock_guard<std::mutex> g(m_);
    exigirToken_ = exigir;
}

void RelayWhatsFake::FalharSimulador(int vezes, int status) {
    std::lock_guard<std::mutex> g(m_);
    falhas_ = vezes;
    statusFalha_ = status;
}

void RelayWhatsFake::AtrasarSimulador(int ms) {
    std::lock_guard<std::mutex> g(m_);
    atrasoMs_ = ms;
}

}  // namespace zv::teste
