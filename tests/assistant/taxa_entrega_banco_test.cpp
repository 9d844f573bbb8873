#include <gtest/gtest.h>

#include "assistant/taxa_entrega.h"
#include "common/banco.h"
#include "tests/support/banco_teste.h"

namespace zv {
namespace {

void Preparar(Conexao& con) {
    con.Executar(
        "INSERT INTO EMPRESA (CODIGO, TAXA_ENTREGA_PADRAO, ENTREGA_GRATIS, ENTREGA_GRATIS_ACIMA, "
        "ENTREGA_SO_BAIRROS) VALUES (3, 6.5, 'N', 120, 's')");
    con.Executar(
        "INSERT INTO EMPRESA (CODIGO, TAXA_ENTREGA_PADRAO, ENTREGA_GRATIS, ENTREGA_GRATIS_ACIMA, "
        "ENTREGA_SO_BAIRROS) VALUES (7, NULL, 'S', NULL, NULL)");
    con.Executar("INSERT INTO TAXA_ENTREGA_BAIRRO (CODIGO, BAIRRO, TAXA) VALUES (1, ' Vila Nova ', 0)");
    con.Executar("INSERT INTO TAXA_ENTREGA_BAIRRO (CODIGO, BAIRRO, TAXA) VALUES (2, 'Centro', 5.25)");
    con.Executar("INSERT INTO TAXA_ENTREGA_BAIRRO (CODIGO, BAIRRO, TAXA) VALUES (3, '   ', 9)");
    con.Executar("INSERT INTO TAXA_ENTREGA_BAIRRO (CODIGO, BAIRRO, TAXA) VALUES (4, 'Jardim América', NULL)");
    con.Executar("INSERT INTO TAXA_ENTREGA_BAIRRO (CODIGO, BAIRRO, TAXA) VALUES (5, NULL, 4)");
}

TEST(CarregarRegrasEntrega, LeEmpresaEBairros) {
    zvt::BancoTeste banco(true, false);
    Preparar(banco.Con());

    struct Caso {
        int empresa;
        double padrao, acima;
        bool gratis, soBairros;
    } casos[] = {
        {3, 6.5, 120, false, true},  // flags compared upper-cased
        {0, 6.5, 120, false, true},  // no code: the lowest one
        {7, 0, 0, true, false},      // nulls read as zero and off
        {99, 0, 0, false, false},    // no such company
    };
    for (const auto& c : casos) {
        const TRegrasEntrega r = CarregarRegrasEntrega(banco.Con(), c.empresa);
        EXPECT_DOUBLE_EQ(r.TaxaPadrao, c.padrao) << c.empresa;
        EXPECT_DOUBLE_EQ(r.GratisAcima, c.acima) << c.empresa;
        EXPECT_EQ(r.SempreGratis, c.gratis) << c.empresa;
        EXPECT_EQ(r.SoBairros, c.soBairros) << c.empresa;
        // Blank names skipped, names trimmed, in the database's order by the stored name
        // (whose leading blank sorts " Vila Nova" first).
        EXPECT_EQ(r.Bairros, (std::vector<std::string>{"Vila Nova", "Centro", "Jardim América"})) << c.empresa;
        EXPECT_EQ(r.Taxas, (std::vector<double>{0, 5.25, 0})) << c.empresa;
    }
}

TEST(CarregarRegrasEntrega, SemTabelaDeBairros) {
    zvt::BancoTeste banco(true, false);
    Preparar(banco.Con());
    banco.Con().Executar("DROP TABLE TAXA_ENTREGA_BAIRRO");
    const TRegrasEntrega r = CarregarRegrasEntrega(banco.Con(), 3);
    EXPECT_DOUBLE_EQ(r.TaxaPadrao, 6.5);
    EXPECT_TRUE(r.SoBairros);
    EXPECT_TRUE(r.Bairros.empty());
    EXPECT_TRUE(r.Taxas.empty());
}

TEST(CarregarRegrasEntrega, EmpresaDeVersaoAntiga) {
    zvt::BancoTeste banco(true, false);
    Preparar(banco.Con());
    banco.Con().Executar("ALTER TABLE EMPRESA DROP ENTREGA_SO_BAIRROS");
    auto antiga = banco.NovaConexao();  // what a connection knows of the columns is kept with it
    // Only the default fee, and no neighbourhood list even though the table has rows.
    for (int empresa : {3, 0}) {
        const TRegrasEntrega r = CarregarRegrasEntrega(*antiga, empresa);
        EXPECT_DOUBLE_EQ(r.TaxaPadrao, 6.5);
        EXPECT_DOUBLE_EQ(r.GratisAcima, 0);
        EXPECT_FALSE(r.SempreGratis);
        EXPECT_TRUE(r.Bairros.empty());
    }
    // Without even the default fee column the error reaches the caller.
    antiga.reset();
    banco.Con().Executar("ALTER TABLE EMPRESA DROP TAXA_ENTREGA_PADRAO");
    EXPECT_THROW(CarregarRegrasEntrega(*banco.NovaConexao(), 3), ErroBanco);
}

// With every column there, a failing read is a real fault: raised, never read as an older store
// (default fee only) or a store without neighbourhoods.
TEST(CarregarRegrasEntrega, FalhaRealNaoViraVersaoAntiga) {
    for (const char* tabela : {"EMPRESA", "TAXA_ENTREGA_BAIRRO"}) {
        zvt::BancoTeste banco(true, false);
        Preparar(banco.Con());
        const std::string coluna = std::string(tabela) == "EMPRESA" ? "ENTREGA_GRATIS_ACIMA" : "TAXA";
        banco.Con().Executar("ALTER TABLE " + std::string(tabela) + " DROP " + coluna);
        banco.Con().Executar("ALTER TABLE " + std::string(tabela) + " ADD " + coluna + " COMPUTED BY (1 / 0)");
        EXPECT_THROW(CarregarRegrasEntrega(*banco.NovaConexao(), 3), ErroBanco) << tabela;
    }
}

}  // namespace
}  // namespace zv
