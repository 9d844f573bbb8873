#pragma once
// The order record as the store tools write and read it: validated order lines, the layouts
// of ENDERECO_ENTREGA and OBSERVACAO, the status texts and the JSON answers to the model.
// Pure: the database side lives in pedidos.cpp and numeracao.cpp.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assistant/taxa_entrega.h"
#include "common/datahora.h"
#include "common/json.h"
#include "common/valor.h"

namespace zv {

// One validated order line.
struct TItemPedido {
    int64_t Codigo = 0;       // PRODUTO.CODIGO
    std::string Descricao;    // trimmed
    int64_t Qtd = 0;          // as asked for
    double Preco = 0;         // unit price in reais, two places
    Centavos PrecoCentavos() const { return Centavos::DeReais(Preco); }
    Centavos Total() const;   // Qtd x Preco, exact in cents
};

// The PRODUTO columns an order line is checked against.
struct TProdutoPedido {
    std::string Descricao;
    double PrVenda = 0;
    double PrecoPromo = 0;
    TDateTime InicioPromocao = 0;  // 0: not set
    TDateTime FimPromocao = 0;     // 0: not set
    double QtdAtual = 0;
    std::string Sngpc;
    std::string Ativo;
};

// The promotion price while a promotion runs on the day of `hoje` (both ends included),
// else PR_VENDA; rounded to two places.
double PrecoVigente(const TProdutoPedido& p, TDateTime hoje);

// Checks one requested line; `produto` is null when PRODUTO has no such row. Returns the
// problem lines, each ending with CR LF (empty when the line is good), and fills `item`
// in every case.
std::string ConferirItem(int64_t codigo, int64_t qtd, const TProdutoPedido* produto, TDateTime hoje,
                         TItemPedido& item);

Centavos TotalItens(const std::vector<TItemPedido>& itens);

// Upper-cases the letters a to z only; accented letters and everything else stay.
std::string MaiusculasAZ(const std::string& s);

// The customer's phone digits, without the country code 55 when there are more than 11.
std::string DigitosTelefoneCliente(const std::string& telefone);
// The last 8 of those digits: the key phones are matched by. Empty with fewer than 8.
std::string ChaveTelefone(const std::string& telefone);

// Whether two phones are the same person's. Numbers are compared as national numbers
// (digits only, a leading 55 of a longer number and leading zeros dropped). When both carry
// an area code (10 or 11 digits) the whole national number must match, the mobile "9" right
// after the area code being the one variant allowed ("19 8888-7777" = "19 98888-7777"); a
// customer in another area code with the same last digits is another person. Only when one
// of them has no area code (8 or 9 digits) do the last 8 digits decide. Any other length
// (a foreign number) must match in full.
bool MesmoTelefone(const std::string& a, const std::string& b);

// Address part of an order whose customer sent a location instead of an address.
extern const char* const kLocalizacaoEnviada;

// ENDERECO_ENTREGA: "RETIRADA NA LOJA", or address - neighbourhood (ref: reference), a-z
// upper-cased, at most 255 characters. A long address is shortened first so the
// neighbourhood, which alterar_pedido reads back, always survives the cut.
std::string MontarEnderecoEntrega(bool entrega, const std::string& endereco, const std::string& bairro,
                                  const std::string& referencia);
bool EhRetirada(const std::string& enderecoEntrega);
// The upper-cased text after the last " - " once the reference is cut off, trimmed; no
// value when there is no " - " at all.
std::optional<std::string> BairroDoEndereco(const std::string& enderecoEntrega);

enum class TPagamento { Comum, CartaoLink, PixBanco, PixCopiaECola };

struct TObservacao {
    std::string Forma;       // payment form as the model gave it
    TPagamento Pagamento = TPagamento::Comum;
    double Troco = 0;        // change for, in reais; 0 when none
    bool TaxaADefinir = false;
    std::string Telefone;    // the conversation's phone
    std::string Observacao;  // the customer's remark
};

// A text the model wrote (payment form, remark) made fit for OBSERVACAO: without the field
// separator "|", without any "Fone:" (any case, spaces before the colon) and with control
// characters as spaces, so it can neither forge the phone part that links an order to its
// customer nor a field the staff read. Trimmed.
std::string TextoDoModeloParaObservacao(const std::string& texto);

// OBSERVACAO of a new order, at most 300 characters. The payment form is held to 100
// characters so the phone part, which links the order to its customer, is never cut away.
std::string MontarObservacao(const TObservacao& o);
// OBSERVACAO after a change of payment form: the new payment part, then the old text from
// "| Fone:" on (phone and remark carry over).
std::string ObservacaoAlterada(const std::string& forma, bool pixCopiaECola, double troco, bool taxaADefinir,
                               const std::string& antiga);
// The old payment form: the text after "Pagamento: " up to the next " |", trimmed.
std::string FormaDaObservacao(const std::string& observacao);

// The OBSERVACAO names this phone: "Fone: " + phone, not followed by another digit (CONTAINING
// alone would also take a longer number that starts with this one). Case is ignored, as
// CONTAINING ignores it.
bool ObservacaoDoTelefone(const std::string& observacao, const std::string& telefone);

// What consultar_pedidos tells the model about a STATUS_ENTREGA code.
std::string TextoSituacao(int status, bool retirada);

// [{"descricao", "quantidade", "preco"}...]
Json ItensJson(const std::vector<TItemPedido>& itens);

struct TPedidoRegistrado {
    int64_t Numero = 0;
    std::vector<TItemPedido> Itens;
    bool Entrega = false;
    TResultadoTaxa Taxa;  // pick-up: zero and defined
    std::string Forma;
    TPagamento Pagamento = TPagamento::Comum;
    Centavos TotalItens;
    Centavos Total;       // products plus fee
};
// registrar_pedido's answer, compact JSON.
std::string ResultadoRegistro(const TPedidoRegistrado& p);

struct TPedidoAlterado {
    int64_t Numero = 0;
    std::vector<TItemPedido> Itens;
    Centavos TotalItens;
    Centavos Taxa;
    std::string Forma;  // the form reported back
    bool PixCopiaECola = false;
};
// alterar_pedido's answer, compact JSON.
std::string ResultadoAlteracao(const TPedidoAlterado& p);

}  // namespace zv
