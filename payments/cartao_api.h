#pragma once
// uAtendeCartaoApi: test card payment links at Efí (charges API, homologation), PagBank (sandbox
// checkouts) and Mercado Pago (preferences with a test access token). One instance per look of
// the card worker, over an HTTP client the caller owns (built with OpcoesHttpCartao); an Efí
// instance takes its own token (none is cached). Every failure is an ErroPagamento.
#include <optional>
#include <string>

#include "common/datahora.h"
#include "common/http.h"
#include "common/json.h"
#include "common/valor.h"
#include "payments/cartao_regras.h"

namespace zv {

// The provider and its test credentials (as the configuration load found them) and the
// [Pagamentos] URLs.
struct TConfigCartao {
    std::string Provedor;       // "EFI", "PAGBANK" or "MERCADO_PAGO", any case
    std::string Identificador;  // Efí client id (unused by the others)
    std::string Segredo;        // Efí client secret, PagBank token or Mercado Pago test token
    std::string EfiCobrancasUrl, PagBankUrl, MercadoPagoUrl;  // absolute HTTPS URLs
    std::string MercadoPagoPrefixoTeste = "TEST-";            // the marker of a test token
};

// No redirects; 5 s to connect, 8 s for the whole answer; extra trusted authorities.
OpcoesHttp OpcoesHttpCartao(const std::string& caArquivo = {});

class TAtendeCartaoApi {
public:
    // Checks the provider and its credentials in their order before any request; for Efí, asks
    // for the access token.
    TAtendeCartaoApi(const TConfigCartao& cfg, ClienteHttp& http, const IRelogio& relogio);
    TAtendeCartaoApi(const TAtendeCartaoApi&) = delete;
    TAtendeCartaoApi& operator=(const TAtendeCartaoApi&) = delete;

    ProvedorCartao Provedor() const { return FProvedor; }

    // The provider's answer to the create request. The expiry is local time and must be ahead.
    Json CriarLink(const std::string& referencia, Centavos valor, TDateTime expiraEm);
    // The provider's state: Efí and PagBank by the charge id, Mercado Pago by the reference.
    Json Consultar(const std::string& idCobranca, const std::string& referencia);

    static bool LerLinkPagBank(const Json* resposta, const std::string& referencia, std::string& idCheckout,
                               std::string& url) {
        return zv::LerLinkPagBank(resposta, referencia, idCheckout, url);
    }
    bool PagamentoConfirmado(const Json* resposta, const std::string& idCobranca, const std::string& referencia,
                             Centavos valor) const {
        return PagamentoCartaoConfirmado(FProvedor, resposta, idCobranca, referencia, valor);
    }
    // The charge id and link of a create answer of this provider; none when it has no usable link.
    std::optional<TLinkCartao> LerLink(const Json& resposta, const std::string& referencia) const {
        return LerLinkCriado(FProvedor, resposta, referencia);
    }

private:
    Json Requisitar(const std::string& metodo, const std::string& caminho, const std::string& autorizacao,
                    const std::string& corpo);

    ClienteHttp& FHttp;
    const IRelogio& FRelogio;
    ProvedorCartao FProvedor = ProvedorCartao::MercadoPago;
    std::string FBase;
    std::string FToken;
};

}  // namespace zv
