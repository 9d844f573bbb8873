// The barcode search reads the product codes through the barcode indexes before it counts. Its
// answer must be the very text that the single statement with the OR over CODEAN gave: that
// statement is kept here as the reference, and both run on the sample store and on generated
// barcodes that hit every way a code can sit in the catalogue.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "assistant/busca_produtos.h"
#include "assistant/busca_regras.h"
#include "common/banco.h"
#include "tests/support/contexto_teste.h"

namespace zv {
namespace {

const char* const kFiltroAntigo =
    " AND (P.CODBARRA = CAST(:B AS VARCHAR(100)) OR P.CODIGO IN (SELECT C.CODPROD FROM CODEAN C "
    "WHERE C.CODBARRA = CAST(:B AS VARCHAR(100))))";

// The whole tool result for a barcode, as the one-statement filter gives it.
std::string BuscaReferencia(TContexto& ctx, const std::string& codigo, const std::string& categoria) {
    Conexao& con = ctx.Con();
    const TFiltroCategoria cat = FiltroCategoria(categoria);
    const TFiltroBusca filtro{kFiltroAntigo, {{"B", codigo}}};
    const Parametros pb{{"B", Valor::Texto(codigo)}};
    const Registro contagem = con.Abrir(SqlContagemBusca(filtro, cat.Sql), pb).Linha();
    if (contagem[0].ComoInt64() < 1) return kBuscaNadaEncontrado;

    TOpcoesProdutoBusca op;
    op.Hoje = SoData(ctx.Agora());
    op.MostrarQtd = ctx.Cfg().FMostrarQtd;
    op.BuscaPrincipio = ctx.Cfg().FBuscaPrincipio;
    Parametros p = pb;
    p.emplace_back("DT", Valor::Data(SomarDias(op.Hoje, -kDiasVendasBusca)));
    Json produtos = Json::array();
    const Resultado linhas = con.Abrir(SqlProdutosBusca(filtro, cat.Sql), p);
    for (const Registro& linha : linhas.Linhas()) produtos.push_back(ProdutoDaLinha(linha, op));
    Json r = Json::object();
    r["encontrados_total"] = contagem[0].ComoInt64();
    r["com_estoque"] = contagem[1].ComoInt64();
    r["mostrando"] = produtos.size();
    r["ordem"] = kBuscaOrdem;
    if (!cat.Nome.empty()) r["filtro_categoria"] = cat.Nome;
    r["produtos"] = std::move(produtos);
    return JsonCompacto(r);
}

class BuscaCodigoBarras : public ::testing::Test {
protected:
    void SetUp() override {
        const TDateTime hoje = con().Escalar("SELECT CURRENT_DATE FROM RDB$DATABASE").ComoDataHora();
        t.relogio.agora = SomarSegundos(hoje, 10 * 3600);
    }
    Conexao& con() { return t.db.Con(); }

    // Every code against the reference, for each category and with the optional members on and
    // off. Returns how many of the searches found something, so a case cannot pass empty.
    int Comparar(const std::set<std::string>& codigos) {
        int acharam = 0;
        for (const bool extras : {false, true}) {
            t.ctx.Ajustar().FMostrarQtd = extras;
            t.ctx.Ajustar().FBuscaPrincipio = extras;
            for (const std::string& codigo : codigos)
                for (const char* categoria : {"qualquer", "generico", "similar", "referencia"}) {
                    const std::string esperado = BuscaReferencia(t.ctx, codigo, categoria);
                    EXPECT_EQ(BuscarProdutos(t.ctx, Json{{"texto", codigo}, {"categoria", categoria}}), esperado)
                        << codigo << " " << categoria << (extras ? " (qtd, principio)" : "");
                    if (esperado != kBuscaNadaEncontrado) ++acharam;
                }
        }
        return acharam;
    }

    std::set<std::string> Distintos(const std::string& sql) {
        std::set<std::string> r;
        const Resultado linhas = con().Abrir(sql);
        for (const Registro& l : linhas.Linhas()) r.insert(l[0].ComoTexto());
        return r;
    }

    zvt::ContextoTeste t;
};

TEST_F(BuscaCodigoBarras, LojaDeExemploIgualAFormaAntiga) {
    // Every barcode of the sample, those of inactive and priceless products too, and codes
    // found nowhere.
    std::set<std::string> codigos = Distintos(
        "SELECT TRIM(CODBARRA) FROM PRODUTO WHERE CODBARRA IS NOT NULL UNION "
        "SELECT TRIM(CODBARRA) FROM CODEAN WHERE CODBARRA IS NOT NULL");
    for (auto it = codigos.begin(); it != codigos.end();) it = EhCodigoBarras(*it) ? std::next(it) : codigos.erase(it);
    ASSERT_GE(codigos.size(), 20u);
    codigos.insert({"1234567890123", "00000000", std::string(30, '7')});
    EXPECT_GT(Comparar(codigos), 0);
}

TEST_F(BuscaCodigoBarras, CodigosGeradosIguaisAFormaAntiga) {
    Transacao tr = con().Iniciar();
    auto produto = [&](int codigo, const std::string& descricao, const char* barra, int grupo, double preco,
                       double qtd, const char* ativo = "S") {
        tr.Executar("INSERT INTO PRODUTO (CODIGO, DESCRICAO, CODBARRA, GRUPO, FK_PRINCIPIO_ATIVO, PR_VENDA, "
                    "QTD_ATUAL, SNGPC, ATIVO) VALUES (:C, :D, :B, :G, 1, :P, :Q, 'NAO', :A)",
                    {{"C", codigo},
                     {"D", descricao},
                     {"B", barra ? Valor::Texto(barra) : Valor::Nulo()},
                     {"G", grupo},
                     {"P", preco},
                     {"Q", qtd},
                     {"A", ativo}});
    };
    int ean = 9000;
    auto extra = [&](const Valor& dono, const std::string& barra) {
        tr.Executar("INSERT INTO CODEAN (CODIGO, CODPROD, CODBARRA) VALUES (:C, :P, :B)",
                    {{"C", ++ean}, {"P", dono}, {"B", barra}});
    };
    // In PRODUTO and in CODEAN of the same product; listed twice in CODEAN.
    produto(5001, "AMBOS OS LUGARES", "7990000000011", 1, 10, 3);
    extra(5001, "7990000000011");
    produto(5002, "LISTADO DUAS VEZES", nullptr, 2, 11, 0);
    extra(5002, "7990000000028");
    extra(5002, "7990000000028");
    // One code on several products: its own, another's extra, an inactive one, one without
    // price, a product that does not exist and an extra without product.
    produto(5010, "COMPARTILHADO A", "7990000000035", 1, 5, 2);
    produto(5011, "COMPARTILHADO B", nullptr, 3, 6, 0);
    produto(5012, "COMPARTILHADO C", nullptr, 1, 7, 1, "N");
    produto(5013, "COMPARTILHADO D", nullptr, 1, 0, 1);
    for (const Valor& p : {Valor(5011), Valor(5012), Valor(5013), Valor(999999), Valor::Nulo(TipoValor::Inteiro)})
        extra(p, "7990000000035");
    // Only on an inactive product; a stored value with a trailing blank.
    produto(5020, "SO INATIVO", nullptr, 1, 5, 1, "N");
    extra(5020, "7990000000042");
    produto(5021, "COM BRANCO NO FIM", "7990000000059 ", 4, 8, 1);
    // Equal descriptions, stock and sales: their order comes from the database alone. Stored
    // out of code order, reached by both columns.
    for (int c : {5033, 5031, 5034, 5032}) produto(c, "EMPATE TOTAL", c % 2 ? "7990000000066" : nullptr, 1, 9, 1);
    extra(5032, "7990000000066");
    extra(5034, "7990000000066");
    for (int c : {5042, 5040, 5041}) produto(c, "EMPATE SO NO PRODUTO", "7990000000097", 1, 9, 1);
    for (int c : {5052, 5050, 5051}) {
        produto(c, "EMPATE SO NO CODEAN", nullptr, 1, 9, 1);
        extra(c, "7990000000103");
    }
    // 35 products on one code (only 30 shown), some sold in the last days, and 150 on another
    // (more than the list of codes takes).
    for (int i = 0; i < 35; ++i) {
        produto(5100 + i, "LOTE " + std::to_string(i % 4), nullptr, 1 + i % 4, 2, i % 3);
        extra(5100 + i, "7990000000073");
    }
    tr.Executar("INSERT INTO VENDAS_MASTER (CODIGO, DATA_EMISSAO, SITUACAO) VALUES (9001, CURRENT_DATE - 2, 'F')");
    for (int i = 0; i < 6; ++i)
        tr.Executar("INSERT INTO VENDAS_DETALHE (CODIGO, FKVENDA, ID_PRODUTO, QTD) VALUES (:C, 9001, :P, :Q)",
                    {{"C", 9001 + i}, {"P", 5100 + i * 5}, {"Q", 1 + i % 2}});
    for (int i = 0; i < 150; ++i) {
        produto(5200 + i, "MUITOS " + std::to_string(i % 7), nullptr, 1 + i % 3, 3, i % 2);
        extra(5200 + i, "7990000000080");
    }
    // And a random catalogue over a small pool of codes, so that the cases above also meet in
    // every mix.
    std::mt19937 gerador(20261217);
    auto sorteio = [&](int n) { return static_cast<int>(gerador() % static_cast<unsigned>(n)); };
    std::vector<std::string> pool;
    for (int i = 0; i < 25; ++i) pool.push_back("79911" + std::to_string(10000000 + i));
    for (int c = 6000; c < 6300; ++c) {
        const std::string barra = sorteio(3) ? pool[static_cast<size_t>(sorteio(25))] : "";
        produto(c, "SORTEIO " + std::to_string(sorteio(6)), barra.empty() ? nullptr : barra.c_str(), 1 + sorteio(8),
                sorteio(5) ? 4.5 : 0, sorteio(3), sorteio(10) ? "S" : "N");
        for (int k = sorteio(3); k > 0; --k) extra(c, pool[static_cast<size_t>(sorteio(25))]);
    }
    tr.Confirmar();

    std::set<std::string> codigos(pool.begin(), pool.end());
    codigos.insert({"7990000000011", "7990000000028", "7990000000035", "7990000000042", "7990000000059",
                    "7990000000066", "7990000000073", "7990000000080", "7990000000097", "7990000000103"});
    EXPECT_GT(Comparar(codigos), 100);

    // What the generated cases hold, seen through the tool.
    auto total = [&](const char* codigo) {
        Json r;
        EXPECT_TRUE(TentarLerJson(BuscarProdutos(t.ctx, Json{{"texto", codigo}}), r));
        return std::pair{r.value("encontrados_total", -1), r.value("mostrando", -1)};
    };
    t.ctx.Ajustar().FMostrarQtd = t.ctx.Ajustar().FBuscaPrincipio = false;
    EXPECT_EQ(total("7990000000011"), (std::pair{1, 1}));
    EXPECT_EQ(total("7990000000028"), (std::pair{1, 1}));
    EXPECT_EQ(total("7990000000035"), (std::pair{2, 2}));
    EXPECT_EQ(BuscarProdutos(t.ctx, Json{{"texto", "7990000000042"}}), kBuscaNadaEncontrado);
    EXPECT_EQ(total("7990000000059"), (std::pair{1, 1}));
    EXPECT_EQ(total("7990000000066"), (std::pair{4, 4}));
    EXPECT_EQ(total("7990000000073"), (std::pair{35, 30}));
    EXPECT_EQ(total("7990000000080"), (std::pair{150, 30}));
    EXPECT_EQ(total("7990000000097"), (std::pair{3, 3}));
    EXPECT_EQ(total("7990000000103"), (std::pair{3, 3}));
}

TEST(FiltroCodigoBarrasIndexado, ListaDeCodigosComoParametros) {
    const std::string b = "CAST(:B AS VARCHAR(100))";
    EXPECT_EQ(FiltroCodigoBarrasIndexado("789", {}).Sql, " AND (P.CODBARRA = " + b + ")");
    const TFiltroBusca f = FiltroCodigoBarrasIndexado("789", {1001, 5, 9000000000LL});
    EXPECT_EQ(f.Sql, " AND (P.CODBARRA = " + b + " OR P.CODIGO IN (:K0, :K1, :K2))");
    EXPECT_EQ(f.Parametros, (std::vector<std::pair<std::string, std::string>>{
                                {"B", "789"}, {"K0", "1001"}, {"K1", "5"}, {"K2", "9000000000"}}));
    // CODEAN is asked with the same cut text as the single statement binds.
    const std::string longo(300, '7');
    EXPECT_EQ(ParametroCodigoBarras(longo), FiltroCodigoBarras(longo).Parametros.at(0));
    EXPECT_EQ(FiltroCodigoBarrasIndexado(longo, {1}).Parametros.at(0), FiltroCodigoBarras(longo).Parametros.at(0));
}

}  // namespace
}  // namespace zv
