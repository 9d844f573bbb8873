#include "assistant/taxa_entrega.h"

#include "common/texto.h"
#include "common/valor.h"

namespace zv {

std::string NormalizarBairro(const std::string& texto) {
    const std::string s = SemAcentos(Maiusculas(Aparar(texto)));
    std::string r;
    r.reserve(s.size());
    bool branco = false;
    for (char c : s) {
        if (c == ' ' || c == '\t') {
            branco = true;
            continue;
        }
        if (branco && !r.empty()) r += ' ';
        branco = false;
        r += c;
    }
    return r;
}

int AcharBairro(const TRegrasEntrega& regras, const std::string& bairro) {
    const std::string k = NormalizarBairro(bairro);
    if (k.empty()) return -1;
    std::vector<std::string> normais;
    normais.reserve(regras.Bairros.size());
    for (const auto& b : regras.Bairros) normais.push_back(NormalizarBairro(b));
    for (size_t i = 0; i < normais.size(); ++i)
        if (normais[i] == k) return static_cast<int>(i);
    // Short names such as SUL would match far too much by containment.
    if (TamanhoUtf8(k) < 4) return -1;
    for (size_t i = 0; i < normais.size(); ++i) {
        const std::string& n = normais[i];
        if (TamanhoUtf8(n) < 4) continue;
        if (n.find(k) != std::string::npos || k.find(n) != std::string::npos)
            return static_cast<int>(i);
    }
    return -1;
}

TResultadoTaxa CalcularTaxaEntrega(const TRegrasEntrega& regras, const std::string& bairro,
                                   double valorPedido) {
    TResultadoTaxa r;
    if (regras.SempreGratis) {
        r.Motivo = "entrega grátis";
        return r;
    }
    const int i = AcharBairro(regras, bairro);
    if (i < 0) {
        const std::string b = Aparar(bairro);
        if (regras.SoBairros && !b.empty()) {
            r.Atende = false;
            r.Motivo = "a loja não entrega no bairro " + b;
            return r;
        }
        if (regras.TaxaPadrao > 0) {
            r.Taxa = regras.TaxaPadrao;
            r.Motivo = "taxa de entrega";
        } else {
            r.Definida = false;
            r.Motivo = "taxa de entrega a definir";
        }
    } else {
        const size_t j = static_cast<size_t>(i);
        r.Taxa = j < regras.Taxas.size() ? regras.Taxas[j] : 0;
        if (r.Taxa > 0)
            r.Motivo = "taxa do bairro " + regras.Bairros[j];
        else
            r.Motivo = "entrega grátis no bairro " + regras.Bairros[j];
    }
    // Compared in cents: a products total summed in floating point may land a hair below.
    if (regras.GratisAcima > 0 &&
        Centavos::DeReais(valorPedido).valor >= Centavos::DeReais(regras.GratisAcima).valor) {
        r.Taxa = 0;
        r.Definida = true;
        r.Motivo = "entrega grátis em pedidos a partir de " + FormatarReais(regras.GratisAcima);
    }
    r.Taxa = Arredondar2(r.Taxa);
    return r;
}

std::string DescreverRegrasEntrega(const TRegrasEntrega& regras) {
    if (regras.SempreGratis) return "A entrega é grátis.";
    std::string s;
    if (regras.Bairros.empty()) {
        if (regras.TaxaPadrao > 0)
            s = "Taxa de entrega: " + FormatarReais(regras.TaxaPadrao) + ".";
        else if (!(regras.GratisAcima > 0))
            s = "A taxa de entrega é informada pela loja quando ela confirmar o pedido: não diga que a "
                "entrega é grátis e não invente valor de taxa.";
        else
            s = "Abaixo do valor para entrega grátis, a loja informa a taxa quando confirmar o pedido.";
    } else {
        s = "Taxa de entrega por bairro: ";
        for (size_t i = 0; i < regras.Bairros.size(); ++i) {
            if (i > 0) s += "; ";
            const double taxa = i < regras.Taxas.size() ? regras.Taxas[i] : 0;
            if (taxa > 0)
                s += regras.Bairros[i] + " " + FormatarReais(taxa);
            else
                s += regras.Bairros[i] + " grátis";
        }
        s += ".";
        if (regras.SoBairros)
            s += " Não entregamos em bairros fora dessa lista.";
        else if (regras.TaxaPadrao > 0)
            s += " Outros bairros: " + FormatarReais(regras.TaxaPadrao) + ".";
        else
            s += " Outros bairros: a loja informa a taxa quando confirmar o pedido (não invente valor).";
    }
    if (regras.GratisAcima > 0)
        s += " Entrega grátis em pedidos a partir de " + FormatarReais(regras.GratisAcima) + " em produtos.";
    return s;
}

}  // namespace zv
