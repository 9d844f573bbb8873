#pragma once
// uTaxaEntrega: the store's delivery fee rules, the fee of one order and the sentence that
// tells the assistant the rules. Pure: the loader lives in taxa_entrega_banco.cpp.
#include <string>
#include <vector>

namespace zv {

class Conexao;

struct TRegrasEntrega {
    double TaxaPadrao = 0;     // reais; 0 when none
    bool SempreGratis = false;
    double GratisAcima = 0;    // products total from which delivery is free; 0 when none
    bool SoBairros = false;    // deliver only to the listed neighbourhoods
    std::vector<std::string> Bairros;  // trimmed names, ordered by name
    std::vector<double> Taxas;         // parallel to Bairros; 0 = free there
};

struct TResultadoTaxa {
    double Taxa = 0;        // reais, two places
    bool Atende = true;     // the store delivers there
    bool Definida = true;   // false: the store tells the fee when it confirms
    std::string Motivo;
};

// Trimmed, upper-cased, accents removed, runs of blanks reduced to one.
std::string NormalizarBairro(const std::string& texto);
// Index into Bairros, or -1: exact normal form first, then containment (both 4+ characters).
int AcharBairro(const TRegrasEntrega& regras, const std::string& bairro);
// valorPedido is the products total, in reais.
TResultadoTaxa CalcularTaxaEntrega(const TRegrasEntrega& regras, const std::string& bairro,
                                   double valorPedido);
std::string DescreverRegrasEntrega(const TRegrasEntrega& regras);

// Reads the rules of company `empresa` (the first company when 0 or below). Databases whose
// EMPRESA lacks the newer columns give the default fee alone; a missing TAXA_ENTREGA_BAIRRO
// gives no neighbourhood list. Errors of the fallback query go to the caller.
TRegrasEntrega CarregarRegrasEntrega(Conexao& con, int empresa);

}  // namespace zv
