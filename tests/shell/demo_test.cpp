// `./dev demo` on a machine where a Zelvora already serves a store (the installed service): the
// demo's own Zelvora holds a lock of its own, so the scripted chat still ends in an order.
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/inicio.h"
#include "tests/support/banco_teste.h"
#include "tests/support/processo.h"

using namespace zv;

TEST(Demo, RodaAoLadoDeOutroZelvora) {
    // The machine-wide lock of an ordinary Zelvora: held here, unless someone on this machine
    // already holds it, which is the same case.
    ::unsetenv("ZELVORA_TRAVA");
    auto trava = SistemaAtual().Trava(NomeTravaZelvora());
    bool existia = false;
    std::string erro;
    ASSERT_TRUE(trava->Criar(existia, erro)) << erro;

    const std::string pasta = zvt::PastaTemporaria("demo");
    zvt::Processo demo;
    demo.Iniciar(std::string(ZV_BIN) + "/zelvora-demo", {ZV_FONTES}, {"ZV_DEMO_PASTA=" + pasta + "/loja"},
                 pasta + "/saida.txt");
    const int rc = demo.Esperar(std::chrono::minutes(4));
    trava->Liberar();
    const std::string saida = zvt::LerArquivo(pasta + "/saida.txt");
    EXPECT_EQ(rc, 0) << saida;
    EXPECT_EQ(saida.find("nenhum pedido registrado"), std::string::npos) << saida;
    EXPECT_NE(saida.find("COD_DELIVERY = "), std::string::npos) << saida;
    zvt::ApagarPasta(pasta);
}

// A mistyped option is refused before anything runs.
TEST(Demo, OpcaoDesconhecidaERecusada) {
    const std::string pasta = zvt::PastaTemporaria("demo_opcao");
    zvt::Processo demo;
    demo.Iniciar(std::string(ZV_BIN) + "/zelvora-demo", {ZV_FONTES, "--conversa"}, {"ZV_DEMO_PASTA=" + pasta + "/loja"},
                 pasta + "/saida.txt");
    EXPECT_EQ(demo.Esperar(std::chrono::seconds(30)), 2);
    EXPECT_EQ(zvt::LerArquivo(pasta + "/saida.txt").rfind("zelvora-demo: opção desconhecida: --conversa\n", 0), 0u);
    zvt::ApagarPasta(pasta);
}
