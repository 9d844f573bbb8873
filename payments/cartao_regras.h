#pragma once
// The rules of the card payment links that need no network: provider words, the create-link
// bodies with their member order, the read paths with their identifier checks, how an answer is
// read, the link found in a create answer, and the walks that decide whether a provider's answer
// proves one test payment of the exact amount.
#include <optional>
#include <string>

#include "common/datahora.h"
#include "common/json.h"
#include "common/valor.h"
#include "payments/pagamentos_comum.h"

namespace zv {

enum class ProvedorCartao { Efi, PagBank, MercadoPago };

inline constexpr const char* kCartaoProvedorDesconhecido = "Provedor de cartao desconhecido.";
inline constexpr const char* kCartaoSemCredenciais = "Informe as credenciais de teste do provedor de cartao.";
inline constexpr const char* kCartaoEfiSemToken = "A Efi nao retornou o token de acesso.";
inline constexpr const char* kCartaoMercadoPagoSemTeste = "Informe um token de teste do Mercado Pago.";
inline constexpr const char* kCartaoRespostaInvalida = "Resposta invalida da API de cartao.";
inline constexpr const char* kCartaoCobrancaInvalida = "Referencia, valor ou validade da cobranca invalida.";
inline constexpr const char* kCartaoIdEfiInvalido = "Identificador da cobranca Efi invalido.";
inline constexpr const char* kCartaoIdPagBankInvalido = "Identificador do checkout PagBank inválido.";
inline constexpr const char* kCartaoSemReferencia = "Informe a referencia do pedido.";
inline constexpr const char* kCartaoEnderecoInseguro = "O endereço da API de cartao deve começar com https://.";

// "EFI", "PAGBANK" or "MERCADO_PAGO", letters in any case; none for any other word.
std::optional<ProvedorCartao> LerProvedorCartao(const std::string& palavra);
// The word as ATENDE_CARTAO.PROVEDOR keeps it.
const char* PalavraProvedor(ProvedorCartao p);

// Integer cents of an amount (Centavos already holds them exactly).
inline int64_t CentavosInteiros(Centavos v) { return v.valor; }

// The create-link body of each provider. `expiraEm` is local time; `deslocamentoMinutos` is the
// local offset from UTC in force then.
std::string CorpoLinkEfi(const std::string& referencia, Centavos valor, TDateTime expiraEm);
std::string CorpoLinkPagBank(const std::string& referencia, Centavos valor, TDateTime expiraEm,
                             int deslocamentoMinutos);
// "unit_price" is a JSON number written with two places (57.90).
std::string CorpoLinkMercadoPago(const std::string& referencia, Centavos valor, TDateTime expiraEm,
                                 int deslocamentoMinutos);

// The path that reads a charge, after checking its identifier (ErroConfigPagamento with the
// provider's text). Efí and PagBank use the charge id, Mercado Pago the reference.
std::string CaminhoConsultaCartao(ProvedorCartao p, const std::string& idCobranca, const std::string& referencia);

// A 2xx answer must be a JSON object; other statuses fail with "API de cartao retornou HTTP %d.";
// status 0 (no answer) is an ErroTransportePagamento with the HTTP client's message.
Json LerRespostaCartao(int status, const std::string& corpo);

// PagBank's create answer: the checkout id and its first "PAY" link, when the answer is an active
// checkout of this reference with an HTTPS payment link. False leaves both outputs empty.
bool LerLinkPagBank(const Json* resposta, const std::string& referencia, std::string& idCheckout,
                    std::string& url);

// What a create answer gives the card worker: the charge id and the link to send.
struct TLinkCartao {
    std::string IdCobranca;
    std::string Url;
};
// Efí: "data"."charge_id" and "data"."payment_url"; Mercado Pago: "id" and "sandbox_init_point";
// PagBank: LerLinkPagBank. None unless the id is neither empty nor "0" and the link is HTTPS.
std::optional<TLinkCartao> LerLinkCriado(ProvedorCartao p, const Json& resposta, const std::string& referencia);

// The provider's answer proves exactly one test card payment of exactly `valor` for this
// reference (and, for Efí and PagBank, this charge id). A member of the wrong type where an
// object, a list or a whole number is read is an ErroRespostaPagamento.
bool PagamentoCartaoConfirmado(ProvedorCartao p, const Json* resposta, const std::string& idCobranca,
                               const std::string& referencia, Centavos valor);

}  // namespace zv
