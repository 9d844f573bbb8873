#include <gtest/gtest.h>

#include "common/banco.h"
#include "payments/pix_copia_e_cola.h"
#include "tests/support/banco_teste.h"

namespace zv {
namespace {

// Every bank column filled, so each case shows which columns its index reads.
void InserirEmpresa(Conexao& con, int codigo, const std::string& banco, const std::string& tipo,
                    const std::string& estatico, const std::string& chave, const std::string& flag) {
    std::string colunas = "CODIGO, API_PIX_BANCO, API_PIX_TIPO_CHAVE_PIX, PIX_ESTATICO";
    std::string valores = std::to_string(codigo) + ", " + banco + ", " + tipo + ", " + estatico;
    for (const char* c : {"BB", "GERENCIANET", "SICOOB", "BRADESCO", "OUTROS", "SICRED", "CAIXA"}) {
        colunas += std::string(", CHAVE_PIX_") + c;
        valores += ", " + chave;
    }
    for (const char* c : {"BB", "GERENCIANET", "SICOOB", "BRADESCO", "MERCADOPAGO", "SICRED", "CAIXA"}) {
        colunas += std::string(", USAAPIPIX_") + c;
        valores += ", " + flag;
    }
    con.Executar("INSERT INTO EMPRESA (" + colunas + ") VALUES (" + valores + ")");
}

TEST(LerConfigPix, SemEmpresa) {
    zvt::BancoTeste banco(true, false);
    for (int empresa : {0, 1}) {
        const TConfigPix c = LerConfigPix(banco.Con(), empresa);
        EXPECT_EQ(c.Banco, -1);
        EXPECT_FALSE(c.UsaApi);
        EXPECT_FALSE(c.Estatico);
        EXPECT_EQ(c.TipoChave, 0);
        EXPECT_EQ(c.Chave, "");
    }
}

TEST(LerConfigPix, ColunasPorBanco) {
    zvt::BancoTeste banco(true, false);
    Conexao& con = banco.Con();
    const std::string cnpj = "'11.222.333/0001-81'";
    InserirEmpresa(con, 2, "1", "0", "'s'", cnpj, "'S'");
    InserirEmpresa(con, 3, "6", "0", "'N'", cnpj, "'S'");
    InserirEmpresa(con, 4, "5", "0", "'S'", cnpj, "'S'");
    InserirEmpresa(con, 5, "2", "0", "'S'", cnpj, "'S'");
    InserirEmpresa(con, 6, "9", "0", "'S'", cnpj, "'S'");
    InserirEmpresa(con, 7, "NULL", "NULL", "NULL", cnpj, "'n'");
    InserirEmpresa(con, 8, "8", "1", "'S'", "'(11) 98765-4321'", "'S'");
    InserirEmpresa(con, 9, "3", "0", "'S'", "'   '", "'S'");
    InserirEmpresa(con, 10, "0", "5", "'S'", "' Loja@Farmacia.COM '", "NULL");
    InserirEmpresa(con, 11, "-1", "0", "'S'", cnpj, "'S'");

    struct Caso {
        int empresa;
        int banco;
        bool usaApi, estatico;
        int tipo;
        const char* chave;
    } casos[] = {
        {2, 1, true, true, 0, "11222333000181"},
        {0, 1, true, true, 0, "11222333000181"},  // no code: the lowest one
        {3, 6, true, false, 0, ""},                // Mercado Pago keeps no key
        {4, 5, false, true, 0, "11222333000181"},  // "outros" has no API flag
        {5, 2, false, true, 0, ""},
        {6, 9, false, true, 0, ""},
        {7, 0, false, false, 0, "11222333000181"},  // null index and type read as 0
        {8, 8, true, true, 1, "+5511987654321"},
        {9, 3, true, true, 0, ""},                 // a key of blanks is no key
        {10, 0, false, true, 5, "loja@farmacia.com"},
        {11, -1, false, true, 0, ""},
    };
    for (const auto& c : casos) {
        const TConfigPix p = LerConfigPix(con, c.empresa);
        EXPECT_EQ(p.Banco, c.banco) << c.empresa;
        EXPECT_EQ(p.UsaApi, c.usaApi) << c.empresa;
        EXPECT_EQ(p.Estatico, c.estatico) << c.empresa;
        EXPECT_EQ(p.TipoChave, c.tipo) << c.empresa;
        EXPECT_EQ(p.Chave, c.chave) << c.empresa;
    }
}

TEST(LerConfigPix, BancosSemAsColunasNovas) {
    zvt::BancoTeste banco(true, false);
    Conexao& con = banco.Con();
    InserirEmpresa(con, 1, "1", "0", "'S'", "'11.222.333/0001-81'", "'S'");

    // Optional columns simply yield nothing.
    con.Executar("ALTER TABLE EMPRESA DROP PIX_ESTATICO");
    con.Executar("ALTER TABLE EMPRESA DROP USAAPIPIX_GERENCIANET");
    // What a connection knows of the columns is kept with it: each change is read on a new one.
    TConfigPix p = LerConfigPix(*banco.NovaConexao(), 1);
    EXPECT_EQ(p.Banco, 1);
    EXPECT_FALSE(p.Estatico);
    EXPECT_FALSE(p.UsaApi);
    EXPECT_EQ(p.Chave, "11222333000181");

    // Without the key type the read stops after the bank index, and never raises.
    con.Executar("ALTER TABLE EMPRESA DROP API_PIX_TIPO_CHAVE_PIX");
    p = LerConfigPix(*banco.NovaConexao(), 1);
    EXPECT_EQ(p.Banco, 1);
    EXPECT_EQ(p.Chave, "");

    con.Executar("ALTER TABLE EMPRESA DROP API_PIX_BANCO");
    p = LerConfigPix(*banco.NovaConexao(), 1);
    EXPECT_EQ(p.Banco, -1);
    EXPECT_EQ(p.Chave, "");

    con.Executar("DROP TABLE EMPRESA");
    EXPECT_EQ(LerConfigPix(*banco.NovaConexao(), 1).Banco, -1);
}

// With the Pix columns there, a failing read is a real fault: raised, never read as a store
// without Pix.
TEST(LerConfigPix, FalhaRealNaoViraLojaSemPix) {
    zvt::BancoTeste banco(true, false);
    Conexao& con = banco.Con();
    InserirEmpresa(con, 1, "1", "0", "'S'", "'11.222.333/0001-81'", "'S'");
    con.Executar("ALTER TABLE EMPRESA DROP PIX_ESTATICO");
    con.Executar("ALTER TABLE EMPRESA ADD PIX_ESTATICO COMPUTED BY (1 / 0)");
    EXPECT_THROW(LerConfigPix(*banco.NovaConexao(), 1), ErroBanco);
}

}  // namespace
}  // namespace zv
