#include <gtest/gtest.h>

#include <algorithm>

#include "assistant/busca_produtos.h"
#include "assistant/busca_regras.h"
#include "common/banco.h"
#include "tests/support/contexto_teste.h"

namespace zv {
namespace {

using Codigos = std::vector<int64_t>;

// The sample pharmacy plus rows for the cases it lacks. Dates come from the database, like
// the sample's own, and the clock is set to the same day.
class BuscarProdutosTeste : public ::testing::Test {
protected:
    void SetUp() override {
        Conexao& con = t.db.Con();
        const TDateTime hoje = con.Escalar("SELECT CURRENT_DATE FROM RDB$DATABASE").ComoDataHora();
        t.relogio.agora = SomarSegundos(hoje, 10 * 3600);
        const std::string ins =
            "INSERT INTO PRODUTO (CODIGO, DESCRICAO, CODBARRA, GRUPO, FK_PRINCIPIO_ATIVO, PR_VENDA, "
            "PRECO_PROMO_VAREJO, INICIO_PROMOCAO, FIM_PROMOCAO, QTD_ATUAL, SNGPC, ATIVO) VALUES ";
        con.Executar(ins + "(3100, 'COLIRIO PROMO ACABA HOJE', '7000000000017', 5, NULL, 20, 15, "
                           "CURRENT_DATE - 3, CURRENT_DATE, 4, 'NAO', 'S')");
        con.Executar(ins + "(3101, 'COLIRIO PROMO COMECA HOJE', '7000000000024', 5, NULL, 10, 8, "
                           "CURRENT_DATE, CURRENT_DATE + 3, 4, 'NAO', 'S')");
        con.Executar(ins + "(3102, 'ALCOOL GEL A GRANEL LITRO', '7000000000031', 8, NULL, 30, NULL, NULL, NULL, "
                           "2.5, 'NAO', 'S')");
        con.Executar(ins + "(3103, 'ETIQUETA LOTE 1234567', '7000000000048', 8, NULL, 1, NULL, NULL, NULL, 1, "
                           "'NAO', 'S')");
        // Holds 1001's barcode in its description: a barcode search must not find it.
        con.Executar(ins + "(3104, 'KIT BRINDE 7896004729435', '7000000000055', 8, NULL, 1, NULL, NULL, NULL, 1, "
                           "'NAO', 'S')");
        // 35 vitamins, the odd ones in stock.
        for (int i = 1; i <= 35; ++i)
            con.Executar(ins + "(:C, :D, NULL, 5, NULL, 9.9, NULL, NULL, NULL, :Q, 'NAO', 'S')",
                         {{"C", 3200 + i}, {"D", "VITAMINA C 1G TESTE " + std::to_string(100 + i)}, {"Q", i % 2}});
    }

    Json Buscar(const Json& entrada) {
        const std::string s = BuscarProdutos(t.ctx, entrada);
        Json j;
        EXPECT_TRUE(TentarLerJson(s, j)) << s;
        return j;
    }

    static Codigos CodigosDe(const Json& r) {
        Codigos c;
        if (r.contains("produtos"))
            for (const auto& p : r["produtos"]) c.push_back(p["codigo"].get<int64_t>());
        return c;
    }

    Codigos BuscarCodigos(const Json& entrada) { return CodigosDe(Buscar(entrada)); }

    static Json Texto(const std::string& texto, const std::string& categoria = "qualquer") {
        return Json{{"texto", texto}, {"categoria", categoria}};
    }

    // The single product found by a barcode.
    Json PorCodigoBarras(const std::string& codigo) {
        const Json r = Buscar(Texto(codigo));
        EXPECT_EQ(r.value("mostrando", 0), 1) << codigo;
        return r.contains("produtos") && !r["produtos"].empty() ? r["produtos"][0] : Json();
    }

    zvt::ContextoTeste t;
};

const Codigos kDipirona{1002, 1003, 1001, 1008, 1007};

TEST_F(BuscarProdutosTeste, ResultadoCompletoEmOrdem) {
    // In stock first, then by units sold in 90 days (1001's cancelled and old sales do not
    // count), then by description; the out-of-stock ampoule last.
    EXPECT_EQ(BuscarProdutos(t.ctx, Texto("Oi, tem dipirona?")),
              "{\"encontrados_total\":5,\"com_estoque\":4,\"mostrando\":5,"
              "\"ordem\":\"com estoque primeiro, depois os mais vendidos da loja\",\"produtos\":["
              "{\"codigo\":1002,\"descricao\":\"DIPIRONA SODICA 1G C/10 COMP - MEDLEY\",\"preco\":9.49,"
              "\"disponivel\":true,\"exige_receita\":false,\"categoria\":\"generico\"},"
              "{\"codigo\":1003,\"descricao\":\"DIPIRONA SODICA GOTAS 500MG/ML 20ML - PRATI\",\"preco\":6.9,"
              "\"disponivel\":true,\"exige_receita\":false,\"categoria\":\"generico\"},"
              "{\"codigo\":1001,\"descricao\":\"DIPIRONA SODICA 500MG C/10 COMP - EMS\",\"preco\":5.99,"
              "\"disponivel\":true,\"exige_receita\":false,\"categoria\":\"generico\"},"
              "{\"codigo\":1008,\"descricao\":\"DIPIRONA SODICA XAROPE 50MG/ML 100ML\",\"preco\":9.9,"
              "\"disponivel\":true,\"exige_receita\":false,\"categoria\":\"similar\"},"
              "{\"codigo\":1007,\"descricao\":\"DIPIRONA SODICA 500MG/ML SOL INJ 2ML AMPOLA\",\"preco\":3.5,"
              "\"disponivel\":false,\"exige_receita\":false,\"categoria\":\"generico\"}]}");
    // Prescription flag, and a group without category.
    EXPECT_EQ(PorCodigoBarras("7896004253916").value("exige_receita", false), true);
    EXPECT_FALSE(PorCodigoBarras("7899706397872").contains("categoria"));
}

TEST_F(BuscarProdutosTeste, VendasDosUltimos90DiasComAmbasAsPontas) {
    Conexao& con = t.db.Con();
    for (const auto& [codigo, letra] : {std::pair{3300, "A"}, {3301, "B"}, {3302, "C"}})
        con.Executar("INSERT INTO PRODUTO (CODIGO, DESCRICAO, GRUPO, PR_VENDA, QTD_ATUAL, SNGPC, ATIVO) "
                     "VALUES (:C, :D, 5, 5, 1, 'NAO', 'S')",
                     {{"C", codigo}, {"D", std::string("JANELA VENDAS ") + letra}});
    // C sold once exactly 90 days ago (counts); A sold more one day earlier (does not).
    con.Executar("INSERT INTO VENDAS_MASTER (CODIGO, DATA_EMISSAO, SITUACAO) VALUES (6001, CURRENT_DATE - 90, 'F')");
    con.Executar("INSERT INTO VENDAS_MASTER (CODIGO, DATA_EMISSAO, SITUACAO) VALUES (6002, CURRENT_DATE - 91, 'F')");
    con.Executar("INSERT INTO VENDAS_DETALHE (CODIGO, FKVENDA, ID_PRODUTO, QTD) VALUES (6001, 6001, 3302, 1)");
    con.Executar("INSERT INTO VENDAS_DETALHE (CODIGO, FKVENDA, ID_PRODUTO, QTD) VALUES (6002, 6002, 3300, 5)");
    EXPECT_EQ(BuscarCodigos(Texto("janela vendas")), (Codigos{3302, 3300, 3301}));
}

TEST_F(BuscarProdutosTeste, PalavrasSinonimosERelaxamento) {
    struct Caso {
        const char* texto;
        Codigos esperado;
    } casos[] = {
        {"dipirona gotas 750mg", {1003}},  // no 750MG: retried with DIPIRONA and GOTAS
        {"dipirona gts", {1003}},          // GTS stands for the whole drops group
        {"dipirona xyz abc", kDipirona},   // down to DIPIRONA alone
        {"amoxicilina capsula", {1030}},   // CAPSULA finds "CAPS"
        {"losartana 50 comprimido", {1050}},
        {"tylenol", {1012, 1013}},
        {"1234567", {3103}},                 // seven digits: a word of the description
        {"shampoo", {2020, 2021}},           // the inactive shampoo is never shown
        {"novalgina gotas", {1005}},
    };
    for (const auto& c : casos) EXPECT_EQ(BuscarCodigos(Texto(c.texto)), c.esperado) << c.texto;

    EXPECT_EQ(BuscarProdutos(t.ctx, Texto("xpto inexistente")), kBuscaNadaEncontrado);
    EXPECT_EQ(BuscarProdutos(t.ctx, Texto("sacola")), kBuscaNadaEncontrado);  // no price
    EXPECT_EQ(BuscarProdutos(t.ctx, Texto("Oi, tem?")), kBuscaInformeNome);
}

TEST_F(BuscarProdutosTeste, MaisDeTrinta) {
    const Json r = Buscar(Texto("vitamina"));
    EXPECT_EQ(r["encontrados_total"], 35);
    EXPECT_EQ(r["com_estoque"], 18);
    EXPECT_EQ(r["mostrando"], 30);
    ASSERT_EQ(r["produtos"].size(), 30u);
    for (size_t i = 0; i < 30; ++i) EXPECT_EQ(r["produtos"][i]["disponivel"], i < 18) << i;
}

TEST_F(BuscarProdutosTeste, CodigoDeBarras) {
    struct Caso {
        Json texto;
        Codigos esperado;
    } casos[] = {
        {"7896004729435", {1001}},   // PRODUTO.CODBARRA, never the description that holds it
        {"7899161946820", {1001}},   // CODEAN
        {"17896004948178", {1050}},  // DUN-14 in CODEAN
        {"78938236", {2031}},        // EAN-8
        {"7893081368960", {2001}},
        {7896004729435LL, {1001}},   // sent as a number
        {" 7896004729435 ", {1001}},
    };
    for (const auto& c : casos)
        EXPECT_EQ(BuscarCodigos(Json{{"texto", c.texto}, {"categoria", "qualquer"}}), c.esperado) << c.texto;
    // An inactive product's barcode, and an unknown one: nothing, without looking at names.
    EXPECT_EQ(BuscarProdutos(t.ctx, Texto("7891010892395")), kBuscaNadaEncontrado);
    EXPECT_EQ(BuscarProdutos(t.ctx, Texto("1234567890123")), kBuscaNadaEncontrado);
    // What the conversation turn sends: only the text.
    EXPECT_EQ(BuscarCodigos(Json{{"texto", "7896004729435"}}), Codigos{1001});
}

TEST_F(BuscarProdutosTeste, Promocoes) {
    struct Caso {
        const char* codigo;
        double preco;
        bool promocao;
        double semPromocao;
    } casos[] = {
        {"7891058485818", 16.9, true, 19.9},  // running
        {"7000000000017", 15, true, 20},      // ends today
        {"7000000000024", 8, true, 10},       // starts today
        {"7899547182378", 10.9, false, 0},    // no end date
        {"7500435391610", 22.9, false, 0},    // over
        {"4005900038609", 69.9, false, 0},    // not yet
    };
    for (const auto& c : casos) {
        const Json p = PorCodigoBarras(c.codigo);
        EXPECT_DOUBLE_EQ(p.value("preco", -1.0), c.preco) << c.codigo;
        EXPECT_EQ(p.contains("em_promocao"), c.promocao) << c.codigo;
        EXPECT_DOUBLE_EQ(p.value("preco_sem_promocao", 0.0), c.semPromocao) << c.codigo;
    }
    const std::string texto = JsonCompacto(PorCodigoBarras("7000000000017"));
    EXPECT_NE(texto.find("\"preco\":15,\"em_promocao\":true,\"preco_sem_promocao\":20,\"disponivel\""),
              std::string::npos)
        << texto;
}

TEST_F(BuscarProdutosTeste, QuantidadeSoQuandoConfigurada) {
    EXPECT_FALSE(PorCodigoBarras("7896004729435").contains("quantidade_em_estoque"));
    t.ctx.Ajustar().FMostrarQtd = true;
    struct Caso {
        const char* codigo;
        double qtd;
        bool disponivel;
    } casos[] = {{"7896004729435", 48, true}, {"7000000000031", 2.5, true}, {"7896422919890", -2, false},
                 {"7891058372835", 0, false}};
    for (const auto& c : casos) {
        const Json p = PorCodigoBarras(c.codigo);
        EXPECT_DOUBLE_EQ(p.value("quantidade_em_estoque", -99.0), c.qtd) << c.codigo;
        EXPECT_EQ(p.value("disponivel", !c.disponivel), c.disponivel) << c.codigo;
    }
    EXPECT_NE(JsonCompacto(PorCodigoBarras("7000000000031")).find("\"disponivel\":true,\"quantidade_em_estoque\":2.5,"),
              std::string::npos);
}

TEST_F(BuscarProdutosTeste, Categorias) {
    struct Caso {
        const char* texto;
        const char* categoria;
        Codigos esperado;
        const char* filtro;  // nullptr: no "filtro_categoria"
    } casos[] = {
        {"dipirona", "generico", {1002, 1003, 1001, 1007}, "generico"},
        {"dipirona", "GENERICO", {1002, 1003, 1001, 1007}, "generico"},
        {"dipirona", "similar", {1008}, "similar"},
        {"novalgina", "referencia", {1004, 1005}, "referencia"},
        {"advil", "referencia", {1022}, "referencia"},  // ÉTICOS
        {"protetor solar", "qualquer", {2011, 2010, 2012}, nullptr},
        {"dipirona", "", kDipirona, nullptr},
    };
    for (const auto& c : casos) {
        const Json r = Buscar(Texto(c.texto, c.categoria));
        EXPECT_EQ(CodigosDe(r), c.esperado) << c.texto << " " << c.categoria;
        EXPECT_EQ(r.contains("filtro_categoria"), c.filtro != nullptr) << c.texto << " " << c.categoria;
        if (c.filtro) {
            EXPECT_EQ(r["filtro_categoria"], c.filtro);
        }
    }
    // The cosmetics group holds "ÉTICO" but is no reference medicine.
    EXPECT_EQ(BuscarProdutos(t.ctx, Texto("protetor solar", "referencia")), kBuscaNadaEncontrado);
    // The key sits between "ordem" and "produtos".
    EXPECT_NE(BuscarProdutos(t.ctx, Texto("dipirona", "similar"))
                  .find("\"ordem\":\"com estoque primeiro, depois os mais vendidos da loja\","
                        "\"filtro_categoria\":\"similar\",\"produtos\":["),
              std::string::npos);
}

TEST_F(BuscarProdutosTeste, PrincipioAtivo) {
    t.ctx.Ajustar().FBuscaPrincipio = true;
    Json entrada{{"texto", "novalgina"}, {"categoria", "qualquer"}, {"principio_ativo", " dipirona "}};

    // Found by ingredient: the text is not used at all.
    std::string s = BuscarProdutos(t.ctx, entrada);
    EXPECT_NE(s.find("\"ordem\":\"com estoque primeiro, depois os mais vendidos da loja\","
                     "\"busca\":\"pelo princ\\u00edpio ativo do cadastro: dipirona\",\"produtos\":["),
              std::string::npos)
        << s;
    Json r = Buscar(entrada);
    EXPECT_EQ(r["encontrados_total"], 9);  // dipirona products and the compound that holds it
    Codigos c = CodigosDe(r);
    std::sort(c.begin(), c.end());
    EXPECT_EQ(c, (Codigos{1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1065}));
    EXPECT_EQ(r["produtos"][0]["principio_ativo"], "DIPIRONA SÓDICA");

    // Accented text reaches the WIN1252 column intact.
    r = Buscar(Json{{"texto", ""}, {"categoria", "qualquer"}, {"principio_ativo", "DIPIRONA SÓDICA"}});
    EXPECT_EQ(r["encontrados_total"], 9);

    // With a category the ingredient count already applies it.
    entrada["categoria"] = "generico";
    r = Buscar(entrada);
    EXPECT_EQ(CodigosDe(r), (Codigos{1002, 1003, 1001, 1007}));
    EXPECT_EQ(r["filtro_categoria"], "generico");
    EXPECT_TRUE(r.contains("busca"));

    // Nothing by ingredient: the text decides, without "busca".
    entrada = Json{{"texto", "novalgina"}, {"categoria", "qualquer"}, {"principio_ativo", "xyzabc"}};
    r = Buscar(entrada);
    EXPECT_EQ(CodigosDe(r), (Codigos{1004, 1005}));
    EXPECT_FALSE(r.contains("busca"));

    entrada["texto"] = "";
    EXPECT_EQ(BuscarProdutos(t.ctx, entrada), kBuscaInformeNome);

    // Products without an ingredient carry no "principio_ativo".
    EXPECT_FALSE(PorCodigoBarras("7500435773690").contains("principio_ativo"));

    // Switched off: the ingredient is ignored and never shown.
    t.ctx.Ajustar().FBuscaPrincipio = false;
    entrada = Json{{"texto", "novalgina"}, {"categoria", "qualquer"}, {"principio_ativo", "dipirona"}};
    r = Buscar(entrada);
    EXPECT_EQ(CodigosDe(r), (Codigos{1004, 1005}));
    EXPECT_FALSE(r.contains("busca"));
    EXPECT_FALSE(r["produtos"][0].contains("principio_ativo"));
}

TEST_F(BuscarProdutosTeste, TextoHostilNaoMudaOSql) {
    const int64_t antes = t.db.Con().Escalar("SELECT COUNT(*) FROM PRODUTO").ComoInt64();
    struct Caso {
        std::string texto;
        Codigos esperado;  // empty: the fixed "nothing found" text
    } casos[] = {
        {"dipirona' OR 1=1 --", kDipirona},
        {"\"dipirona\"", kDipirona},
        {"dipirona 💊💊", kDipirona},
        {"'; DROP TABLE PRODUTO; --", {}},
        {"%% __", {}},  // no wildcards: these are plain characters
        {std::string(10000, 'A'), {}},
        {std::string(5000, '7'), {}},  // a barcode that long is cut and found nowhere
        {"dipirona " + std::string(3000, 'x') + " gotas", kDipirona},
    };
    for (const auto& c : casos) {
        const std::string s = BuscarProdutos(t.ctx, Texto(c.texto));
        if (c.esperado.empty()) {
            EXPECT_EQ(s, kBuscaNadaEncontrado) << c.texto.substr(0, 40);
        } else {
            Json r;
            ASSERT_TRUE(TentarLerJson(s, r)) << s;
            EXPECT_EQ(CodigosDe(r), c.esperado) << c.texto.substr(0, 40);
        }
    }
    // Category and ingredient pick fixed fragments or travel as parameters.
    EXPECT_EQ(BuscarCodigos(Texto("dipirona", "generico' OR '1'='1")), kDipirona);
    t.ctx.Ajustar().FBuscaPrincipio = true;
    EXPECT_EQ(BuscarCodigos(Json{{"texto", "tylenol"}, {"categoria", "qualquer"}, {"principio_ativo", "x' OR '1'='1"}}),
              (Codigos{1012, 1013}));
    EXPECT_EQ(t.db.Con().Escalar("SELECT COUNT(*) FROM PRODUTO").ComoInt64(), antes);
}

TEST_F(BuscarProdutosTeste, EntradaAusenteOuMalTipada) {
    struct Caso {
        Json entrada;
        const char* esperado;
    } casos[] = {
        {Json(), kBuscaInformeNome},
        {Json::array({"dipirona"}), kBuscaInformeNome},
        {Json::object(), kBuscaInformeNome},
        {Json{{"texto", nullptr}, {"categoria", nullptr}}, kBuscaInformeNome},
        {Json{{"texto", {{"nome", "dipirona"}}}}, kBuscaInformeNome},
        {Json{{"texto", Json::array({"dipirona"})}}, kBuscaInformeNome},
        {Json{{"texto", true}}, kBuscaNadaEncontrado},  // read as the word TRUE
        {Json{{"Texto", "dipirona"}}, kBuscaInformeNome},
    };
    for (const auto& c : casos) EXPECT_EQ(BuscarProdutos(t.ctx, c.entrada), c.esperado) << c.entrada.dump();
    // A category of the wrong type reads as no category.
    EXPECT_EQ(BuscarCodigos(Json{{"texto", "dipirona"}, {"categoria", 3}}), kDipirona);
}

TEST_F(BuscarProdutosTeste, ErroDoBancoVaiParaQuemChamou) {
    t.db.Con().Executar("ALTER TABLE PRODUTO DROP SNGPC");
    EXPECT_THROW(BuscarProdutos(t.ctx, Texto("dipirona")), ErroBanco);
    // Without a connection the call fails the same way.
    t.ctx.FCon.reset();
    EXPECT_THROW(BuscarProdutos(t.ctx, Texto("dipirona")), ErroBanco);
}

}  // namespace
}  // namespace zv
