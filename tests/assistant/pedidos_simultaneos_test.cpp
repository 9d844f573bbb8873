// Several turn workers registering orders at the same moment on the store's server, each with
// its own connection: numbers never repeat and every row belongs to its own customer.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "assistant/pedidos.h"
#include "tests/assistant/pedidos_apoio.h"

using namespace zv;

TEST(PedidosSimultaneos, NumerosDistintosELinhasCorretas) {
    if (!zvt::ServidorDisponivel()) GTEST_SKIP() << "servidor Firebird local indisponível";
    zvt::ContextoTeste t(true, zvt::BancoTeste::Modo::Servidor);
    zvt::PrepararLoja(t);
    constexpr int kTurnos = 8;

    struct Trabalho {
        TAmbiente amb;
        TTurno turno;
        std::string resultado, erroTexto;
        bool erro = false;
    };
    std::vector<std::unique_ptr<Trabalho>> trabalhos;
    for (int i = 0; i < kTurnos; ++i) {
        auto w = std::make_unique<Trabalho>();
        w->amb.cfg = t.ctx.cfg;
        w->amb.rel = &t.rel;
        w->amb.relogio = &t.relogio;
        w->amb.FCon = t.db.NovaConexao();
        const std::string fone = "55199777000" + std::to_string(10 + i);
        const int64_t conversa = w->amb.FCon->Escalar("SELECT GEN_ID(GEN_ATENDE_CONVERSA, 1) FROM RDB$DATABASE").ComoInt64();
        w->amb.FCon->Executar(
            "INSERT INTO ATENDE_CONVERSA (CODIGO, REMOTE_JID, TELEFONE, NOME, INICIO, ULTIMA_MSG, SITUACAO) "
            "VALUES (:C, :J, :T, 'X', CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, 'R')",
            {{"C", conversa}, {"J", fone + "@s.whatsapp.net"}, {"T", fone}});
        w->turno.Conversa.Codigo = conversa;
        w->turno.Conversa.Situacao = "R";
        w->turno.Telefone = fone;
        w->turno.Nome = "Cliente " + std::to_string(i);
        trabalhos.push_back(std::move(w));
    }

    std::atomic<int> prontos{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kTurnos; ++i) {
        threads.emplace_back([&, i] {
            Trabalho& w = *trabalhos[i];
            Json e = zvt::PedidoBase();
            e["nome_cliente"] = "Cliente Numero " + std::to_string(i);
            e["itens"] = Json::array({{{"codigo", 1001}, {"quantidade", i + 1}}});
            ++prontos;
            while (prontos.load() < kTurnos) std::this_thread::yield();  // all at once
            try {
                w.resultado = RegistrarPedido(w.amb, w.turno, e, w.erro);
            } catch (const std::exception& ex) {
                w.erroTexto = ex.what();
            }
        });
    }
    for (auto& th : threads) th.join();

    std::set<int64_t> numeros, clientes;
    for (int i = 0; i < kTurnos; ++i) {
        Trabalho& w = *trabalhos[i];
        ASSERT_TRUE(w.erroTexto.empty()) << w.erroTexto;
        ASSERT_FALSE(w.erro) << w.resultado;
        const Json r = Json::parse(w.resultado);
        const int64_t numero = r["numero_pedido"].get<int64_t>();
        numeros.insert(numero);
        Resultado d = t.db.Con().Abrir("SELECT COD_CLIENTE, NOME_PEDIDO, OBSERVACAO FROM DELIVERY WHERE COD_DELIVERY = :D",
                                       {{"D", numero}});
        ASSERT_FALSE(d.Vazio());
        EXPECT_EQ(d.Campo("NOME_PEDIDO").ComoTexto(), "CLIENTE NUMERO " + std::to_string(i));
        EXPECT_NE(d.Campo("OBSERVACAO").ComoTexto().find("Fone: " + w.turno.Telefone), std::string::npos);
        clientes.insert(d.Campo("COD_CLIENTE").ComoInt64());
        EXPECT_EQ(d.Campo("COD_CLIENTE").ComoInt64(), w.turno.Conversa.FkCliente);
        Resultado it = t.db.Con().Abrir("SELECT QTD, TOTAL FROM DELIVERY_ITENS WHERE COD_DELIVERY = :D", {{"D", numero}});
        ASSERT_FALSE(it.Vazio());
        EXPECT_EQ(it.Campo("QTD").ComoInteiro(), i + 1);
        EXPECT_EQ(t.db.Con()
                      .Escalar("SELECT FK_DELIVERY FROM ATENDE_CONVERSA WHERE CODIGO = :C", {{"C", w.turno.Conversa.Codigo}})
                      .ComoInt64(),
                  numero);
    }
    EXPECT_EQ(numeros.size(), static_cast<size_t>(kTurnos));
    EXPECT_EQ(clientes.size(), static_cast<size_t>(kTurnos));  // one new customer each
    EXPECT_EQ(t.db.Con().Escalar("SELECT COUNT(DISTINCT CODIGO) FROM DELIVERY_ITENS").ComoInteiro(),
              t.db.Con().Escalar("SELECT COUNT(*) FROM DELIVERY_ITENS").ComoInteiro());
}
