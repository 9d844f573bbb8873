// The Efí Pix settings read from the store database, and the whole way from it to the fake.
#include <gtest/gtest.h>

#include "common/banco.h"
#include "tests/payments/pix_efi_apoio.h"
#include "tests/support/banco_teste.h"

namespace zv {
namespace {

using namespace teste_pix_efi;

TEST(PixEfi, LeConfiguracaoDoBanco) {
    zvt::BancoTeste banco(true, false);
    Conexao& con = banco.Con();
    con.Executar(
        "INSERT INTO EMPRESA (CODIGO, API_PIX_BANCO, API_PIX_TIPO_CHAVE_PIX, CHAVE_PIX_GERENCIANET, "
        "USAAPIPIX_GERENCIANET, API_PIX_AMBIENTE, CERTIFICADO_GERENCIANET, SENHA_CERT_GERENCIANET, "
        "CLIENTID_GERENCIANET, CLIENTSECRET_GERENCIANET) VALUES (3, 1, 2, ' Chave@Farmacia.com ', 'S', 1, "
        "'  /certs/loja.p12  ', ' senha ', ' id ', 'segredo')");
    TConfigPixEfi c = LerConfigPixEfi(con, 3);
    EXPECT_EQ(c.Pix.Banco, 1);
    EXPECT_TRUE(c.Pix.UsaApi);
    EXPECT_EQ(c.Pix.Chave, "chave@farmacia.com");
    EXPECT_TRUE(c.TemEmpresa);
    EXPECT_EQ(c.Ambiente, 1);
    EXPECT_EQ(c.Certificado, "/certs/loja.p12");
    EXPECT_EQ(c.Senha, " senha ");
    EXPECT_EQ(c.ClientId, " id ");
    EXPECT_EQ(c.ClientSecret, "segredo");
    EXPECT_EQ(c.CertificadoHomologacao, "");

    con.Executar("INSERT INTO ATENDE_CONFIG (CODIGO, PIX_CERT_HOMOLOG) VALUES (1, '  /certs/homolog.p12 ')");
    EXPECT_EQ(LerConfigPixEfi(con, 3).CertificadoHomologacao, "/certs/homolog.p12");

    EXPECT_FALSE(LerConfigPixEfi(con, 4).TemEmpresa);
    const auto [texto, classe] = ErroDe([&] { TAtendePixEfi pix(con, 4, EnderecoFechado()); });
    EXPECT_EQ(texto, kPixEfiSemApi);
    con.Executar("UPDATE EMPRESA SET API_PIX_AMBIENTE = 2");
    EXPECT_EQ(ErroDe([&] { TAtendePixEfi pix(con, 3, EnderecoFechado()); }).first, kPixEfiSemHomologacao);
}

TEST(PixEfi, ContraOBancoEAFake) {
    // The whole way: settings from the store database, certificate from the homologation column.
    Ambiente a;
    zvt::BancoTeste banco(true, false);
    Conexao& con = banco.Con();
    con.Executar("INSERT INTO EMPRESA (CODIGO, API_PIX_BANCO, API_PIX_TIPO_CHAVE_PIX, CHAVE_PIX_GERENCIANET, "
                 "USAAPIPIX_GERENCIANET, API_PIX_AMBIENTE, CERTIFICADO_GERENCIANET, SENHA_CERT_GERENCIANET, "
                 "CLIENTID_GERENCIANET, CLIENTSECRET_GERENCIANET) VALUES (1, 1, 2, :K, 'S', 1, 'x.pem', 'outra', :I, :S)",
                 {{"K", kChave}, {"I", kId}, {"S", kSegredo}});
    con.Executar("INSERT INTO ATENDE_CONFIG (CODIGO, PIX_CERT_HOMOLOG) VALUES (1, :C)",
                 {{"C", a.fake.CriarCertificadoCliente("", "homologacao")}});
    TAtendePixEfi pix(con, 1, a.Endereco());
    pix.Criar(kTx, Centavos{123456}, 900);
    auto c = pix.Consultar(kTx);
    ASSERT_TRUE(c);
    EXPECT_EQ((*c)["valor"]["original"], "1234.56");
    EXPECT_EQ(a.fake.Problemas(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zv
