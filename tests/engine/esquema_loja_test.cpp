#include "core/esquema_loja.h"

#include <gtest/gtest.h>

#include "tests/support/banco_teste.h"

namespace zv {
namespace {

TEST(EsquemaLoja, ColunasOpcionaisPorConexao) {
    zvt::BancoTeste banco(true, false);
    auto atual = banco.NovaConexao();
    const TEsquemaLoja& e = EsquemaLoja(*atual);
    EXPECT_TRUE(e.MensagemMsgId);
    EXPECT_TRUE(e.PedidoNome);
    EXPECT_TRUE(e.PedidoLocalizacao);
    EXPECT_TRUE(e.ConversaLocalizacao);
    EXPECT_TRUE(e.EntregaRegras);
    EXPECT_TRUE(e.TaxaPorBairro);
    EXPECT_TRUE(e.PixEmpresa);
    EXPECT_TRUE(e.Tem("EMPRESA", "TAXA_ENTREGA_PADRAO"));
    EXPECT_FALSE(e.Tem("EMPRESA", "NAO_EXISTE"));

    Conexao& con = banco.Con();
    con.Executar("DROP INDEX IX_ATENDE_MENSAGEM_MSG_ID");
    con.Executar("ALTER TABLE ATENDE_MENSAGEM DROP MSG_ID");
    con.Executar("ALTER TABLE DELIVERY DROP NOME_PEDIDO");
    con.Executar("ALTER TABLE DELIVERY DROP LOCALIZACAO");
    con.Executar("ALTER TABLE ATENDE_CONVERSA DROP LOCALIZACAO");
    con.Executar("ALTER TABLE EMPRESA DROP ENTREGA_GRATIS_ACIMA");
    con.Executar("ALTER TABLE EMPRESA DROP API_PIX_BANCO");
    con.Executar("DROP TABLE TAXA_ENTREGA_BAIRRO");

    // Asked once per connection: the one that already asked keeps its answer (the same object),
    // a new one asks again and sees the older database.
    EXPECT_EQ(&EsquemaLoja(*atual), &e);
    EXPECT_TRUE(EsquemaLoja(*atual).MensagemMsgId);
    auto antiga = banco.NovaConexao();
    const TEsquemaLoja& v = EsquemaLoja(*antiga);
    EXPECT_FALSE(v.MensagemMsgId);
    EXPECT_FALSE(v.PedidoNome);
    EXPECT_FALSE(v.PedidoLocalizacao);
    EXPECT_FALSE(v.ConversaLocalizacao);
    EXPECT_FALSE(v.EntregaRegras);
    EXPECT_FALSE(v.TaxaPorBairro);
    EXPECT_FALSE(v.PixEmpresa);
    EXPECT_TRUE(v.Tem("EMPRESA", "TAXA_ENTREGA_PADRAO"));

    // A probe on a closed connection is an error, not an older database.
    auto fechada = banco.NovaConexao();
    fechada->Fechar();
    EXPECT_THROW(EsquemaLoja(*fechada), ErroBanco);
}

}  // namespace
}  // namespace zv
