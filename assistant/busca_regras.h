#pragma once
// The product search without the database: which words of a customer's text are searched,
// the synonym groups of pharmacy abbreviations, the SQL filters built from them (every
// outside value travels as a named parameter, never inside the SQL text), the category of a
// product group and the product object of one result row.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/datahora.h"
#include "common/json.h"
#include "common/valor.h"

namespace zv {

inline constexpr size_t kMaxPalavrasBusca = 5;
inline constexpr size_t kMaxTextoParametroBusca = 100;  // characters of each bound text
inline constexpr int kDiasVendasBusca = 90;

// The two results when nothing is found: with at least one search word, and without any.
extern const char* const kBuscaNadaEncontrado;
extern const char* const kBuscaInformeNome;
extern const char* const kBuscaOrdem;
extern const char* const kBuscaPorPrincipio;  // followed by the ingredient asked for

// Upper-cased, accent-free words of the text, stop words and one-letter pieces dropped,
// at most the first five.
std::vector<std::string> PalavrasDaBusca(const std::string& texto);
bool EhPalavraVaziaBusca(const std::string& palavraMaiuscula);

// The synonym group that holds the word (exact comparison), or the word alone.
std::vector<std::string> SinonimosDaPalavra(const std::string& palavra);

// "generico", "similar", "referencia" or empty, from a product group's description.
std::string CategoriaDoGrupo(const std::string& descricaoGrupo);

// At least 8 characters, all digits: searched as a barcode and never in the description.
bool EhCodigoBarras(const std::string& texto);

// A WHERE fragment (starting with " AND") and its named text parameters.
struct TFiltroBusca {
    std::string Sql;
    std::vector<std::pair<std::string, std::string>> Parametros;
    bool operator==(const TFiltroBusca&) const = default;
};

// The fixed fragment chosen by the category asked for; Nome is empty when none applies.
struct TFiltroCategoria {
    std::string Nome;
    std::string Sql;
};
TFiltroCategoria FiltroCategoria(const std::string& categoria);

TFiltroBusca FiltroPrincipio(const std::string& principio);
// A barcode in PRODUTO.CODBARRA or in CODEAN, in one statement. The subquery inside its OR keeps
// both barcode indexes out of the plan, so every product is read: the search asks CODEAN first
// (SqlProdutosDoCodean) and writes its answer into FiltroCodigoBarrasIndexado. This form stays
// for a code on more products than such a list should carry.
TFiltroBusca FiltroCodigoBarras(const std::string& codigo);
inline constexpr size_t kMaxCodigosPorCodigoBarras = 100;
// The products that list the barcode :B among their extra barcodes (one index lookup), each once.
std::string SqlProdutosDoCodean();
// Parameter B of the barcode statements.
std::pair<std::string, std::string> ParametroCodigoBarras(const std::string& codigo);
// FiltroCodigoBarras with the CODEAN subquery replaced by its answer: both sides of the OR
// are then index lookups. It names the same columns as that form, which keeps the order of
// rows tied on every sort key as it was (the server's sort compares the columns it carries).
TFiltroBusca FiltroCodigoBarrasIndexado(const std::string& codigo, const std::vector<int64_t>& produtosCodean);
// Every one of the first n words must be in the description, through its synonym group.
TFiltroBusca FiltroPalavras(const std::vector<std::string>& palavras, size_t n);
// The word filters tried in order: all words, then dropping the last one at a time.
std::vector<TFiltroBusca> FiltrosRelaxados(const std::vector<std::string>& palavras);

// Count (total, in stock) and product query for a filter and a category fragment. The product
// query also takes the date parameter DT (start of the sales window).
std::string SqlContagemBusca(const TFiltroBusca& filtro, const std::string& sqlCategoria);
std::string SqlProdutosBusca(const TFiltroBusca& filtro, const std::string& sqlCategoria);

// A promotion runs from its first to its last day, both included; 0 is a missing date.
bool PromocaoValida(double precoPromocao, TDateTime inicio, TDateTime fim, TDateTime hoje);

struct TOpcoesProdutoBusca {
    TDateTime Hoje = 0;
    bool MostrarQtd = false;
    bool BuscaPrincipio = false;
};
// One row of the product query as the product object of the result.
Json ProdutoDaLinha(const Registro& linha, const TOpcoesProdutoBusca& op);

}  // namespace zv
