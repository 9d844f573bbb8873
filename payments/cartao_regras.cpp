#include "payments/cartao_regras.h"

#include "common/texto.h"

namespace zv {

std::optional<ProvedorCartao> LerProvedorCartao(const std::string& palavra) {
    if (IguaisSemCaixaAscii(palavra, "EFI")) return ProvedorCartao::Efi;
    if (IguaisSemCaixaAscii(palavra, "PAGBANK")) return ProvedorCartao::PagBank;
    if (IguaisSemCaixaAscii(palavra, "MERCADO_PAGO")) return ProvedorCartao::MercadoPago;
    return std::nullopt;
}

const char* PalavraProvedor(ProvedorCartao p) {
    switch (p) {
        case ProvedorCartao::Efi: return "EFI";
        case ProvedorCartao::PagBank: return "PAGBANK";
        case ProvedorCartao::MercadoPago: return "MERCADO_PAGO";
    }
    return "";
}

std::string CorpoLinkEfi(const std::string& referencia, Centavos valor, TDateTime expiraEm) {
    Json item = Json::object();
    item["name"] = "Pedido " + referencia;
    item["value"] = CentavosInteiros(valor);
    item["amount"] = 1;
    Json corpo = Json::object();
    corpo["items"] = Json::array({item});
    corpo["metadata"]["custom_id"] = referencia;
    corpo["settings"]["payment_method"] = "credit_card";
    corpo["settings"]["expire_at"] = FormatarDataIso(expiraEm);
    return JsonCompacto(corpo);
}

std::string CorpoLinkPagBank(const std::string& referencia, Centavos valor, TDateTime expiraEm,
                             int deslocamentoMinutos) {
    Json item = Json::object();
    item["name"] = "Pedido " + referencia;
    item["quantity"] = 1;
    item["unit_amount"] = CentavosInteiros(valor);
    Json metodo = Json::object();
    metodo["type"] = "CREDIT_CARD";
    Json corpo = Json::object();
    corpo["items"] = Json::array({item});
    corpo["reference_id"] = referencia;
    corpo["expiration_date"] = FormatarDataHoraIso(expiraEm, deslocamentoMinutos);
    corpo["payment_methods"] = Json::array({metodo});
    return JsonCompacto(corpo);
}

std::string CorpoLinkMercadoPago(const std::string& referencia, Centavos valor, TDateTime expiraEm,
                                 int deslocamentoMinutos) {
    // The writer prints 57.9 for 57.90; the amount goes in as a marker and is put back as text.
    static const std::string kMarca = "\"unit_price\":\"#valor#\"";
    Json item = Json::object();
    item["title"] = "Pedido " + referencia;
    item["quantity"] = 1;
    item["currency_id"] = "BRL";
    item["unit_price"] = "#valor#";
    Json excluidos = Json::array();
    for (const char* id : {"ticket", "bank_transfer", "debit_card", "prepaid_card", "account_money"})
        excluidos.push_back(Json::object({{"id", id}}));
    Json corpo = Json::object();
    corpo["items"] = Json::array({item});
    corpo["external_reference"] = referencia;
    corpo["expires"] = true;
    corpo["expiration_date_to"] = FormatarDataHoraIso(expiraEm, deslocamentoMinutos);
    corpo["payment_methods"]["excluded_payment_types"] = excluidos;
    std::string texto = JsonCompacto(corpo);
    // Keys are fixed and a quote inside any value is escaped, so the marker is found only here.
    const size_t pos = texto.find(kMarca);
    if (pos != std::string::npos)
        texto.replace(pos, kMarca.size(), "\"unit_price\":" + FormatarValorPonto(valor));
    return texto;
}

std::string CaminhoConsultaCartao(ProvedorCartao p, const std::string& idCobranca, const std::string& referencia) {
    switch (p) {
        case ProvedorCartao::Efi: {
            int64_t id = 0;
            if (!TentarInt64(idCobranca, id) || id <= 0) throw ErroConfigPagamento(kCartaoIdEfiInvalido);
            return "/v1/charge/" + std::to_string(id);
        }
        case ProvedorCartao::PagBank:
            if (!ComecaCom(idCobranca, "CHEC_")) throw ErroConfigPagamento(kCartaoIdPagBankInvalido);
            return "/checkouts/" + CodificarUrl(idCobranca) + "?offset=0&limit=100";
        case ProvedorCartao::MercadoPago:
            if (Aparar(referencia).empty()) throw ErroConfigPagamento(kCartaoSemReferencia);
            return "/v1/payments/search?external_reference=" + CodificarUrl(referencia);
    }
    throw ErroConfigPagamento(kCartaoProvedorDesconhecido);
}

Json LerRespostaCartao(int status, const std::string& corpo) {
    if (status == 0) throw ErroTransportePagamento(corpo.empty() ? "Falha na requisicao HTTP." : corpo);
    if (status < 200 || status >= 300)
        throw ErroHttpPagamento("API de cartao retornou HTTP " + std::to_string(status) + ".", status);
    Json j;
    if (!TentarLerJson(corpo, j) || !j.is_object()) throw ErroRespostaPagamento(kCartaoRespostaInvalida);
    return j;
}

bool LerLinkPagBank(const Json* resposta, const std::string& referencia, std::string& idCheckout,
                    std::string& url) {
    idCheckout.clear();
    url.clear();
    if (!resposta || referencia.empty()) return false;
    const Json& r = *resposta;
    if (TextoJson(r, "reference_id") != referencia) return false;
    if (TextoJson(r, "status") != "ACTIVE") return false;
    const std::string id = TextoJson(r, "id");
    if (!ComecaCom(id, "CHEC_")) return false;
    const Json* links = BuscarCaminho(r, "links");
    if (!links || !links->is_array()) return false;
    for (const Json& link : *links) {
        if (!link.is_object() || TextoJson(link, "rel") != "PAY") continue;
        const std::string href = TextoJson(link, "href");
        if (!ComecaComHttps(href)) return false;  // only the first PAY link counts
        idCheckout = id;
        url = href;
        return true;
    }
    return false;
}

std::optional<TLinkCartao> LerLinkCriado(ProvedorCartao p, const Json& resposta, const std::string& referencia) {
    TLinkCartao link;
    switch (p) {
        case ProvedorCartao::Efi: {
            const Json* data = ObjetoJson(resposta, "data");
            if (!data) return std::nullopt;
            link.IdCobranca = std::to_string(InteiroJson(*data, "charge_id", 0));
            link.Url = TextoJson(*data, "payment_url");
            break;
        }
        case ProvedorCartao::MercadoPago:
            link.IdCobranca = TextoJson(resposta, "id");
            link.Url = TextoJson(resposta, "sandbox_init_point");
            break;
        case ProvedorCartao::PagBank:
            if (!LerLinkPagBank(&resposta, referencia, link.IdCobranca, link.Url)) return std::nullopt;
            break;
    }
    if (link.IdCobranca.empty() || link.IdCobranca == "0" || !ComecaComHttps(link.Url)) return std::nullopt;
    return link;
}

namespace {

bool EfiConfirmado(const Json& r, const std::string& idCobranca, const std::string& referencia, int64_t centavos) {
    const Json* data = ObjetoJson(r, "data");
    if (!data) return false;
    const Json* metadata = ObjetoJson(*data, "metadata");
    if (!metadata || TextoJson(*metadata, "custom_id") != referencia) return false;
    int64_t id = 0;
    if (!TentarInt64(idCobranca, id)) id = -1;
    if (InteiroJson(*data, "charge_id", 0) != id) return false;
    if (TextoJson(*data, "status") != "paid") return false;
    return InteiroJson(*data, "total", -1) == centavos;
}

bool PagBankConfirmado(const Json& r, const std::string& idCobranca, const std::string& referencia,
                       int64_t centavos) {
    if (idCobranca.empty() || TextoJson(r, "id") != idCobranca) return false;
    if (TextoJson(r, "reference_id") != referencia) return false;
    const Json* pedidos = ListaJson(r, "orders");
    // A page that may not hold every order cannot rule out a second payment.
    if (!pedidos || pedidos->size() >= 100) return false;
    int pagas = 0;
    for (const Json& pedido : *pedidos) {
        if (!pedido.is_object()) return false;
        const Json* cobrancas = BuscarCaminho(pedido, "charges");
        if (!cobrancas || !cobrancas->is_array()) return false;
        for (const Json& c : *cobrancas) {
            if (!c.is_object()) return false;
            if (TextoJson(c, "status") != "PAID") continue;
            if (TextoJson(c, "payment_method.type") != "CREDIT_CARD" || TextoJson(c, "amount.currency") != "BRL" ||
                InteiroJson(c, "amount.summary.paid", -1) != centavos ||
                InteiroJson(c, "amount.summary.refunded", -1) != 0)
                return false;
            ++pagas;
        }
    }
    return pagas == 1;
}

bool MercadoPagoConfirmado(const Json& r, const std::string& referencia, Centavos valor) {
    const Json* resultados = ListaJson(r, "results");
    if (!resultados) return false;
    if (InteiroJson(r, "paging.total", -1) != static_cast<int64_t>(resultados->size())) return false;
    int aprovados = 0;
    for (const Json& p : *resultados) {
        if (!p.is_object()) return false;
        if (TextoJson(p, "status") != "approved") continue;
        if (TextoJson(p, "external_reference") != referencia || TextoJson(p, "currency_id") != "BRL" ||
            TextoJson(p, "payment_type_id") != "credit_card" ||
            !ValorDecimalIgual(TextoJson(p, "transaction_amount"), valor))
            return false;
        ++aprovados;
    }
    return aprovados == 1;
}

}  // namespace

bool PagamentoCartaoConfirmado(ProvedorCartao p, const Json* resposta, const std::string& idCobranca,
                               const std::string& referencia, Centavos valor) {
    if (!resposta || referencia.empty() || valor.valor <= 0) return false;
    switch (p) {
        case ProvedorCartao::Efi: return EfiConfirmado(*resposta, idCobranca, referencia, CentavosInteiros(valor));
        case ProvedorCartao::PagBank:
            return PagBankConfirmado(*resposta, idCobranca, referencia, CentavosInteiros(valor));
        case ProvedorCartao::MercadoPago: return MercadoPagoConfirmado(*resposta, referencia, valor);
    }
    return false;
}

}  // namespace zv
