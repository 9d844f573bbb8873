#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "assistant/numeracao.h"
#include "common/texto.h"
#include "tests/assistant/pedidos_apoio.h"

namespace zv {
namespace {

using zvt::Contar;

int64_t Sequencia(Conexao& con, const std::string& tabela) {
    return con.Escalar("SELECT SEQUENCIA FROM NUMERADOR WHERE TABELA = :T", {{"T", tabela}}).ComoInt64();
}

TEST(ProximoNumero, ContadorEMaximoDaTabela) {
    zvt::BancoTeste db;  // DELIVERY holds codes up to 1203, NUMERADOR at 1203
    Conexao& con = db.Con();
    struct Caso {
        const char* preparo;  // run before the call
        int64_t esperado;
        bool linhaCriada;
    } casos[] = {
        {"UPDATE NUMERADOR SET SEQUENCIA = 1203 WHERE TABELA = 'DELIVERY'", 1204, false},
        {"UPDATE NUMERADOR SET SEQUENCIA = 1300 WHERE TABELA = 'DELIVERY'", 1301, false},
        // A counter lagging behind the rows stored is repaired, never reused.
        {"UPDATE NUMERADOR SET SEQUENCIA = 1000 WHERE TABELA = 'DELIVERY'", 1204, false},
        {"UPDATE NUMERADOR SET SEQUENCIA = NULL WHERE TABELA = 'DELIVERY'", 1204, false},
        {"DELETE FROM NUMERADOR WHERE TABELA = 'DELIVERY'", 1204, true},
    };
    for (const auto& c : casos) {
        con.Executar(c.preparo);
        EXPECT_EQ(ProximoNumero(con, "DELIVERY", "COD_DELIVERY"), c.esperado) << c.preparo;
        EXPECT_EQ(Sequencia(con, "DELIVERY"), c.esperado) << c.preparo;
        EXPECT_EQ(Contar(con, "SELECT COUNT(*) FROM NUMERADOR WHERE TABELA = 'DELIVERY'"), 1) << c.preparo;
    }
    // Consecutive calls go on from the counter.
    EXPECT_EQ(ProximoNumero(con, "DELIVERY", "COD_DELIVERY"), 1205);

    // An empty table without a counter row starts at 1.
    con.Executar("DELETE FROM ENTREGADOR");
    con.Executar("DELETE FROM NUMERADOR WHERE TABELA = 'ENTREGADOR'");
    EXPECT_EQ(ProximoNumero(con, "ENTREGADOR", "CODIGO"), 1);
    EXPECT_EQ(Sequencia(con, "ENTREGADOR"), 1);
}

TEST(ProximoNumero, DentroDaTransacaoDeQuemChama) {
    zvt::BancoTeste db;
    Conexao& con = db.Con();
    {
        Transacao tr = con.Iniciar();
        EXPECT_EQ(ProximoNumero(tr, "PESSOA", "CODIGO"), 7);
        EXPECT_EQ(ProximoNumero(tr, "PESSOA", "CODIGO"), 8);
        // rolled back: the numbers go back with it
    }
    EXPECT_EQ(Sequencia(con, "PESSOA"), 6);
    {
        Transacao tr = con.Iniciar();
        EXPECT_EQ(ProximoNumero(tr, "PESSOA", "CODIGO"), 7);
        tr.Confirmar();
    }
    EXPECT_EQ(Sequencia(con, "PESSOA"), 7);
}

TEST(ProximoNumero, NomesQueNaoSaoIdentificadores) {
    zvt::BancoTeste db;
    const std::pair<const char*, const char*> nomes[] = {
        {"DELIVERY; DELETE FROM PESSOA", "COD_DELIVERY"},
        {"DELIVERY", "COD_DELIVERY) FROM PESSOA --"},
        {"", "CODIGO"},
        {"PESSOA", "1CODIGO"},
        {"DELIVERY D", "COD_DELIVERY"},
    };
    for (const auto& [tabela, chave] : nomes)
        EXPECT_THROW(ProximoNumero(db.Con(), tabela, chave), std::invalid_argument) << tabela << " / " << chave;
    EXPECT_EQ(Contar(db.Con(), "SELECT COUNT(*) FROM PESSOA"), 6);
    EXPECT_EQ(Sequencia(db.Con(), "DELIVERY"), 1203);
}

// Two connections taking numbers at the same time: the row lock serialises them.
TEST(ProximoNumero, DuasConexoesAoMesmoTempo) {
    if (!zvt::ServidorDisponivel()) GTEST_SKIP() << "servidor Firebird local indisponível";
    zvt::BancoTeste db(true, true, zvt::BancoTeste::Modo::Servidor);
    constexpr int kPorConexao = 40;
    std::vector<int64_t> a, b;
    std::atomic<int> prontos{0};
    std::string erroA, erroB;
    auto tomar = [&](std::vector<int64_t>& saida, std::string& erro) {
        try {
            auto con = db.NovaConexao();
            ++prontos;
            while (prontos.load() < 2) std::this_thread::yield();
            for (int i = 0; i < kPorConexao; ++i) saida.push_back(ProximoNumero(*con, "DELIVERY", "COD_DELIVERY"));
        } catch (const std::exception& e) {
            erro = e.what();
        }
    };
    std::thread ta(tomar, std::ref(a), std::ref(erroA));
    std::thread tb(tomar, std::ref(b), std::ref(erroB));
    ta.join();
    tb.join();
    ASSERT_EQ(erroA, "");
    ASSERT_EQ(erroB, "");
    std::set<int64_t> todos(a.begin(), a.end());
    todos.insert(b.begin(), b.end());
    EXPECT_EQ(todos.size(), 2u * kPorConexao);
    EXPECT_EQ(*todos.begin(), 1204);
    EXPECT_EQ(*todos.rbegin(), 1203 + 2 * kPorConexao);
    EXPECT_EQ(Sequencia(db.Con(), "DELIVERY"), 1203 + 2 * kPorConexao);
}

// Both writers find no counter row and insert it at once: the loser starts over.
TEST(ProximoNumero, DuasConexoesCriandoALinha) {
    if (!zvt::ServidorDisponivel()) GTEST_SKIP() << "servidor Firebird local indisponível";
    zvt::BancoTeste db(true, true, zvt::BancoTeste::Modo::Servidor);
    db.Con().Executar("DELETE FROM NUMERADOR WHERE TABELA = 'DELIVERY'");
    auto outra = db.NovaConexao();
    // The other writer takes the first number but has not committed yet.
    Transacao tr = outra->Iniciar();
    EXPECT_EQ(ProximoNumero(tr, "DELIVERY", "COD_DELIVERY"), 1204);
    std::thread confirma([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        tr.Confirmar();
    });
    const int64_t n = ProximoNumero(db.Con(), "DELIVERY", "COD_DELIVERY");
    confirma.join();
    EXPECT_EQ(n, 1205);
    EXPECT_EQ(Sequencia(db.Con(), "DELIVERY"), 1205);
}

class ObterClienteTeste : public ::testing::Test {
protected:
    void SetUp() override { zvt::PrepararLoja(t); }
    zvt::ContextoTeste t;
    TContexto& ctx = t.ctx;
    TTurno& turno = t.turno;
};

TEST_F(ObterClienteTeste, AchaPeloFone) {
    ctx.Con().Executar("INSERT INTO PESSOA (CODIGO, RAZAO, CLI, ATIVO, WHATSAPP) VALUES (40, 'A', 'S', 'S', '(11) 5555.1234')");
    ctx.Con().Executar("INSERT INTO PESSOA (CODIGO, RAZAO, CLI, ATIVO, FONE1) VALUES (41, 'B', 'S', 'S', '1155551234')");
    ctx.Con().Executar("INSERT INTO PESSOA (CODIGO, RAZAO, CLI, ATIVO, WHATSAPP) VALUES (42, 'C', 'S', 'S', '97771-0000')");
    struct Caso {
        const char* fone;
        int64_t codigo;
    } casos[] = {
        {"5519998123456", 2},        // 13 digits with 55; stored as "(19) 99812-3456"
        {"19998123456", 2},
        {"+55 19 99812-3456", 2},
        {"551932417788", 2},         // FONE1 "(19) 3241-7788"
        {"5519991234567", 3},        // WHATSAPP 5519991234567 and CELULAR1 19991234567
        {"5511555512345", 0},        // a different number
        {"551155551234", 41},        // two active customers with the key: the highest code
        {"5521998123456", 0},        // same last 8 digits as customer 2, another area code
        {"5519998123457", 0},
        {"5531977710000", 42},       // stored without an area code: the last 8 digits decide
        {"551998123456", 2},         // the mobile "9" missing after the area code
    };
    for (const auto& c : casos) {
        turno.Telefone = c.fone;
        const int64_t antes = Contar(ctx.Con(), "SELECT COUNT(*) FROM PESSOA");
        const int64_t codigo = ObterCliente(ctx, turno.Telefone, "Fulano", "Rua A", "Centro");
        if (c.codigo > 0) {
            EXPECT_EQ(codigo, c.codigo) << c.fone;
            EXPECT_EQ(Contar(ctx.Con(), "SELECT COUNT(*) FROM PESSOA"), antes) << c.fone;
        } else {
            EXPECT_GT(codigo, 41) << c.fone;
            EXPECT_EQ(Contar(ctx.Con(), "SELECT COUNT(*) FROM PESSOA"), antes + 1) << c.fone;
        }
    }
}

TEST_F(ObterClienteTeste, InativoOuNaoClienteGanhaCadastroNovo) {
    // 4: inactive customer "(19) 99777-1122"; 6: employee (CLI 'N') "(19) 98123-4567"; 5: supplier.
    for (const char* fone : {"5519997771122", "5519981234567", "551140028922"}) {
        turno.Telefone = fone;
        const int64_t codigo = ObterCliente(ctx, turno.Telefone, "Fulano", "", "");
        EXPECT_NE(codigo, 4);
        EXPECT_NE(codigo, 5);
        EXPECT_NE(codigo, 6);
        EXPECT_EQ(Contar(ctx.Con(), "SELECT COUNT(*) FROM PESSOA WHERE CODIGO = :C AND CLI = 'S' AND ATIVO = 'S'",
                         {{"C", codigo}}),
                  1)
            << fone;
    }
}

TEST_F(ObterClienteTeste, Cadastro) {
    turno.Telefone = "5519977776666";
    const std::string endereco = "Av. Brasil, 1500 apto 12 " + std::string(100, 'x');
    const int64_t c = ObterCliente(ctx, turno.Telefone, "José da Silva", endereco, "Jardim das Paineiras do Norte Longo Demais");
    EXPECT_EQ(c, 7);  // NUMERADOR PESSOA was 6
    EXPECT_EQ(Sequencia(ctx.Con(), "PESSOA"), 7);
    Resultado r = ctx.Con().Abrir("SELECT * FROM PESSOA WHERE CODIGO = 7");
    ASSERT_FALSE(r.Vazio());
    EXPECT_EQ(r.Campo("TIPO").ComoTexto(), "FÍSICA");
    EXPECT_EQ(r.Campo("RAZAO").ComoTexto(), "JOSé DA SILVA");
    EXPECT_EQ(r.Campo("FANTASIA").ComoTexto(), "JOSé DA SILVA");
    EXPECT_EQ(r.Campo("EMPRESA").ComoInteiro(), 1);
    EXPECT_EQ(r.Campo("CELULAR1").ComoTexto(), "19977776666");
    EXPECT_EQ(r.Campo("WHATSAPP").ComoTexto(), "19977776666");
    EXPECT_EQ(r.Campo("ENDERECO").ComoTexto(), CopiarUtf8("AV. BRASIL, 1500 APTO 12 " + std::string(100, 'X'), 0, 80));
    EXPECT_EQ(r.Campo("BAIRRO").ComoTexto(), "JARDIM DAS PAINEIRAS DO NORTE LONGO");
    EXPECT_EQ(r.Campo("MUNICIPIO").ComoTexto(), "Campinas");
    EXPECT_EQ(r.Campo("UF").ComoTexto(), "SP");
    EXPECT_EQ(r.Campo("CODMUN").ComoInteiro(), 3509502);
    for (const char* col : {"CLI", "ATIVO"}) EXPECT_EQ(r.Campo(col).ComoTexto(), "S") << col;
    for (const char* col : {"FORN", "FUN", "FAB", "TRAN", "ADM", "CCF", "SPC", "FATURA", "CHEQUE"})
        EXPECT_EQ(r.Campo(col).ComoTexto(), "N") << col;
    EXPECT_EQ(r.Campo("REGIME_TRIBUTARIO").ComoTexto(), "SIMPLES");
    EXPECT_EQ(r.Campo("ISENTO").ComoTexto(), "2");
    EXPECT_DOUBLE_EQ(r.Campo("DT_CADASTRO").ComoDataHora(), SoData(AgoraSistema()));
    EXPECT_TRUE(t.rel.TemLog("   cliente novo cadastrado: 7 - José da Silva"));

    // Now the same phone finds that customer.
    EXPECT_EQ(ObterCliente(ctx, turno.Telefone, "Outro nome", "", ""), 7);

    // A phone too short to match is registered as it is, without a search.
    turno.Telefone = "12345";
    EXPECT_EQ(ObterCliente(ctx, turno.Telefone, "Sem Fone", "", ""), 8);
    EXPECT_EQ(ObterCliente(ctx, turno.Telefone, "Sem Fone", "", ""), 9);
    EXPECT_EQ(ctx.Con().Escalar("SELECT CELULAR1 FROM PESSOA WHERE CODIGO = 8").ComoTexto(), "12345");
}

TEST_F(ObterClienteTeste, TextosEstranhos) {
    turno.Telefone = "5519900001111";
    const std::string nome = "O'Brien'); DELETE FROM PESSOA; -- 😀";
    const int64_t c = ObterCliente(ctx, turno.Telefone, nome, "Rua \"A\" ' OR 1=1 --", std::string(300, 'b'));
    EXPECT_EQ(ctx.Con().Escalar("SELECT RAZAO FROM PESSOA WHERE CODIGO = :C", {{"C", c}}).ComoTexto(),
              "O'BRIEN'); DELETE FROM PESSOA; -- ?");
    EXPECT_EQ(Contar(ctx.Con(), "SELECT COUNT(*) FROM PESSOA"), 7);
}

TEST(EntregadorADefinir, CriaUmaVezSo) {
    zvt::ContextoTeste t;
    zvt::PrepararLoja(t);
    // The sample store has only CARLOS (1).
    EXPECT_EQ(EntregadorADefinir(t.ctx), 2);
    EXPECT_TRUE(t.rel.TemLog("   entregador \"A DEFINIR\" criado (código 2)"));
    EXPECT_EQ(t.ctx.Con().Escalar("SELECT NOME FROM ENTREGADOR WHERE CODIGO = 2").ComoTexto(), "A DEFINIR");
    EXPECT_EQ(Sequencia(t.ctx.Con(), "ENTREGADOR"), 2);
    EXPECT_EQ(EntregadorADefinir(t.ctx), 2);
    EXPECT_EQ(Contar(t.ctx.Con(), "SELECT COUNT(*) FROM ENTREGADOR"), 2);
}

TEST(EntregadorADefinir, ComparaSemCaixaEEspacos) {
    zvt::ContextoTeste t;
    zvt::PrepararLoja(t);
    t.ctx.Con().Executar("INSERT INTO ENTREGADOR (CODIGO, NOME) VALUES (9, 'a definir')");
    t.ctx.Con().Executar("INSERT INTO ENTREGADOR (CODIGO, NOME) VALUES (5, ' A DEFINIR ')");
    t.ctx.Con().Executar("INSERT INTO ENTREGADOR (CODIGO, NOME) VALUES (3, 'A DEFINIR DEPOIS')");
    EXPECT_EQ(EntregadorADefinir(t.ctx), 5);
    EXPECT_FALSE(t.rel.TemLog("criado"));
}

}  // namespace
}  // namespace zv
