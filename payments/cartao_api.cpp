#include "payments/cartao_api.h"

#include "common/texto.h"
#include "core/limites_http.h"

namespace zv {

OpcoesHttp OpcoesHttpCartao(const std::string& caArquivo) {
    OpcoesHttp o;
    o.conexaoMs = 5000;
    o.respostaMs = 8000;
    o.caArquivo = caArquivo;
    o.seguirRedirecionamentos = false;
    o.corpoMaximo = kCorpoMaximoPagamentos;
    return o;
}

namespace {

// Tokens and credentials never travel in clear, whatever the settings say.
std::string BaseSegura(const std::string& url) {
    if (!ComecaComHttps(Aparar(url))) throw ErroConfigPagamento(kCartaoEnderecoInseguro);
    return BaseSemBarra(url);
}

}  // namespace

TAtendeCartaoApi::TAtendeCartaoApi(const TConfigCartao& cfg, ClienteHttp& http, const IRelogio& relogio)
    : FHttp(http), FRelogio(relogio) {
    const std::optional<ProvedorCartao> p = LerProvedorCartao(cfg.Provedor);
    if (!p) throw ErroConfigPagamento(kCartaoProvedorDesconhecido);
    FProvedor = *p;
    const std::string segredo = Aparar(cfg.Segredo);
    if (segredo.empty() || (FProvedor == ProvedorCartao::Efi && Aparar(cfg.Identificador).empty()))
        throw ErroConfigPagamento(kCartaoSemCredenciais);
    switch (FProvedor) {
        case ProvedorCartao::Efi: {
            FBase = BaseSegura(cfg.EfiCobrancasUrl);
            const Json token = Requisitar("POST", "/v1/authorize", AutorizacaoBasica(cfg.Identificador, segredo),
                                          "{\"grant_type\":\"client_credentials\"}");
            FToken = TextoJson(token, "access_token");
            if (FToken.empty()) throw ErroRespostaPagamento(kCartaoEfiSemToken);
            break;
        }
        case ProvedorCartao::PagBank:
            FBase = BaseSegura(cfg.PagBankUrl);
            FToken = segredo;
            break;
        case ProvedorCartao::MercadoPago:
            // Production tokens lack the test marker: they are refused before any request.
            if (cfg.MercadoPagoPrefixoTeste.empty() || !ComecaCom(segredo, cfg.MercadoPagoPrefixoTeste))
                throw ErroConfigPagamento(kCartaoMercadoPagoSemTeste);
            FBase = BaseSegura(cfg.MercadoPagoUrl);
            FToken = segredo;
            break;
    }
}

Json TAtendeCartaoApi::Requisitar(const std::string& metodo, const std::string& caminho,
                                  const std::string& autorizacao, const std::string& corpo) {
    const RespostaHttp r = FHttp.Requisitar(
        metodo, FBase + caminho, {{"Authorization", autorizacao}, {"Content-Type", "application/json"}}, corpo);
    return LerRespostaCartao(r.status, r.corpo);
}

Json TAtendeCartaoApi::CriarLink(const std::string& referencia, Centavos valor, TDateTime expiraEm) {
    if (Aparar(referencia).empty() || valor.valor <= 0 || !(FRelogio.Agora() < expiraEm))
        throw ErroConfigPagamento(kCartaoCobrancaInvalida);
    std::string caminho, corpo;
    switch (FProvedor) {
        case ProvedorCartao::Efi:
            caminho = "/v1/charge/one-step/link";
            corpo = CorpoLinkEfi(referencia, valor, expiraEm);
            break;
        case ProvedorCartao::PagBank:
            caminho = "/checkouts";
            corpo = CorpoLinkPagBank(referencia, valor, expiraEm, DeslocamentoLocalMinutos(expiraEm));
            break;
        case ProvedorCartao::MercadoPago:
            caminho = "/checkout/preferences";
            corpo = CorpoLinkMercadoPago(referencia, valor, expiraEm, DeslocamentoLocalMinutos(expiraEm));
            break;
    }
    return Requisitar("POST", caminho, "Bearer " + FToken, corpo);
}

Json TAtendeCartaoApi::Consultar(const std::string& idCobranca, const std::string& referencia) {
    const std::string caminho = CaminhoConsultaCartao(FProvedor, idCobranca, referencia);
    return Requisitar("GET", caminho, "Bearer " + FToken, {});
}

}  // namespace zv
