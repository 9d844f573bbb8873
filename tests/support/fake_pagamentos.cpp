#include "tests/support/fake_pagamentos.h"

#include <regex>

#include "tests/support/fake_gateway.h"

namespace zv::teste {

namespace {

using Trava = std::lock_guard<std::recursive_mutex>;

const std::regex kDataIso(R"(\d{4}-\d{2}-\d{2})");
const std::regex kDataHoraIso(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}([+-]\d{2}:\d{2}|Z))");
const std::regex kValorPix(R"(\d+\.\d{2})");

std::string Depois(const std::string& caminho, const std::string& prefixo) {
    return caminho.rfind(prefixo, 0) == 0 ? caminho.substr(prefixo.size()) : std::string();
}

}  // namespace

// ---------------------------------------------------------------- common part

ProvedorFake::ProvedorFake(OpcoesServidorFake opcoes) : servidor_(std::make_unique<ServidorFake>(opcoes)) {
    servidor_->TratarOutros([this](const RequisicaoRecebida& q) { return Atender(q); });
}

ProvedorFake::~ProvedorFake() { Parar(); }

void ProvedorFake::Parar() { servidor_.reset(); }

void ProvedorFake::Forcar(const std::string& rota, RespostaFake resposta, int vezes) {
    Trava t(m_);
    Forcado& f = forcados_[rota];
    f.resposta = std::move(resposta);
    f.vezes = vezes;
}

void ProvedorFake::Falhar(const std::string& rota, int status, const std::string& corpo, int vezes) {
    RespostaFake r;
    r.status = status;
    r.corpo = corpo;
    Forcar(rota, r, vezes);
}

void ProvedorFake::Atrasar(const std::string& rota, int ms, int vezes) {
    Trava t(m_);
    forcados_[rota].atrasoMs = ms;
    forcados_[rota].atrasoVezes = vezes;
}

void ProvedorFake::Normalizar() {
    Trava t(m_);
    forcados_.clear();
}

int ProvedorFake::Chamadas(const std::string& rota) const {
    Trava t(m_);
    auto it = chamadas_.find(rota);
    return it == chamadas_.end() ? 0 : it->second;
}

std::vector<std::string> ProvedorFake::Problemas() const {
    Trava t(m_);
    return problemas_;
}

RespostaFake ProvedorFake::Atender(const RequisicaoRecebida& q) {
    Trava t(m_);
    const std::string rota = Rota(q);
    if (rota.empty()) {
        problemas_.push_back("rota desconhecida: " + q.metodo + " " + q.caminho);
        return Erro(404, "rota desconhecida");
    }
    ++chamadas_[rota];
    int atraso = 0;
    auto it = forcados_.find(rota);
    if (it != forcados_.end()) {
        Forcado& f = it->second;
        if (f.vezes != 0) {
            if (f.vezes > 0) --f.vezes;
            return f.resposta;
        }
        if (f.atrasoVezes != 0) {
            if (f.atrasoVezes > 0) --f.atrasoVezes;
            atraso = f.atrasoMs;
        }
    }
    RespostaFake r = Responder(rota, q);
    r.atrasoMs = atraso;
    return r;
}

bool ProvedorFake::Conferir(bool certo, const std::string& problema) {
    if (!certo) {
        Trava t(m_);
        problemas_.push_back(problema);
    }
    return certo;
}

bool ProvedorFake::ConferirCabecalhos(const RequisicaoRecebida& q, const std::string& autorizacao) {
    bool ok = Conferir(q.Cabecalho("Content-Type") == "application/json",
                       q.metodo + " " + q.caminho + ": Content-Type \"" + q.Cabecalho("Content-Type") + "\"");
    // The expected value is never written to the problem line: it may be a secret.
    ok = Conferir(q.Cabecalho("Authorization") == autorizacao, q.metodo + " " + q.caminho + ": Authorization errado") && ok;
    return ok;
}

bool ProvedorFake::ConferirMembros(const Json& j, const std::vector<std::string>& membros, const std::string& onde) {
    std::vector<std::string> achados;
    if (j.is_object())
        for (auto it = j.begin(); it != j.end(); ++it) achados.push_back(it.key());
    std::string lista;
    for (const auto& a : achados) lista += a + " ";
    return Conferir(j.is_object() && achados == membros, onde + ": membros " + lista);
}

bool ProvedorFake::ConferirCorpo(const RequisicaoRecebida& q, const std::vector<std::string>& membros, Json& corpo) {
    if (!Conferir(TentarLerJson(q.corpo, corpo) && corpo.is_object(), q.caminho + ": corpo não é objeto JSON"))
        return false;
    bool ascii = true;
    for (unsigned char c : q.corpo) ascii = ascii && c >= 32 && c < 127;
    bool ok = Conferir(ascii, q.caminho + ": corpo com caracteres fora do ASCII");
    ok = Conferir(q.corpo.find(": ") == std::string::npos && q.corpo.find(", ") == std::string::npos &&
                      q.corpo.find('\n') == std::string::npos,
                  q.caminho + ": corpo não compacto") && ok;
    return ConferirMembros(corpo, membros, q.caminho) && ok;
}

RespostaFake ProvedorFake::Json200(const Json& j, int status) {
    RespostaFake r;
    r.status = status;
    r.corpo = j.dump();
    return r;
}

RespostaFake ProvedorFake::Erro(int status, const std::string& mensagem) {
    return Json200(Json{{"erro", mensagem}}, status);
}

std::string ProvedorFake::Basic(const std::string& id, const std::string& segredo) const {
    return "Basic " + GatewayFake::Base64(id + ":" + segredo);
}

std::string ProvedorFake::NovoToken(const std::string& prefixo) {
    std::string t = prefixo + std::to_string(proximoToken_++);
    tokens_.insert(t);
    return t;
}

bool ProvedorFake::TokenEmitido(const std::string& autorizacao) const {
    return autorizacao.rfind("Bearer ", 0) == 0 && tokens_.count(autorizacao.substr(7)) > 0;
}

// ---------------------------------------------------------------- Efí Pix

EfiPixFake::EfiPixFake(std::string clientId, std::string clientSecret, std::string chave)
    : ProvedorFake(OpcoesServidorFake{.tls = true, .exigirCertificadoCliente = true}),
      id_(std::move(clientId)), segredo_(std::move(clientSecret)), chave_(std::move(chave)) {}

EfiPixFake::~EfiPixFake() { Parar(); }

std::string EfiPixFake::CriarCertificadoCliente(const std::string& senha, const std::string& nome, bool legado) {
    return servidor_->CriarCertificadoCliente(senha, nome, legado);
}

void EfiPixFake::DefinirNaoEncontrada(NaoEncontrada modo) {
    Trava t(m_);
    naoEncontrada_ = modo;
}

std::optional<Json> EfiPixFake::Cobranca(const std::string& txid) const {
    Trava t(m_);
    auto it = cobrancas_.find(txid);
    if (it == cobrancas_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> EfiPixFake::Txids() const {
    Trava t(m_);
    std::vector<std::string> r;
    for (const auto& [txid, c] : cobrancas_) r.push_back(txid);
    return r;
}

void EfiPixFake::Pagar(const std::string& txid, const std::string& valor) {
    Trava t(m_);
    auto it = cobrancas_.find(txid);
    if (it == cobrancas_.end() || !it->second.is_object()) return;
    Json& c = it->second;
    c["status"] = "CONCLUIDA";
    c["pix"] = Json::array({Json{{"endToEndId", "E0000000020250201" + txid.substr(0, 8)},
                                 {"txid", txid},
                                 {"valor", valor.empty() ? JsonTexto(c.value("valor", Json::object()), "original") : valor},
                                 {"horario", "2025-02-01T18:45:00.000Z"}}});
}

void EfiPixFake::DefinirStatus(const std::string& txid, const std::string& status) {
    Trava t(m_);
    cobrancas_[txid]["status"] = status;
}

void EfiPixFake::DefinirCobranca(const std::string& txid, const Json& cobranca) {
    Trava t(m_);
    cobrancas_[txid] = cobranca;
}

std::string EfiPixFake::Rota(const RequisicaoRecebida& q) const {
    if (q.metodo == "POST" && q.caminho == "/oauth/token") return "token";
    if (q.caminho.rfind("/v2/cob/", 0) == 0 && q.metodo == "PUT") return "criar";
    if (q.caminho.rfind("/v2/cob/", 0) == 0 && q.metodo == "GET") return "consultar";
    return {};
}

RespostaFake EfiPixFake::Responder(const std::string& rota, const RequisicaoRecebida& q) {
    if (rota == "token") {
        if (!ConferirCabecalhos(q, Basic(id_, segredo_))) return Erro(401, "invalid_client");
        if (!Conferir(q.corpo == "{\"grant_type\":\"client_credentials\"}", "token: corpo " + q.corpo))
            return Erro(400, "invalid_request");
        return Json200({{"access_token", NovoToken("pix-")}, {"token_type", "Bearer"}, {"expires_in", 3600},
                        {"scope", "cob.read cob.write"}});
    }
    if (!ConferirCabecalhos(q, q.Cabecalho("Authorization")) ||
        !Conferir(TokenEmitido(q.Cabecalho("Authorization")), rota + ": token não emitido"))
        return Erro(401, "token invalido");
    const std::string txid = Depois(q.caminho, "/v2/cob/");
    if (!Conferir(std::regex_match(txid, std::regex("[a-zA-Z0-9]{26,35}")), rota + ": txid " + txid))
        return Erro(400, "txid invalido");
    if (rota == "consultar") {
        Conferir(q.corpo.empty() && q.consulta.empty(), "consultar: corpo ou consulta");
        auto it = cobrancas_.find(txid);
        if (it != cobrancas_.end()) return Json200(it->second);
        if (naoEncontrada_ == NaoEncontrada::Http404) return Erro(404, "nao encontrada");
        return Json200({{"nome", "cobranca_nao_encontrada"},
                        {"mensagem", "Nenhuma cobrança encontrada para o txid informado"}},
                       400);
    }
    Json corpo;
    bool ok = ConferirCorpo(q, {"calendario", "valor", "chave"}, corpo);
    ok = ok && ConferirMembros(corpo["calendario"], {"expiracao"}, "calendario") &&
         Conferir(corpo["calendario"]["expiracao"].is_number_integer() && corpo["calendario"]["expiracao"].get<int64_t>() > 0,
                  "expiracao não é número inteiro positivo");
    ok = ok && ConferirMembros(corpo["valor"], {"original"}, "valor") &&
         Conferir(corpo["valor"]["original"].is_string() &&
                      std::regex_match(corpo["valor"]["original"].get<std::string>(), kValorPix),
                  "original não é texto 0.00");
    ok = ok && Conferir(corpo["chave"] == chave_, "chave errada");
    if (!ok) return Erro(400, "corpo invalido");
    Json c = Json::object();
    c["calendario"] = {{"criacao", "2025-02-01T18:00:00.000Z"}, {"expiracao", corpo["calendario"]["expiracao"]}};
    c["txid"] = txid;
    c["revisao"] = cobrancas_.count(txid) ? cobrancas_[txid].value("revisao", 0) + 1 : 0;
    c["loc"] = {{"id", 7}, {"location", "pix-h.fake/v2/" + txid}};
    c["location"] = "pix-h.fake/v2/" + txid;
    c["status"] = "ATIVA";
    c["valor"] = corpo["valor"];
    c["chave"] = chave_;
    c["pixCopiaECola"] = "00020101021226830014BR.GOV.BCB.PIX2561pix-h.fake/v2/" + txid + "5204000053039865802BR6304ABCD";
    cobrancas_[txid] = c;
    return Json200(c, 201);
}

// ---------------------------------------------------------------- Efí charges

EfiCobrancasFake::EfiCobrancasFake(std::string clientId, std::string clientSecret)
    : ProvedorFake(OpcoesServidorFake{.tls = true}), id_(std::move(clientId)), segredo_(std::move(clientSecret)) {}

EfiCobrancasFake::~EfiCobrancasFake() { Parar(); }

int64_t EfiCobrancasFake::IdDe(const std::string& referencia) const {
    Trava t(m_);
    for (const auto& [id, c] : cobrancas_)
        if (c.referencia == referencia) return id;
    return 0;
}

void EfiCobrancasFake::Pagar(const std::string& referencia) {
    Trava t(m_);
    for (auto& [id, c] : cobrancas_)
        if (c.referencia == referencia) c.status = "paid";
}

std::string EfiCobrancasFake::Rota(const RequisicaoRecebida& q) const {
    if (q.metodo == "POST" && q.caminho == "/v1/authorize") return "token";
    if (q.metodo == "POST" && q.caminho == "/v1/charge/one-step/link") return "criar";
    if (q.metodo == "GET" && q.caminho.rfind("/v1/charge/", 0) == 0) return "consultar";
    return {};
}

RespostaFake EfiCobrancasFake::Responder(const std::string& rota, const RequisicaoRecebida& q) {
    if (rota == "token") {
        if (!ConferirCabecalhos(q, Basic(id_, segredo_))) return Erro(401, "invalid_client");
        if (!Conferir(q.corpo == "{\"grant_type\":\"client_credentials\"}", "token: corpo " + q.corpo))
            return Erro(400, "invalid_request");
        return Json200({{"access_token", NovoToken("cob-")}, {"token_type", "Bearer"}, {"expires_in", 600}});
    }
    if (!ConferirCabecalhos(q, q.Cabecalho("Authorization")) ||
        !Conferir(TokenEmitido(q.Cabecalho("Authorization")), rota + ": token não emitido"))
        return Erro(401, "token invalido");
    if (rota == "consultar") {
        Conferir(q.corpo.empty() && q.consulta.empty(), "consultar: corpo ou consulta");
        const std::string texto = Depois(q.caminho, "/v1/charge/");
        if (!Conferir(std::regex_match(texto, std::regex("[1-9][0-9]*")), "consultar: id " + texto))
            return Erro(400, "id invalido");
        auto it = cobrancas_.find(std::stoll(texto));
        if (it == cobrancas_.end()) return Erro(404, "cobranca inexistente");
        const Cobranca& c = it->second;
        return Json200({{"code", 200},
                        {"data",
                         {{"charge_id", it->first},
                          {"total", c.total},
                          {"status", c.status},
                          {"custom_id", c.referencia},
                          {"created_at", "2025-02-01 18:00:00"},
                          {"metadata", {{"custom_id", c.referencia}}},
                          {"payment", c.status == "paid" ? Json{{"method", "credit_card"}} : Json()}}}});
    }
    Json corpo;
    bool ok = ConferirCorpo(q, {"items", "metadata", "settings"}, corpo);
    const std::string ref = ok ? corpo["metadata"].value("custom_id", "") : "";
    ok = ok && Conferir(corpo["items"].is_array() && corpo["items"].size() == 1, "items não tem um item") &&
         ConferirMembros(corpo["items"][0], {"name", "value", "amount"}, "items[0]") &&
         Conferir(corpo["items"][0]["name"] == "Pedido " + ref, "name errado") &&
         Conferir(corpo["items"][0]["value"].is_number_integer() && corpo["items"][0]["value"].get<int64_t>() > 0,
                  "value não é inteiro positivo") &&
         Conferir(corpo["items"][0]["amount"] == 1 && corpo["items"][0]["amount"].is_number_integer(), "amount") &&
         ConferirMembros(corpo["metadata"], {"custom_id"}, "metadata") && Conferir(!ref.empty(), "custom_id vazio") &&
         ConferirMembros(corpo["settings"], {"payment_method", "expire_at"}, "settings") &&
         Conferir(corpo["settings"]["payment_method"] == "credit_card", "payment_method") &&
         Conferir(corpo["settings"]["expire_at"].is_string() &&
                      std::regex_match(corpo["settings"]["expire_at"].get<std::string>(), kDataIso),
                  "expire_at");
    if (!ok) return Erro(400, "corpo invalido");
    const int64_t id = proximo_++;
    Cobranca& c = cobrancas_[id];
    c.referencia = ref;
    c.total = corpo["items"][0]["value"].get<int64_t>();
    c.expira = corpo["settings"]["expire_at"].get<std::string>();
    return Json200({{"code", 200},
                    {"data",
                     {{"charge_id", id},
                      {"status", "link"},
                      {"total", c.total},
                      {"custom_id", ref},
                      {"payment_url", servidor_->Base() + "/pagar/" + std::to_string(id)},
                      {"payment_method", "credit_card"},
                      {"expire_at", c.expira}}}});
}

// ---------------------------------------------------------------- PagBank

PagBankFake::PagBankFake(std::string token) : ProvedorFake(OpcoesServidorFake{.tls = true}), token_(std::move(token)) {}

PagBankFake::~PagBankFake() { Parar(); }

std::string PagBankFake::IdDe(const std::string& referencia) const {
    Trava t(m_);
    for (const auto& [id, c] : checkouts_)
        if (c.referencia == referencia) return id;
    return {};
}

void PagBankFake::Pagar(const std::string& referencia, const std::string& status, const std::string& tipo,
                        int64_t reembolsado) {
    Trava t(m_);
    for (auto& [id, c] : checkouts_) {
        if (c.referencia != referencia) continue;
        const std::string n = std::to_string(c.pedidos.size() + 1);
        Json cobranca = {{"id", "CHAR_" + n},
                         {"status", status},
                         {"amount",
                          {{"value", c.valor},
                           {"currency", "BRL"},
                           {"summary", {{"total", c.valor}, {"paid", status == "PAID" ? c.valor : 0}, {"refunded", reembolsado}}}}},
                         {"payment_method", {{"type", tipo}}}};
        c.pedidos.push_back({{"id", "ORDE_" + n}, {"reference_id", referencia}, {"charges", Json::array({cobranca})}});
    }
}

std::string PagBankFake::Rota(const RequisicaoRecebida& q) const {
    if (q.metodo == "POST" && q.caminho == "/checkouts") return "criar";
    if (q.metodo == "GET" && q.caminho.rfind("/checkouts/", 0) == 0) return "consultar";
    return {};
}

RespostaFake PagBankFake::Responder(const std::string& rota, const RequisicaoRecebida& q) {
    if (!ConferirCabecalhos(q, "Bearer " + token_)) return Erro(401, "UNAUTHORIZED");
    if (rota == "consultar") {
        Conferir(q.corpo.empty(), "consultar: corpo");
        Conferir(q.consulta == "offset=0&limit=100", "consultar: consulta " + q.consulta);
        auto it = checkouts_.find(Depois(q.caminho, "/checkouts/"));
        if (it == checkouts_.end()) return Erro(404, "NOT_FOUND");
        const Checkout& c = it->second;
        return Json200({{"id", c.id}, {"reference_id", c.referencia}, {"status", "ACTIVE"}, {"orders", c.pedidos}});
    }
    Json corpo;
    bool ok = ConferirCorpo(q, {"items", "reference_id", "expiration_date", "payment_methods"}, corpo);
    const std::string ref = ok && corpo["reference_id"].is_string() ? corpo["reference_id"].get<std::string>() : "";
    ok = ok && Conferir(!ref.empty(), "reference_id vazio") &&
         Conferir(corpo["items"].is_array() && corpo["items"].size() == 1, "items não tem um item") &&
         ConferirMembros(corpo["items"][0], {"name", "quantity", "unit_amount"}, "items[0]") &&
         Conferir(corpo["items"][0]["name"] == "Pedido " + ref, "name errado") &&
         Conferir(corpo["items"][0]["quantity"] == 1 && corpo["items"][0]["quantity"].is_number_integer(), "quantity") &&
         Conferir(corpo["items"][0]["unit_amount"].is_number_integer() &&
                      corpo["items"][0]["unit_amount"].get<int64_t>() > 0,
                  "unit_amount não é inteiro positivo") &&
         Conferir(corpo["expiration_date"].is_string() &&
                      std::regex_match(corpo["expiration_date"].get<std::string>(), kDataHoraIso),
                  "expiration_date") &&
         Conferir(corpo["payment_methods"].dump() == "[{\"type\":\"CREDIT_CARD\"}]", "payment_methods");
    if (!ok) return Erro(400, "INVALID_REQUEST");
    Checkout c;
    c.id = "CHEC_" + std::string(8 - std::to_string(proximo_).size(), '0') + std::to_string(proximo_) +
           "-AAAA-BBBB-CCCC-DDDDEEEEFFFF";
    ++proximo_;
    c.referencia = ref;
    c.valor = corpo["items"][0]["unit_amount"].get<int64_t>();
    checkouts_[c.id] = c;
    return Json200({{"id", c.id},
                    {"reference_id", ref},
                    {"expiration_date", corpo["expiration_date"]},
                    {"status", "ACTIVE"},
                    {"links",
                     Json::array({Json{{"rel", "SELF"}, {"href", servidor_->Base() + "/checkouts/" + c.id}, {"method", "GET"}},
                                  Json{{"rel", "PAY"}, {"href", servidor_->Base() + "/pagar/" + c.id}, {"method", "GET"}}})}},
                   201);
}

// ---------------------------------------------------------------- Mercado Pago

MercadoPagoFake::MercadoPagoFake(std::string token) : ProvedorFake(OpcoesServidorFake{.tls = true}), token_(std::move(token)) {}

MercadoPagoFake::~MercadoPagoFake() { Parar(); }

std::string MercadoPagoFake::IdDe(const std::string& referencia) const {
    Trava t(m_);
    auto it = preferencias_.find(referencia);
    return it == preferencias_.end() ? std::string() : it->second.id;
}

void MercadoPagoFake::Pagar(const std::string& referencia, const std::string& status, const std::string& tipo) {
    Trava t(m_);
    auto it = preferencias_.find(referencia);
    const double preco = it == preferencias_.end() ? 0 : it->second.preco;
    pagamentos_.push_back({{"id", 90000 + static_cast<int>(pagamentos_.size())},
                           {"status", status},
                           {"external_reference", referencia},
                           {"currency_id", "BRL"},
                           {"payment_type_id", tipo},
                           {"transaction_amount", preco}});
}

std::string MercadoPagoFake::Rota(const RequisicaoRecebida& q) const {
    if (q.metodo == "POST" && q.caminho == "/checkout/preferences") return "criar";
    if (q.metodo == "GET" && q.caminho == "/v1/payments/search") return "consultar";
    return {};
}

RespostaFake MercadoPagoFake::Responder(const std::string& rota, const RequisicaoRecebida& q) {
    if (!ConferirCabecalhos(q, "Bearer " + token_)) return Erro(401, "unauthorized");
    if (rota == "consultar") {
        Conferir(q.corpo.empty(), "consultar: corpo");
        Conferir(q.parametros.size() == 1 && !q.Parametro("external_reference").empty(),
                 "consultar: consulta " + q.consulta);
        Json resultados = Json::array();
        for (const Json& p : pagamentos_)
            if (p["external_reference"] == q.Parametro("external_reference")) resultados.push_back(p);
        const size_t n = resultados.size();
        return Json200({{"results", resultados}, {"paging", {{"total", n}, {"limit", 30}, {"offset", 0}}}});
    }
    Json corpo;
    bool ok = ConferirCorpo(q, {"items", "external_reference", "expires", "expiration_date_to", "payment_methods"}, corpo);
    const std::string ref =
        ok && corpo["external_reference"].is_string() ? corpo["external_reference"].get<std::string>() : "";
    std::smatch preco;
    ok = ok && Conferir(!ref.empty(), "external_reference vazio") &&
         Conferir(corpo["items"].is_array() && corpo["items"].size() == 1, "items não tem um item") &&
         ConferirMembros(corpo["items"][0], {"title", "quantity", "currency_id", "unit_price"}, "items[0]") &&
         Conferir(corpo["items"][0]["title"] == "Pedido " + ref, "title errado") &&
         Conferir(corpo["items"][0]["quantity"] == 1 && corpo["items"][0]["quantity"].is_number_integer(), "quantity") &&
         Conferir(corpo["items"][0]["currency_id"] == "BRL", "currency_id") &&
         Conferir(std::regex_search(q.corpo, preco, std::regex(R"("unit_price":(\d+\.\d{2})\})")),
                  "unit_price não é número com duas casas") &&
         Conferir(corpo["expires"] == true, "expires") &&
         Conferir(corpo["expiration_date_to"].is_string() &&
                      std::regex_match(corpo["expiration_date_to"].get<std::string>(), kDataHoraIso),
                  "expiration_date_to") &&
         Conferir(corpo["payment_methods"].dump() ==
                      "{\"excluded_payment_types\":[{\"id\":\"ticket\"},{\"id\":\"bank_transfer\"},"
                      "{\"id\":\"debit_card\"},{\"id\":\"prepaid_card\"},{\"id\":\"account_money\"}]}",
                  "payment_methods");
    if (!ok) return Erro(400, "invalid preference");
    Preferencia p;
    p.id = std::to_string(123456000 + proximo_++) + "-0a1b2c3d";
    p.referencia = ref;
    p.precoTexto = preco[1];
    p.preco = corpo["items"][0]["unit_price"].get<double>();
    preferencias_[ref] = p;
    return Json200({{"id", p.id},
                    {"external_reference", ref},
                    {"init_point", servidor_->Base() + "/checkout?pref_id=" + p.id},
                    {"sandbox_init_point", servidor_->Base() + "/sandbox/checkout?pref_id=" + p.id}},
                   201);
}

}  // namespace zv::teste
