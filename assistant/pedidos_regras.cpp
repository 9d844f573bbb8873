#include "assistant/pedidos_regras.h"

#include <cmath>

#include "common/texto.h"

namespace zv {

namespace {

constexpr size_t kMaxEndereco = 255;
constexpr size_t kMaxObservacao = 300;
constexpr size_t kMaxForma = 100;
constexpr size_t kMaxBairro = 100;

std::string Cortar(const std::string& s, size_t n) { return CopiarUtf8(s, 0, n); }

std::string EstoqueSemDecimais(double qtd) {
    if (!std::isfinite(qtd) || qtd < 0) qtd = 0;
    return std::to_string(std::llround(qtd));
}

std::string TextoTag(TPagamento p) {
    switch (p) {
        case TPagamento::CartaoLink:
            return " (CARTAO TESTE - AGUARDANDO)";
        case TPagamento::PixBanco:
            return " (PIX TESTE EFI - AGUARDANDO)";
        case TPagamento::PixCopiaECola:
            return " (PIX COPIA E COLA ENVIADO - CONFERIR PAGAMENTO)";
        default:
            return "";
    }
}

std::string ParteTroco(double troco) {
    return std::isfinite(troco) && troco > 0 ? " | Troco para " + FormatarReais(troco) : "";
}

std::string InicioObservacao(const std::string& forma, TPagamento pagamento, double troco, bool taxaADefinir) {
    std::string s = "WHATSAPP | Pagamento: " + Cortar(TextoDoModeloParaObservacao(forma), kMaxForma) + TextoTag(pagamento) + ParteTroco(troco);
    if (taxaADefinir) s += " | TAXA DE ENTREGA A DEFINIR";
    return s;
}

// "R$ 17.97": two places and a decimal point, no thousands separator.
std::string ReaisComPonto(Centavos c) { return "R$ " + Substituir(FormatarDecimal2(c.Reais()), ",", "."); }

}  // namespace

std::string TextoDoModeloParaObservacao(const std::string& texto) {
    std::string s;
    s.reserve(texto.size());
    for (char c : texto) {
        if (c == '|') continue;
        s += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
    }
    // Removing one "Fone:" can join its neighbours into another ("FoFone:ne:"), so repeat
    // until none is left.
    for (;;) {
        const std::string u = Maiusculas(s);
        size_t p = u.find("FONE");
        bool tirou = false;
        while (p != std::string::npos) {
            size_t f = p + 4;
            while (f < u.size() && u[f] == ' ') ++f;
            if (f < u.size() && u[f] == ':') {
                s.erase(p, f + 1 - p);
                tirou = true;
                break;
            }
            p = u.find("FONE", p + 1);
        }
        if (!tirou) break;
    }
    return Aparar(s);
}

const char* const kLocalizacaoEnviada = "LOCALIZAÇÃO ENVIADA PELO WHATSAPP";

Centavos TItemPedido::Total() const { return Centavos{PrecoCentavos().valor * Qtd}; }

double PrecoVigente(const TProdutoPedido& p, TDateTime hoje) {
    const TDateTime dia = SoData(hoje);
    const bool promocao = p.PrecoPromo > 0 && p.InicioPromocao != 0 && p.FimPromocao != 0 &&
                          SoData(p.InicioPromocao) <= dia && dia <= SoData(p.FimPromocao);
    return Arredondar2(promocao ? p.PrecoPromo : p.PrVenda);
}

std::string ConferirItem(int64_t codigo, int64_t qtd, const TProdutoPedido* produto, TDateTime hoje,
                         TItemPedido& item) {
    item = TItemPedido{};
    item.Codigo = codigo;
    item.Qtd = qtd;
    if (!produto || Maiusculas(Aparar(produto->Ativo)) != "S")
        return "- produto " + std::to_string(codigo) + " não existe; busque de novo com buscar_produtos.\r\n";

    item.Descricao = Aparar(produto->Descricao);
    item.Preco = PrecoVigente(*produto, hoje);
    const std::string& d = item.Descricao;
    std::string linhas;
    if (qtd < 1 || qtd > 50) linhas += "- quantidade inválida para " + d + ".\r\n";
    if (Maiusculas(Aparar(produto->Sngpc)) == "SIM")
        linhas += "- " + d + " exige receita: não pode ser pedido por aqui; use transferir_atendente.\r\n";
    if (produto->QtdAtual < static_cast<double>(qtd))
        linhas += "- " + d + ": só temos " + EstoqueSemDecimais(produto->QtdAtual) + " em estoque.\r\n";
    if (item.Preco <= 0) linhas += "- " + d + " está sem preço cadastrado.\r\n";
    return linhas;
}

Centavos TotalItens(const std::vector<TItemPedido>& itens) {
    Centavos t;
    for (const auto& i : itens) t.valor += i.Total().valor;
    return t;
}

std::string MaiusculasAZ(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string DigitosTelefoneCliente(const std::string& telefone) {
    std::string d = SoDigitos(telefone);
    if (d.size() > 11 && ComecaCom(d, "55")) d.erase(0, 2);
    return d;
}

std::string ChaveTelefone(const std::string& telefone) {
    const std::string d = DigitosTelefoneCliente(telefone);
    return d.size() >= 8 ? d.substr(d.size() - 8) : "";
}

namespace {

std::string NumeroNacional(const std::string& telefone) {
    std::string d = DigitosTelefoneCliente(telefone);
    const size_t zeros = d.find_first_not_of('0');
    d.erase(0, zeros == std::string::npos ? d.size() : zeros);
    return d;
}

bool ComDdd(const std::string& d) { return d.size() == 10 || d.size() == 11; }

}  // namespace

bool MesmoTelefone(const std::string& a, const std::string& b) {
    const std::string x = NumeroNacional(a), y = NumeroNacional(b);
    if (x.size() < 8 || y.size() < 8) return false;
    if (x == y) return true;
    if (ComDdd(x) && ComDdd(y)) {
        if (x.compare(0, 2, y, 0, 2) != 0) return false;
        const std::string& longo = x.size() == 11 ? x : y;
        const std::string& curto = x.size() == 11 ? y : x;
        return longo.size() == 11 && curto.size() == 10 && longo[2] == '9' && longo.compare(3, 8, curto, 2, 8) == 0;
    }
    const bool semDddX = x.size() <= 9, semDddY = y.size() <= 9;
    if ((semDddX && (semDddY || ComDdd(y))) || (semDddY && ComDdd(x)))
        return x.compare(x.size() - 8, 8, y, y.size() - 8, 8) == 0;
    return false;
}

std::string MontarEnderecoEntrega(bool entrega, const std::string& endereco, const std::string& bairro,
                                  const std::string& referencia) {
    if (!entrega) return "RETIRADA NA LOJA";
    const std::string meio = " - " + Cortar(bairro, kMaxBairro);
    std::string t = Cortar(endereco, kMaxEndereco - TamanhoUtf8(meio)) + meio;
    // A reference that would be cut inside " (ref: " would spoil the neighbourhood read back.
    if (!referencia.empty() && TamanhoUtf8(t) + 8 < kMaxEndereco) t += " (ref: " + referencia + ")";
    return Cortar(MaiusculasAZ(t), kMaxEndereco);
}

bool EhRetirada(const std::string& enderecoEntrega) {
    return Maiusculas(enderecoEntrega).find("RETIRADA NA LOJA") != std::string::npos;
}

std::optional<std::string> BairroDoEndereco(const std::string& enderecoEntrega) {
    std::string u = Maiusculas(enderecoEntrega);
    const size_t ref = u.find(" (REF:");
    if (ref != std::string::npos) u.erase(ref);
    const size_t p = u.rfind(" - ");
    if (p == std::string::npos) return std::nullopt;
    return Aparar(u.substr(p + 3));
}

std::string MontarObservacao(const TObservacao& o) {
    std::string s = InicioObservacao(o.Forma, o.Pagamento, o.Troco, o.TaxaADefinir);
    if (!o.Telefone.empty()) s += " | Fone: " + o.Telefone;
    const std::string obs = TextoDoModeloParaObservacao(o.Observacao);
    if (!obs.empty()) s += " | " + obs;
    return Cortar(s, kMaxObservacao);
}

std::string ObservacaoAlterada(const std::string& forma, bool pixCopiaECola, double troco, bool taxaADefinir,
                               const std::string& antiga) {
    std::string s = InicioObservacao(forma, pixCopiaECola ? TPagamento::PixCopiaECola : TPagamento::Comum, troco,
                                     taxaADefinir);
    size_t p = antiga.find("| Fone:");
    if (p != std::string::npos) {
        s += " " + antiga.substr(p);
    } else if ((p = antiga.find("Fone:")) != std::string::npos) {
        s += " | " + antiga.substr(p);  // keep the link to the customer whatever came before it
    }
    return Cortar(s, kMaxObservacao);
}

std::string FormaDaObservacao(const std::string& observacao) {
    const std::string marca = "Pagamento: ";
    const size_t p = observacao.find(marca);
    if (p == std::string::npos) return "";
    const size_t inicio = p + marca.size();
    const size_t fim = observacao.find(" |", inicio);
    return Aparar(observacao.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio));
}

bool ObservacaoDoTelefone(const std::string& observacao, const std::string& telefone) {
    if (telefone.empty()) return false;
    const std::string texto = Maiusculas(observacao);
    const std::string marca = Maiusculas("Fone: " + telefone);
    for (size_t p = texto.find(marca); p != std::string::npos; p = texto.find(marca, p + 1)) {
        const size_t fim = p + marca.size();
        if (fim >= texto.size() || texto[fim] < '0' || texto[fim] > '9') return true;
    }
    return false;
}

std::string TextoSituacao(int status, bool retirada) {
    switch (status) {
        case 4:
            return "recebido, aguardando a loja confirmar";
        case 0:
            return retirada ? "confirmado pela loja, sendo separado para o cliente retirar"
                            : "confirmado pela loja, sendo separado para entrega";
        case 1:
            return retirada ? "separado e pronto: o cliente já pode vir buscar na loja" : "saiu para entrega";
        case 2:
            return "entregue / concluído";
        case 3:
            return "cancelado pela loja";
        default:
            return "em andamento";
    }
}

Json ItensJson(const std::vector<TItemPedido>& itens) {
    Json a = Json::array();
    for (const auto& i : itens) {
        Json o = Json::object();
        o["descricao"] = i.Descricao;
        o["quantidade"] = i.Qtd;
        o["preco"] = i.Preco;
        a.push_back(std::move(o));
    }
    return a;
}

std::string ResultadoRegistro(const TPedidoRegistrado& p) {
    const bool taxaConhecida = !p.Entrega || p.Taxa.Definida;
    const bool taxaADefinir = !taxaConhecida;
    Json r = Json::object();
    r["registrado"] = true;
    r["numero_pedido"] = p.Numero;
    r["itens"] = ItensJson(p.Itens);
    r["total_itens"] = p.TotalItens.Reais();
    if (p.Entrega) r["motivo_taxa"] = p.Taxa.Motivo;
    if (taxaConhecida) {
        r["taxa_entrega"] = p.Entrega ? Centavos::DeReais(p.Taxa.Taxa).Reais() : 0.0;
        r["total_geral"] = p.Total.Reais();
    } else {
        r["taxa_entrega"] = "a loja informa ao confirmar o pedido";
        r["total_geral"] = ReaisComPonto(p.TotalItens) + " + taxa de entrega (a loja informa ao confirmar)";
    }
    r["situacao"] = "aguardando a loja confirmar";
    if (p.Pagamento == TPagamento::CartaoLink)
        r["cartao"] = "O link de teste sera enviado em seguida. Aguarde a confirmacao do pagamento.";
    if (p.Pagamento == TPagamento::PixBanco) {
        r["pix"] = "A cobranca Pix de teste sera enviada em seguida. Aguarde a confirmacao da loja.";
    } else if (p.Pagamento == TPagamento::PixCopiaECola) {
        r["pix"] = "O código PIX copia e cola de " + FormatarReais(p.Total) +
                   " será enviado automaticamente numa mensagem separada logo depois da sua resposta. "
                   "Avise o cliente para copiar, pagar no app do banco e mandar o comprovante. "
                   "Não escreva o código.";
    } else if (ContemSemCaixa(p.Forma, "PIX")) {
        r["pix"] = std::string("A loja envia o PIX depois de confirmar o pedido") +
                   (taxaADefinir ? " e a taxa de entrega" : "") + ". Avise o cliente.";
    }
    return JsonCompacto(r);
}

std::string ResultadoAlteracao(const TPedidoAlterado& p) {
    const Centavos total{p.TotalItens.valor + p.Taxa.valor};
    Json r = Json::object();
    r["alterado"] = true;
    r["numero_pedido"] = p.Numero;
    r["itens"] = ItensJson(p.Itens);
    r["total_itens"] = p.TotalItens.Reais();
    r["taxa_entrega"] = p.Taxa.Reais();
    r["total_geral"] = total.Reais();
    r["forma_pagamento"] = p.Forma;
    r["situacao"] = "aguardando a loja confirmar";
    if (p.PixCopiaECola)
        r["pix"] = "Um NOVO código PIX copia e cola de " + FormatarReais(total) +
                   " será enviado automaticamente numa mensagem separada logo depois da sua resposta. "
                   "Avise o cliente para usar o código novo (o anterior era de outro valor). "
                   "Não escreva o código.";
    return JsonCompacto(r);
}

}  // namespace zv
