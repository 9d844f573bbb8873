#include "engine/conversas.h"

#include <gtest/gtest.h>

#include "common/texto.h"
#include "tests/support/contexto_teste.h"

using namespace zv;
using zvt::ContextoTeste;

namespace {

class Conversas : public ::testing::Test {
protected:
    ContextoTeste t{false};
    TContexto& ctx = t.ctx;
    TTurno& turno = t.turno;
    Conexao& con() { return t.db.Con(); }

    Registro Conversa(int64_t codigo) {
        Resultado r = con().Abrir("SELECT * FROM ATENDE_CONVERSA WHERE CODIGO = :C", {{"C", codigo}});
        EXPECT_FALSE(r.Vazio());
        return r.Vazio() ? Registro() : r.Linha();
    }
    Registro Mensagem(int64_t codigo) {
        Resultado r = con().Abrir("SELECT * FROM ATENDE_MENSAGEM WHERE CODIGO = :C", {{"C", codigo}});
        EXPECT_FALSE(r.Vazio());
        return r.Vazio() ? Registro() : r.Linha();
    }
    int64_t Contar(const std::string& tabela) { return con().Escalar("SELECT COUNT(*) FROM " + tabela).ComoInt64(); }
};

}  // namespace

TEST_F(Conversas, NovaConversaComecaEmRComHistoricoVazio) {
    TConversa c = AbrirConversa(ctx, "5519991234567@s.whatsapp.net", "5519991234567", "Maria");
    EXPECT_GT(c.Codigo, 0);
    EXPECT_EQ(c.Situacao, "R");
    EXPECT_EQ(c.Historico, "[]");
    EXPECT_EQ(c.PausadoAte, 0);
    EXPECT_EQ(c.FkCliente, 0);

    Registro r = Conversa(c.Codigo);
    EXPECT_EQ(r.Campo("REMOTE_JID").ComoTexto(), "5519991234567@s.whatsapp.net");
    EXPECT_EQ(r.Campo("TELEFONE").ComoTexto(), "5519991234567");
    EXPECT_EQ(r.Campo("NOME").ComoTexto(), "Maria");
    EXPECT_EQ(r.Campo("SITUACAO").ComoTexto(), "R");
    EXPECT_EQ(r.Campo("HISTORICO").ComoTexto(), "[]");
    EXPECT_EQ(r.Campo("INICIO").ComoDataHora(), t.relogio.agora);
    EXPECT_EQ(r.Campo("ULTIMA_MSG").ComoDataHora(), t.relogio.agora);
    EXPECT_TRUE(r.Campo("PAUSADO_ATE").EhNulo());
}

// The 3-hour rule counts from the latest save, whatever the situation; a closed one never comes back.
TEST_F(Conversas, ReaberturaPelaUltimaGravacaoESituacao) {
    struct Caso {
        const char* nome;
        std::string situacao;
        int segundosDepois;
        bool mesma;
    } casos[] = {
        {"2h59 depois continua", "R", 3 * 3600 - 60, true},
        {"3h depois nova", "R", 3 * 3600, false},
        {"fechada 1 min depois nova", "F", 60, false},
        {"com atendente continua", "A", 3600, true},
        {"com atendente 3h depois nova", "A", 3 * 3600, false},
    };
    int n = 0;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const std::string jid = "55199900000" + std::to_string(++n) + "@s.whatsapp.net";
        TConversa c = AbrirConversa(ctx, jid, "5519990000", "Cliente");
        c.Situacao = caso.situacao;
        c.Historico = R"([{"role":"user","content":"oi"}])";
        c.PausadoAte = caso.situacao == "A" ? SomarMinutos(t.relogio.agora, 120) : 0;
        SalvarConversa(ctx, c);

        t.relogio.Avancar(caso.segundosDepois);
        TConversa d = AbrirConversa(ctx, jid, "5519990000", "Cliente");
        if (caso.mesma) {
            EXPECT_EQ(d.Codigo, c.Codigo);
            EXPECT_EQ(d.Situacao, caso.situacao);
            EXPECT_EQ(d.Historico, c.Historico);
            EXPECT_EQ(d.PausadoAte, c.PausadoAte);
        } else {
            EXPECT_GT(d.Codigo, c.Codigo);
            EXPECT_EQ(d.Situacao, "R");
            EXPECT_EQ(d.Historico, "[]");
            EXPECT_EQ(d.PausadoAte, 0);
            EXPECT_EQ(Conversa(c.Codigo).Campo("SITUACAO").ComoTexto(), caso.situacao);  // old row untouched
        }
    }
}

TEST_F(Conversas, UltimaMsgNulaContaComoAntiga) {
    TConversa c = AbrirConversa(ctx, "jid-nulo", "1", "");
    con().Executar("UPDATE ATENDE_CONVERSA SET ULTIMA_MSG = NULL WHERE CODIGO = :C", {{"C", c.Codigo}});
    EXPECT_NE(AbrirConversa(ctx, "jid-nulo", "1", "").Codigo, c.Codigo);
}

TEST_F(Conversas, LeClienteELeOUltimoRegistroDoChat) {
    TConversa velha = AbrirConversa(ctx, "jid-x", "1", "");
    con().Executar("UPDATE ATENDE_CONVERSA SET SITUACAO = 'F' WHERE CODIGO = :C", {{"C", velha.Codigo}});
    TConversa nova = AbrirConversa(ctx, "jid-x", "1", "");
    con().Executar("UPDATE ATENDE_CONVERSA SET FK_CLIENTE = 3 WHERE CODIGO = :C", {{"C", nova.Codigo}});
    TConversa lida = AbrirConversa(ctx, "jid-x", "1", "");
    EXPECT_EQ(lida.Codigo, nova.Codigo);
    EXPECT_EQ(lida.FkCliente, 3);
}

// Identifiers, phones and names are cut by characters; emoji never make the insert fail.
TEST_F(Conversas, TextosCortadosPorCaractereEEmoji) {
    const std::string jid = std::string(98, 'j') + "çã" + "resto";  // 105 characters, 107 bytes
    const std::string nome = "Ana 🌸 " + std::string(93, 'x') + "éé";  // 101 characters
    TConversa c = AbrirConversa(ctx, jid, "+55 (19) 99123-4567 ramal 2", nome);
    Registro r = Conversa(c.Codigo);
    const std::string jid100 = std::string(98, 'j') + "çã";
    EXPECT_EQ(r.Campo("REMOTE_JID").ComoTexto(), jid100);
    EXPECT_EQ(r.Campo("TELEFONE").ComoTexto(), "+55 (19) 99123-4567 ");
    const std::string nomeGravado = r.Campo("NOME").ComoTexto();
    EXPECT_EQ(TamanhoUtf8(nomeGravado), 100u);
    EXPECT_EQ(nomeGravado.substr(0, 4), "Ana ");
    EXPECT_EQ(nomeGravado.substr(nomeGravado.size() - 3), "x\xC3\xA9");  // one é kept, the other cut

    // found again under the cut form, with the long or the cut identifier
    EXPECT_EQ(AbrirConversa(ctx, jid, "1", "").Codigo, c.Codigo);
    EXPECT_EQ(AbrirConversa(ctx, jid100, "1", "").Codigo, c.Codigo);
}

TEST_F(Conversas, SalvarGravaSituacaoPausaHistoricoEHora) {
    TConversa c = AbrirConversa(ctx, "jid-s", "1", "");
    con().Executar("UPDATE ATENDE_CONVERSA SET FK_CLIENTE = 2 WHERE CODIGO = :C", {{"C", c.Codigo}});
    t.relogio.Avancar(90);
    c.Situacao = "A";
    c.PausadoAte = CodificarDataHora(2026, 12, 16, 12, 0, 0);
    c.Historico = R"([{"role":"user","content":[{"type":"text","text":"Ol\u00e1 \ud83d\ude00"}]}])";
    c.FkCliente = 99;  // not written here
    SalvarConversa(ctx, c);
    Registro r = Conversa(c.Codigo);
    EXPECT_EQ(r.Campo("SITUACAO").ComoTexto(), "A");
    EXPECT_EQ(r.Campo("PAUSADO_ATE").ComoDataHora(), c.PausadoAte);
    EXPECT_EQ(r.Campo("HISTORICO").ComoTexto(), c.Historico);
    EXPECT_EQ(r.Campo("ULTIMA_MSG").ComoDataHora(), t.relogio.agora);
    EXPECT_EQ(r.Campo("FK_CLIENTE").ComoInt64(), 2);

    c.Situacao = "R";
    c.PausadoAte = 0;
    SalvarConversa(ctx, c);
    EXPECT_TRUE(Conversa(c.Codigo).Campo("PAUSADO_ATE").EhNulo());
}

TEST_F(Conversas, GravarMensagemCortaEGuardaId) {
    TConversa c = AbrirConversa(ctx, "jid-m", "1", "");
    t.relogio.Avancar(5);
    const int64_t a = GravarMensagem(ctx, c.Codigo, "C", "3EB0AAA", "Olá, tudo bem? 😀");
    const int64_t b = GravarMensagem(ctx, c.Codigo, "R", "", std::string(5000, 'r'));
    // 3999 ASCII + an emoji at position 4000 + more: the cut keeps the emoji whole
    const int64_t e = GravarMensagem(ctx, c.Codigo, "C", std::string(120, 'i'), std::string(3999, 'a') + "😀fim");
    EXPECT_GT(b, a);
    EXPECT_GT(e, b);

    Registro ra = Mensagem(a);
    EXPECT_EQ(ra.Campo("FK_CONVERSA").ComoInt64(), c.Codigo);
    EXPECT_EQ(ra.Campo("ORIGEM").ComoTexto(), "C");
    EXPECT_EQ(ra.Campo("MSG_ID").ComoTexto(), "3EB0AAA");
    EXPECT_EQ(ra.Campo("DATA_HORA").ComoDataHora(), t.relogio.agora);
    EXPECT_EQ(ra.Campo("TEXTO").ComoTexto(), "Olá, tudo bem? ?");  // the store's code page has no emoji

    Registro rb = Mensagem(b);
    EXPECT_EQ(rb.Campo("TEXTO").ComoTexto(), std::string(4000, 'r'));
    EXPECT_EQ(rb.Campo("MSG_ID").ComoTexto(), "");

    Registro re = Mensagem(e);
    EXPECT_EQ(re.Campo("TEXTO").ComoTexto(), std::string(3999, 'a') + "?");
    EXPECT_EQ(re.Campo("MSG_ID").ComoTexto(), std::string(100, 'i'));
}

TEST_F(Conversas, MensagemJaGravada) {
    TConversa c = AbrirConversa(ctx, "jid-d", "1", "");
    GravarMensagem(ctx, c.Codigo, "C", "3EB0DUP", "oi");
    GravarMensagem(ctx, c.Codigo, "C", std::string(150, 'z'), "oi");
    EXPECT_TRUE(MensagemJaGravada(ctx, "3EB0DUP"));
    EXPECT_FALSE(MensagemJaGravada(ctx, "3EB0OUTRA"));
    EXPECT_TRUE(MensagemJaGravada(ctx, std::string(130, 'z')));  // compared in its stored, cut form

    // an empty id never reaches the database; no connection is a fault, not "not stored"
    auto conexao = std::move(ctx.FCon);
    EXPECT_FALSE(MensagemJaGravada(ctx, ""));
    EXPECT_THROW(MensagemJaGravada(ctx, "3EB0DUP"), ErroBanco);
    ctx.FCon = std::move(conexao);
}

TEST_F(Conversas, BancoSemMsgIdAindaGuardaMensagens) {
    TConversa c = AbrirConversa(ctx, "jid-v", "1", "");
    ctx.FCon.reset();  // metadata changes want the table free of other attachments
    con().Executar("DROP INDEX IX_ATENDE_MENSAGEM_MSG_ID");
    con().Executar("ALTER TABLE ATENDE_MENSAGEM DROP MSG_ID");
    ctx.FCon = t.db.NovaConexao();

    const int64_t a = GravarMensagem(ctx, c.Codigo, "C", "3EB0VELHO", "mensagem de banco antigo 😀");
    Registro r = Mensagem(a);
    EXPECT_EQ(r.Campo("TEXTO").ComoTexto(), "mensagem de banco antigo ?");
    EXPECT_FALSE(r.TemCampo("MSG_ID"));
    EXPECT_FALSE(MensagemJaGravada(ctx, "3EB0VELHO"));
    EXPECT_EQ(Contar("ATENDE_MENSAGEM"), 1);

    // an error of the older insert reaches the caller
    ctx.FCon.reset();
    con().Executar("DROP TABLE ATENDE_MENSAGEM");
    ctx.FCon = t.db.NovaConexao();
    EXPECT_THROW(GravarMensagem(ctx, c.Codigo, "C", "", "x"), ErroBanco);
}

// The database has MSG_ID, so a failing insert is a real fault: it is raised, and the message
// is not kept without the id that guards against answering it twice.
TEST_F(Conversas, FalhaRealDaGravacaoComIdNaoViraGravacaoSemId) {
    TConversa c = AbrirConversa(ctx, "jid-f", "1", "");
    ctx.FCon.reset();
    con().Executar("CREATE EXCEPTION E_TESTE_MSG 'falha simulada'");
    con().Executar(
        "CREATE TRIGGER T_TESTE_MSG FOR ATENDE_MENSAGEM BEFORE INSERT AS BEGIN "
        "IF (NEW.MSG_ID IS NOT NULL) THEN EXCEPTION E_TESTE_MSG; END");
    ctx.FCon = t.db.NovaConexao();
    EXPECT_THROW(GravarMensagem(ctx, c.Codigo, "C", "3EB0FALHA", "oi"), ErroBanco);
    EXPECT_EQ(Contar("ATENDE_MENSAGEM"), 0);
}
