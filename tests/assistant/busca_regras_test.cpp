#include <gtest/gtest.h>

#include "assistant/busca_regras.h"
#include "common/datahora.h"

namespace zv {
namespace {

using Palavras = std::vector<std::string>;

TEST(PalavrasDaBusca, ExemplosDoAtendimento) {
    struct Caso {
        std::string texto;
        Palavras esperado;
    } casos[] = {
        {"Oi, tem dipirona?", {"DIPIRONA"}},
        {"dipirona gotas 500mg", {"DIPIRONA", "GOTAS", "500MG"}},
        // accents go after the upper-casing; stop words are compared without accents
        {"Remédio para dor de cabeça", {"DOR", "CABECA"}},
        {"Qual o preço do Nimesulida???", {"NIMESULIDA"}},
        // one-letter pieces are dropped, two letters are kept
        {"vitamina c e d3", {"VITAMINA", "D3"}},
        // every one of the fifteen separators
        {"aa,bb;cc/dd-ee+ff(gg)hh.ii?jj!kk:ll\"mm'nn*oo", {"AA", "BB", "CC", "DD", "EE"}},
        // only the first five meaningful words count
        {"losartana potassica 50mg caixa com 30 comprimidos", {"LOSARTANA", "POTASSICA", "50MG", "CAIXA", "30"}},
        // line breaks and tabs end a word too
        {"dipirona\r\ngotas\tinfantil", {"DIPIRONA", "GOTAS", "INFANTIL"}},
        // an emoji alone is one character
        {"dipirona 💊 ", {"DIPIRONA"}},
        {"Oi, bom dia! Tem aí?", {}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& c : casos) EXPECT_EQ(PalavrasDaBusca(c.texto), c.esperado) << c.texto;
}

TEST(PalavrasDaBusca, PalavrasVaziasSemCaixa) {
    for (const char* p : {"TEM", "QUERIA", "VCS", "REMEDIO", "MEDICAMENTO", "QUAL", "ESTOQUE"})
        EXPECT_TRUE(EhPalavraVaziaBusca(p)) << p;
    EXPECT_FALSE(EhPalavraVaziaBusca("DIPIRONA"));
    EXPECT_EQ(PalavrasDaBusca("Tem Medicamento com ESTOQUE, voCÊs"), Palavras{});
}

TEST(SinonimosDaPalavra, GrupoOuAPropriaPalavra) {
    EXPECT_EQ(SinonimosDaPalavra("GTS"), (Palavras{"GOTAS", "GOTA", "GTS", "GOT"}));
    EXPECT_EQ(SinonimosDaPalavra("GOTAS"), (Palavras{"GOTAS", "GOTA", "GTS", "GOT"}));
    EXPECT_EQ(SinonimosDaPalavra("DRG"), (Palavras{"COMPRIMIDO", "COMPRIMIDOS", "COMP", "CPR", "CPRS", "DRG"}));
    EXPECT_EQ(SinonimosDaPalavra("AMPOLA"), (Palavras{"INJETAVEL", "INJ", "AMPOLA", "AMPOLAS"}));
    EXPECT_EQ(SinonimosDaPalavra("GEN"), (Palavras{"GENERICO", "GEN"}));
    EXPECT_EQ(SinonimosDaPalavra("ENVELOPE"), (Palavras{"SACHE", "SACHES", "ENV", "ENVELOPE"}));
    // exact comparison, with case
    EXPECT_EQ(SinonimosDaPalavra("gts"), Palavras{"gts"});
    EXPECT_EQ(SinonimosDaPalavra("DIPIRONA"), Palavras{"DIPIRONA"});
}

TEST(CategoriaDoGrupo, PelaDescricao) {
    struct Caso {
        const char* grupo;
        const char* categoria;
    } casos[] = {
        {"MEDICAMENTOS GENERICOS", "generico"},  {"Genéricos", "generico"},
        {"MEDICAMENTOS SIMILARES", "similar"},   {"MEDICAMENTOS DE REFERÊNCIA", "referencia"},
        {"MARCAS", "referencia"},                {"MEDICAMENTOS ÉTICOS", "referencia"},
        {"éticos", "referencia"},                {"DERMOCOSMÉTICOS", ""},
        {"COSMETICOS", ""},                      {"PERFUMARIA", ""},
        {"", ""},
    };
    for (const auto& c : casos) EXPECT_EQ(CategoriaDoGrupo(c.grupo), c.categoria) << c.grupo;
}

TEST(FiltroCategoria, SoAsTresCategorias) {
    EXPECT_EQ(FiltroCategoria("generico").Nome, "generico");
    EXPECT_NE(FiltroCategoria("generico").Sql.find("CONTAINING 'GENER'"), std::string::npos);
    EXPECT_EQ(FiltroCategoria("SIMILAR").Nome, "similar");
    EXPECT_NE(FiltroCategoria("Referencia").Sql.find("NOT G2.DESCRICAO CONTAINING 'COSM'"), std::string::npos);
    for (const char* c : {"qualquer", "", "genérico", " generico", "generico' OR '1'='1"}) {
        EXPECT_EQ(FiltroCategoria(c).Nome, "") << c;
        EXPECT_EQ(FiltroCategoria(c).Sql, "") << c;
    }
}

TEST(EhCodigoBarras, OitoDigitosOuMais) {
    EXPECT_TRUE(EhCodigoBarras("78938236"));
    EXPECT_TRUE(EhCodigoBarras("7896004729435"));
    EXPECT_TRUE(EhCodigoBarras("17896004948178"));
    EXPECT_FALSE(EhCodigoBarras("7893823"));
    EXPECT_FALSE(EhCodigoBarras("7896004 729435"));
    EXPECT_FALSE(EhCodigoBarras("789600472943X"));
    EXPECT_FALSE(EhCodigoBarras(""));
}

TEST(FiltrosRelaxados, TiraAsUltimasPalavras) {
    const auto filtros = FiltrosRelaxados({"DIPIRONA", "GOTAS", "750MG"});
    ASSERT_EQ(filtros.size(), 3u);
    EXPECT_EQ(filtros[0].Sql,
              " AND (P.DESCRICAO CONTAINING CAST(:P0_0 AS VARCHAR(100)))"
              " AND (P.DESCRICAO CONTAINING CAST(:P1_0 AS VARCHAR(100)) OR P.DESCRICAO CONTAINING CAST(:P1_1 AS "
              "VARCHAR(100)) OR P.DESCRICAO CONTAINING CAST(:P1_2 AS VARCHAR(100)) OR P.DESCRICAO CONTAINING "
              "CAST(:P1_3 AS VARCHAR(100)))"
              " AND (P.DESCRICAO CONTAINING CAST(:P2_0 AS VARCHAR(100)))");
    using P = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(filtros[0].Parametros, (P{{"P0_0", "DIPIRONA"},
                                        {"P1_0", "GOTAS"},
                                        {"P1_1", "GOTA"},
                                        {"P1_2", "GTS"},
                                        {"P1_3", "GOT"},
                                        {"P2_0", "750MG"}}));
    EXPECT_EQ(filtros[1], FiltroPalavras({"DIPIRONA", "GOTAS", "750MG"}, 2));
    EXPECT_EQ(filtros[1].Parametros.size(), 5u);
    EXPECT_EQ(filtros[2].Sql, " AND (P.DESCRICAO CONTAINING CAST(:P0_0 AS VARCHAR(100)))");
    EXPECT_TRUE(FiltrosRelaxados({}).empty());
}

TEST(FiltrosDaBusca, ValoresSoComoParametrosCortados) {
    const std::string longo(300, 'x');
    const std::string aspas = "a' OR 1=1 --";
    for (const TFiltroBusca& f : {FiltroPrincipio(aspas), FiltroCodigoBarras(aspas), FiltroPalavras({aspas}, 1)}) {
        EXPECT_EQ(f.Sql.find(aspas), std::string::npos) << f.Sql;
        EXPECT_EQ(f.Parametros.at(0).second, aspas);
    }
    EXPECT_EQ(FiltroPrincipio(longo).Parametros.at(0).second.size(), 100u);
    EXPECT_EQ(FiltroCodigoBarras(longo).Parametros.at(0).second.size(), 100u);
    EXPECT_EQ(FiltroPalavras({longo}, 1).Parametros.at(0).second.size(), 100u);
    // cut by characters, never inside one
    const std::string acentos = std::string(99, 'a') + "ÇÇ";
    EXPECT_EQ(FiltroPrincipio(acentos).Parametros.at(0).second, std::string(99, 'a') + "Ç");
    // one parameter, named twice in the SQL
    EXPECT_EQ(FiltroPrincipio("x").Parametros.size(), 1u);
    EXPECT_NE(SqlContagemBusca(FiltroCodigoBarras("1"), "").find("CODEAN C WHERE C.CODBARRA = CAST(:B AS VARCHAR(100))"),
              std::string::npos);
}

TEST(PromocaoValida, AmbasAsPontasIncluidas) {
    const TDateTime hoje = CodificarDataHora(2026, 12, 16, 15, 30);
    const TDateTime d = CodificarDataHora(2026, 12, 16);
    struct Caso {
        double preco;
        TDateTime inicio, fim;
        bool vale;
    } casos[] = {
        {9.9, d - 5, d + 5, true},  {9.9, d - 5, d, true},     {9.9, d, d + 5, true},
        {9.9, d, d, true},          {9.9, d - 9, d - 1, false}, {9.9, d + 1, d + 9, false},
        {9.9, d - 5, 0, false},     {9.9, 0, d + 5, false},     {0, d - 5, d + 5, false},
        {-1, d - 5, d + 5, false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(PromocaoValida(c.preco, c.inicio, c.fim, hoje), c.vale) << c.preco << " " << c.inicio << " " << c.fim;
}

Registro Linha(Valor promo, TDateTime inicio, TDateTime fim, Valor qtd, const char* sngpc, const char* grupo,
               const char* principio) {
    Registro r;
    r.Adicionar("CODIGO", Valor::Inteiro(1004));
    r.Adicionar("DESCRICAO", Valor::Texto("NOVALGINA 1G C/10 COMP  "));
    r.Adicionar("PR_VENDA", Valor::Moeda(Centavos{1990}));
    r.Adicionar("PRECO_PROMO_VAREJO", promo);
    r.Adicionar("INICIO_PROMOCAO", inicio ? Valor::Data(inicio) : Valor::Nulo(TipoValor::Data));
    r.Adicionar("FIM_PROMOCAO", fim ? Valor::Data(fim) : Valor::Nulo(TipoValor::Data));
    r.Adicionar("QTD_ATUAL", qtd);
    r.Adicionar("SNGPC", Valor::Texto(sngpc));
    r.Adicionar("VENDIDO", Valor::Numero(3));
    r.Adicionar("GRUPO_DESC", Valor::Texto(grupo));
    r.Adicionar("PRINCIPIO_DESC", principio ? Valor::Texto(principio) : Valor::Nulo());
    return r;
}

TEST(ProdutoDaLinha, MembrosEmOrdemEOpcionais) {
    const TDateTime d = CodificarDataHora(2026, 12, 16);
    TOpcoesProdutoBusca op;
    op.Hoje = d;

    Json p = ProdutoDaLinha(Linha(Valor::Moeda(Centavos{1690}), d - 5, d, Valor::Numero(12), " sim ",
                                  "MEDICAMENTOS DE REFERENCIA", " DIPIRONA SÓDICA "),
                            op);
    EXPECT_EQ(JsonCompacto(p),
              "{\"codigo\":1004,\"descricao\":\"NOVALGINA 1G C/10 COMP\",\"preco\":16.9,\"em_promocao\":true,"
              "\"preco_sem_promocao\":19.9,\"disponivel\":true,\"exige_receita\":true,\"categoria\":\"referencia\"}");

    op.MostrarQtd = true;
    op.BuscaPrincipio = true;
    p = ProdutoDaLinha(Linha(Valor::Moeda(Centavos{1690}), d - 5, 0, Valor::Numero(2.5), "NAO", "PERFUMARIA",
                             " DIPIRONA SÓDICA "),
                       op);
    EXPECT_EQ(JsonCompacto(p),
              "{\"codigo\":1004,\"descricao\":\"NOVALGINA 1G C/10 COMP\",\"preco\":19.9,\"disponivel\":true,"
              "\"quantidade_em_estoque\":2.5,\"exige_receita\":false,\"principio_ativo\":\"DIPIRONA S\\u00d3DICA\"}");

    // no stock (negative counts as none), nulls everywhere
    p = ProdutoDaLinha(Linha(Valor::Nulo(TipoValor::Moeda), 0, 0, Valor::Numero(-2), "", "", nullptr), op);
    EXPECT_EQ(JsonCompacto(p),
              "{\"codigo\":1004,\"descricao\":\"NOVALGINA 1G C/10 COMP\",\"preco\":19.9,\"disponivel\":false,"
              "\"quantidade_em_estoque\":-2,\"exige_receita\":false}");
}

}  // namespace
}  // namespace zv
