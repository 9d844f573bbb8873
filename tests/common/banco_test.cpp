#include "common/banco.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/banco_teste.h"

using namespace zv;
using zvt::BancoTeste;

namespace {

// A database with one table that exercises every type the layer binds and reads.
class BancoTipos : public ::testing::Test {
protected:
    BancoTipos() : db(false, false) {
        db.Con().ExecutarScript(R"(
CREATE TABLE T (
  ID INTEGER NOT NULL PRIMARY KEY,
  NOME VARCHAR(40),
  SIGLA CHAR(4),
  PEQ SMALLINT,
  GRANDE BIGINT,
  PRECO NUMERIC(15,2),
  FATOR NUMERIC(15,4),
  REAL_ DOUBLE PRECISION,
  DIA DATE,
  MOMENTO TIMESTAMP,
  TEXTO BLOB SUB_TYPE TEXT
);
CREATE GENERATOR GEN_T;
)");
    }
    BancoTeste db;
};

}  // namespace

TEST(TraduzirParametros, NomesViramPosicoesForaDeLiteraisEComentarios) {
    struct Caso {
        const char* sql;
        const char* esperado;
        std::vector<std::string> nomes;
    } casos[] = {
        {"SELECT * FROM T WHERE A = :A AND B = :b", "SELECT * FROM T WHERE A = ? AND B = ?", {"A", "B"}},
        {"UPDATE T SET X = ':NAO' WHERE Y = :Y", "UPDATE T SET X = ':NAO' WHERE Y = ?", {"Y"}},
        {"SELECT 'it''s :X' FROM R WHERE Z=:Z", "SELECT 'it''s :X' FROM R WHERE Z=?", {"Z"}},
        {"SELECT \"COL:X\" FROM R -- :C\nWHERE A=:A", "SELECT \"COL:X\" FROM R -- :C\nWHERE A=?", {"A"}},
        {"SELECT /* :B */ 1 FROM R WHERE A=:A OR A=:A", "SELECT /* :B */ 1 FROM R WHERE A=? OR A=?", {"A", "A"}},
        {"SELECT 1 FROM R WHERE T = '10:30'", "SELECT 1 FROM R WHERE T = '10:30'", {}},
    };
    for (const auto& c : casos) {
        auto [sql, nomes] = TraduzirParametros(c.sql);
        EXPECT_EQ(sql, c.esperado) << c.sql;
        EXPECT_EQ(nomes, c.nomes) << c.sql;
    }
}

TEST(ParametrosConexao, TextoConexao) {
    struct Caso {
        const char *servidor, *porta, *esperado;
    } casos[] = {
        {"", "3050", "/dados/loja.fdb"},
        {"192.168.0.10", "3050", "192.168.0.10/3050:/dados/loja.fdb"},
        {"servidor", "", "servidor:/dados/loja.fdb"},
        {"192.168.0.10/3051", "3050", "192.168.0.10/3051:/dados/loja.fdb"},  // port written in IP
        {"::1", "3050", "[::1]/3050:/dados/loja.fdb"},
        {"[::1]", "3050", "[::1]/3050:/dados/loja.fdb"},
        {"::1/3051", "3050", "[::1]/3051:/dados/loja.fdb"},
    };
    for (const auto& c : casos) {
        ParametrosConexao p;
        p.servidor = c.servidor;
        p.porta = c.porta;
        p.banco = "/dados/loja.fdb";
        EXPECT_EQ(p.TextoConexao(), c.esperado) << c.servidor;
    }
}

TEST(ParaWin1252, GuardaOQueAColunaComportaETrocaORestante) {
    EXPECT_EQ(ParaWin1252("Olá, São João € – “ok”"), "Olá, São João € – “ok”");
    EXPECT_EQ(ParaWin1252("Oi 😀 tudo bem? 👍🏽"), "Oi ? tudo bem? ??");
    EXPECT_EQ(ParaWin1252("❤️ 你好"), "? ??");
    EXPECT_EQ(ParaWin1252(std::string("a\xff\xfe" "b")), "a??b");  // invalid UTF-8 never reaches the server
}

TEST_F(BancoTipos, GravaELeCadaTipo) {
    Centavos preco{123456};  // R$ 1.234,56 exactly
    TDateTime dia = CodificarDataHora(2026, 2, 28);
    TDateTime momento = CodificarDataHora(2026, 12, 16, 23, 59, 58, 120);
    std::string longo(100000, 'x');
    db.Con().Executar(
        "INSERT INTO T (ID, NOME, SIGLA, PEQ, GRANDE, PRECO, FATOR, REAL_, DIA, MOMENTO, TEXTO) "
        "VALUES (:ID, :NOME, :SIGLA, :PEQ, :GRANDE, :PRECO, :FATOR, :REAL, :DIA, :MOMENTO, :TEXTO)",
        {{"ID", 1},
         {"NOME", "Dipirona Sódica 500mg"},
         {"SIGLA", "CX"},
         {"PEQ", -7},
         {"GRANDE", int64_t{9000000000123}},
         {"PRECO", preco},
         {"FATOR", 0.1234},
         {"REAL", 2.5},
         {"DIA", Valor::Data(dia)},
         {"MOMENTO", Valor::DataHora(momento)},
         {"TEXTO", longo + "ção"}});
    Resultado r = db.Con().Abrir("SELECT * FROM T WHERE ID = :ID", {{"ID", 1}});
    ASSERT_FALSE(r.Vazio());
    EXPECT_EQ(r.Campo("nome").ComoTexto(), "Dipirona Sódica 500mg");
    EXPECT_EQ(r.Campo("SIGLA").ComoTexto(), "CX");  // CHAR padding trimmed
    EXPECT_EQ(r.Campo("PEQ").ComoInteiro(), -7);
    EXPECT_EQ(r.Campo("GRANDE").ComoInt64(), 9000000000123);
    EXPECT_EQ(r.Campo("PRECO").ComoMoeda(), preco);
    EXPECT_NEAR(r.Campo("FATOR").ComoNumero(), 0.1234, 1e-9);
    EXPECT_DOUBLE_EQ(r.Campo("REAL_").ComoNumero(), 2.5);
    EXPECT_DOUBLE_EQ(r.Campo("DIA").ComoDataHora(), dia);
    EXPECT_EQ(FormatarDataHora("yyyy-mm-dd hh:nn:ss.zzz", r.Campo("MOMENTO").ComoDataHora()),
              "2026-12-16 23:59:58.120");
    EXPECT_EQ(r.Campo("TEXTO").ComoTexto(), longo + "ção");
    // The blob holds WIN1252 bytes, as the ERP reads them: one byte per accented letter.
    EXPECT_EQ(db.Con().Escalar("SELECT OCTET_LENGTH(TEXTO) FROM T WHERE ID = 1").ComoInt64(), 100003);
    EXPECT_TRUE(r.TemCampo("preco"));
    EXPECT_FALSE(r.TemCampo("NAO_EXISTE"));
    EXPECT_THROW(r.Campo("NAO_EXISTE"), ErroBanco);
}

TEST_F(BancoTipos, NulosTipadosELeituraDeNulos) {
    db.Con().Executar("INSERT INTO T (ID, NOME, PRECO, DIA, TEXTO) VALUES (:ID, :N, :P, :D, :T)",
                      {{"ID", 2},
                       {"N", Valor::Nulo()},
                       {"P", Valor::Nulo(TipoValor::Moeda)},
                       {"D", Valor::Nulo(TipoValor::Data)},
                       {"T", Valor::Nulo(TipoValor::Blob)}});
    Resultado r = db.Con().Abrir("SELECT NOME, PRECO, DIA, TEXTO FROM T WHERE ID = 2");
    for (const char* c : {"NOME", "PRECO", "DIA", "TEXTO"}) EXPECT_TRUE(r.Campo(c).EhNulo()) << c;
    EXPECT_EQ(r.Campo("NOME").ComoTexto(), "");
    EXPECT_EQ(r.Campo("PRECO").ComoMoeda().valor, 0);
    // A null compared through a parameter: the server needs the type from the binding.
    EXPECT_EQ(db.Con().Escalar("SELECT COUNT(*) FROM T WHERE :X IS NULL", {{"X", Valor::Nulo()}}).ComoInteiro(), 1);
}

TEST_F(BancoTipos, EmojiNaoDerrubaOComando) {
    db.Con().Executar("INSERT INTO T (ID, NOME, TEXTO) VALUES (1, :N, :T)",
                      {{"N", "Maria 🌸 Conceição"}, {"T", "Bom dia 😀! Tem dipirona? 👍🏽"}});
    Resultado r = db.Con().Abrir("SELECT NOME, TEXTO FROM T");
    EXPECT_EQ(r.Campo("NOME").ComoTexto(), "Maria ? Conceição");
    EXPECT_EQ(r.Campo("TEXTO").ComoTexto(), "Bom dia ?! Tem dipirona? ??");
}

TEST_F(BancoTipos, ContagemDeLinhasEEscalar) {
    for (int i = 1; i <= 5; ++i)
        db.Con().Executar("INSERT INTO T (ID, PEQ) VALUES (:I, :P)", {{"I", i}, {"P", i % 2}});
    EXPECT_EQ(db.Con().Executar("UPDATE T SET NOME = 'x' WHERE PEQ = :P", {{"P", 1}}), 3);
    EXPECT_EQ(db.Con().Executar("DELETE FROM T WHERE ID > 100"), 0);
    EXPECT_EQ(db.Con().Escalar("SELECT GEN_ID(GEN_T, 1) FROM RDB$DATABASE").ComoInt64(), 1);
    EXPECT_TRUE(db.Con().Escalar("SELECT ID FROM T WHERE ID = -1").EhNulo());
    Resultado r = db.Con().Abrir("SELECT ID FROM T ORDER BY ID");
    int soma = 0;
    for (; !r.Fim(); r.Proximo()) soma += r.Campo("ID").ComoInteiro();
    EXPECT_EQ(soma, 15);
    // INSERT ... RETURNING gives its row back
    Resultado ret = db.Con().Abrir("INSERT INTO T (ID) VALUES (9) RETURNING ID");
    EXPECT_EQ(ret.Campo("ID").ComoInteiro(), 9);
    // ... and an UPDATE ... RETURNING that matched nothing gives no row, not a row of nulls.
    EXPECT_EQ(db.Con().Abrir("UPDATE T SET PEQ = 5 WHERE ID = 9 RETURNING PEQ").Campo("PEQ").ComoInteiro(), 5);
    EXPECT_TRUE(db.Con().Abrir("UPDATE T SET PEQ = 5 WHERE ID = -1 RETURNING PEQ").Vazio());
    EXPECT_TRUE(db.Con().Abrir("DELETE FROM T WHERE ID = -1 RETURNING ID").Vazio());
}

TEST_F(BancoTipos, TransacaoConfirmaOuDesfaz) {
    {
        Transacao t = db.Con().Iniciar();
        t.Executar("INSERT INTO T (ID) VALUES (1)");
        t.Executar("INSERT INTO T (ID) VALUES (2)");
        // destroyed without Confirmar: rolled back
    }
    EXPECT_EQ(db.Con().Escalar("SELECT COUNT(*) FROM T").ComoInteiro(), 0);
    {
        Transacao t = db.Con().Iniciar();
        t.Executar("INSERT INTO T (ID) VALUES (1)");
        EXPECT_THROW(t.Executar("INSERT INTO T (ID) VALUES (1)"), ErroBanco);  // duplicate key
        t.Desfazer();
    }
    EXPECT_EQ(db.Con().Escalar("SELECT COUNT(*) FROM T").ComoInteiro(), 0);
    {
        Transacao t = db.Con().Iniciar();
        t.Executar("INSERT INTO T (ID) VALUES (3)");
        EXPECT_EQ(t.Escalar("SELECT COUNT(*) FROM T").ComoInteiro(), 1);
        t.Confirmar();
    }
    EXPECT_EQ(db.Con().Escalar("SELECT COUNT(*) FROM T").ComoInteiro(), 1);
}

TEST_F(BancoTipos, FecharComTransacaoAbertaDesfazEla) {
    auto c = db.NovaConexao();
    {
        Transacao t = c->Iniciar();
        t.Executar("INSERT INTO T (ID) VALUES (1)");
        c->Fechar();  // the open transaction is rolled back, not left dangling
        EXPECT_FALSE(t.Ativa());
        EXPECT_THROW(t.Executar("INSERT INTO T (ID) VALUES (2)"), ErroBanco);
        EXPECT_THROW(t.Confirmar(), ErroBanco);
    }
    EXPECT_EQ(db.Con().Escalar("SELECT COUNT(*) FROM T").ComoInteiro(), 0);

    // A transaction that outlives its connection object is simply inert.
    auto d = db.NovaConexao();
    Transacao t = d->Iniciar();
    t.Executar("INSERT INTO T (ID) VALUES (3)");
    d.reset();
    EXPECT_FALSE(t.Ativa());
    t.Desfazer();
    EXPECT_EQ(db.Con().Escalar("SELECT COUNT(*) FROM T").ComoInteiro(), 0);
}

TEST_F(BancoTipos, ErrosTrazemAMensagemDoFirebird) {
    try {
        db.Con().Abrir("SELECT NAO_EXISTE FROM T");
        FAIL();
    } catch (const ErroBanco& e) {
        EXPECT_NE(std::string(e.what()).find("NAO_EXISTE"), std::string::npos) << e.what();
    }
    EXPECT_THROW(db.Con().Abrir("SELECT * FROM TABELA_QUE_NAO_HA"), ErroBanco);
    EXPECT_THROW(db.Con().Abrir("SELECT * FROM T WHERE ID = :ID", {{"OUTRO", 1}}), ErroBanco);
    // the connection survives a failed statement
    EXPECT_EQ(db.Con().Escalar("SELECT 1 FROM RDB$DATABASE").ComoInteiro(), 1);
}

// Queries run in read-only transactions: what they see and do must still be what a read-write
// transaction of their own gave.
TEST_F(BancoTipos, ConsultasVeemOQueAcabouDeSerConfirmadoEGravamQuandoPrecisam) {
    db.Con().ExecutarScript(R"(
SET TERM ^ ;
CREATE PROCEDURE NOVO_T RETURNS (N INTEGER) AS
BEGIN
  INSERT INTO T (ID) VALUES (77);
  N = 77;
  SUSPEND;
END^
SET TERM ; ^
)");
    auto outra = db.NovaConexao();
    EXPECT_EQ(db.Con().Escalar("SELECT COUNT(*) FROM T").ComoInteiro(), 0);
    outra->Executar("INSERT INTO T (ID) VALUES (1)");
    EXPECT_EQ(db.Con().Escalar("SELECT COUNT(*) FROM T").ComoInteiro(), 1);  // at once
    {
        Transacao t = outra->Iniciar();
        t.Executar("INSERT INTO T (ID) VALUES (2)");
        EXPECT_EQ(db.Con().Escalar("SELECT COUNT(*) FROM T").ComoInteiro(), 1);  // not before its commit
        t.Confirmar();
    }
    EXPECT_EQ(db.Con().Escalar("SELECT COUNT(*) FROM T").ComoInteiro(), 2);

    // A query that writes, and one that locks, still do.
    EXPECT_EQ(db.Con().Escalar("SELECT N FROM NOVO_T").ComoInteiro(), 77);
    EXPECT_EQ(outra->Escalar("SELECT COUNT(*) FROM T WHERE ID = 77").ComoInteiro(), 1);  // committed
    EXPECT_EQ(db.Con().Abrir("SELECT ID FROM T WHERE ID = 1 WITH LOCK").Quantidade(), 1u);
    EXPECT_EQ(db.Con().Escalar("SELECT GEN_ID(GEN_T, 1) FROM RDB$DATABASE").ComoInt64(), 1);

    // The connection that just read a table may change it.
    db.Con().Executar("ALTER TABLE T ADD EXTRA INTEGER");
    db.Con().Executar("ALTER TABLE T DROP EXTRA");
    EXPECT_EQ(db.Con().Escalar("SELECT COUNT(*) FROM T").ComoInteiro(), 3);
}

TEST(Conexao, FalhasDeConexaoViramErroComMensagem) {
    EXPECT_THROW(BibliotecaFirebird::Carregar("/nao/existe/libfbclient.so"), ErroBanco);
    EXPECT_THROW(BibliotecaFirebird::Carregar("libc.so.6"), ErroBanco);  // loads, but is no client
    ParametrosConexao p;
    p.banco = "/nao/existe/banco.fdb";
    try {
        Conexao c(zvt::Biblioteca(), p);
        FAIL();
    } catch (const ErroBanco& e) {
        EXPECT_FALSE(std::string(e.what()).empty());
    }
}

TEST(Conexao, ServidorComSenhaErradaEFechamento) {
    if (!zvt::ServidorDisponivel()) GTEST_SKIP() << "sem servidor Firebird local";
    BancoTeste db(false, false, BancoTeste::Modo::Servidor);
    ParametrosConexao p = db.Parametros();
    p.senha = "errada";
    EXPECT_THROW(Conexao(zvt::Biblioteca(), p), ErroBanco);
    auto outra = db.NovaConexao();
    EXPECT_TRUE(outra->Conectado());
    outra->Fechar();
    EXPECT_FALSE(outra->Conectado());
    EXPECT_THROW(outra->Abrir("SELECT 1 FROM RDB$DATABASE"), ErroBanco);
}

TEST(Conexao, WithLockEsperaOOutroConfirmar) {
    if (!zvt::ServidorDisponivel()) GTEST_SKIP() << "sem servidor Firebird local";
    BancoTeste db(false, false, BancoTeste::Modo::Servidor);
    db.Con().ExecutarScript("CREATE TABLE N (K VARCHAR(10) NOT NULL PRIMARY KEY, V INTEGER);\n"
                            "INSERT INTO N VALUES ('PEDIDO', 0);\n");
    auto outra = db.NovaConexao();
    // Two connections take numbers at once: the lock makes them queue, never repeat.
    auto tomar = [](Conexao& c, std::vector<int>& out) {
        for (int i = 0; i < 20; ++i) {
            Transacao t = c.Iniciar();
            int v = t.Escalar("SELECT V FROM N WHERE K = 'PEDIDO' WITH LOCK").ComoInteiro();
            t.Executar("UPDATE N SET V = :V WHERE K = 'PEDIDO'", {{"V", v + 1}});
            t.Confirmar();
            out.push_back(v + 1);
        }
    };
    std::vector<int> a, b;
    std::thread th([&] { tomar(*outra, b); });
    tomar(db.Con(), a);
    th.join();
    std::vector<int> todos = a;
    todos.insert(todos.end(), b.begin(), b.end());
    std::sort(todos.begin(), todos.end());
    EXPECT_EQ(std::adjacent_find(todos.begin(), todos.end()), todos.end());
    EXPECT_EQ(todos.back(), 40);
}

TEST(Conexao, TextoAcentuadoAtravessaATransliteracao) {
    BancoTeste db(false, false);
    EXPECT_EQ(db.Con().CharsetBanco(), "WIN1252");
    db.Con().ExecutarScript("CREATE TABLE A (T VARCHAR(20), C CHAR(1));\n");
    db.Con().Executar("INSERT INTO A VALUES (:T, :C)", {{"T", "AÇÃO ÀÉÎÕÜ ñ"}, {"C", "ç"}});
    // The stored bytes are WIN1252 (one byte per letter), read back as UTF-8.
    EXPECT_EQ(db.Con().Escalar("SELECT OCTET_LENGTH(T) FROM A").ComoInteiro(), 12);
    EXPECT_EQ(db.Con().Escalar("SELECT T FROM A WHERE UPPER(T) = :U", {{"U", "AÇÃO ÀÉÎÕÜ Ñ"}}).ComoTexto(),
              "AÇÃO ÀÉÎÕÜ ñ");
    EXPECT_EQ(db.Con().Escalar("SELECT C FROM A").ComoTexto(), "ç");
}
