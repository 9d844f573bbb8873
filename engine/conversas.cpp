#include "engine/conversas.h"

#include "common/texto.h"
#include "core/esquema_loja.h"

namespace zv {

namespace {

// Cut by characters so a multi-byte character is never split at the limit.
std::string Cortar(const std::string& s, size_t n) { return CopiarUtf8(s, 0, n); }

}  // namespace

TConversa AbrirConversa(TAmbiente& ctx, const std::string& remoteJid, const std::string& telefone,
                        const std::string& nome) {
    TConversa c;
    Conexao& con = ctx.Con();
    const std::string jid = Cortar(remoteJid, kTamJid);
    const TDateTime agora = ctx.Agora();

    Resultado r = con.Abrir(
        "SELECT FIRST 1 CODIGO, SITUACAO, PAUSADO_ATE, HISTORICO, ULTIMA_MSG, FK_CLIENTE FROM ATENDE_CONVERSA "
        "WHERE REMOTE_JID = :J ORDER BY CODIGO DESC",
        {{"J", jid}});
    if (!r.Vazio()) {
        const std::string situacao = Aparar(r.Campo("SITUACAO").ComoTexto());
        const Valor& ultima = r.Campo("ULTIMA_MSG");
        const bool recente = !ultima.EhNulo() && ultima.ComoDataHora() > 0 &&
                             HorasEntre(agora, ultima.ComoDataHora()) < kHorasConversaAberta;
        if (situacao != "F" && recente) {
            c.Codigo = r.Campo("CODIGO").ComoInt64();
            c.Situacao = situacao;
            c.PausadoAte = r.Campo("PAUSADO_ATE").ComoDataHora();
            c.Historico = r.Campo("HISTORICO").ComoTexto();
            c.FkCliente = r.Campo("FK_CLIENTE").ComoInt64();
            return c;
        }
    }

    c.Codigo = con.Escalar("SELECT GEN_ID(GEN_ATENDE_CONVERSA, 1) FROM RDB$DATABASE").ComoInt64();
    c.Situacao = "R";
    c.Historico = "[]";
    con.Executar(
        "INSERT INTO ATENDE_CONVERSA (CODIGO, REMOTE_JID, TELEFONE, NOME, INICIO, ULTIMA_MSG, SITUACAO, HISTORICO) "
        "VALUES (:C, :J, :T, :N, :I, :U, 'R', '[]')",
        {{"C", c.Codigo},
         {"J", jid},
         {"T", Cortar(telefone, kTamTelefone)},
         {"N", Cortar(nome, kTamNome)},
         {"I", Valor::DataHora(agora)},
         {"U", Valor::DataHora(agora)}});
    return c;
}

void SalvarConversa(TAmbiente& ctx, const TConversa& c) {
    ctx.Con().Executar(
        "UPDATE ATENDE_CONVERSA SET SITUACAO = :S, PAUSADO_ATE = :P, HISTORICO = :H, ULTIMA_MSG = :U "
        "WHERE CODIGO = :C",
        {{"S", c.Situacao},
         {"P", c.PausadoAte > 0 ? Valor::DataHora(c.PausadoAte) : Valor::Nulo(TipoValor::DataHora)},
         {"H", Valor::Blob(c.Historico)},
         {"U", Valor::DataHora(ctx.Agora())},
         {"C", c.Codigo}});
}

namespace {

// `executar` runs the insert on the connection or in a transaction.
template <typename Executor>
int64_t InserirMensagem(TAmbiente& ctx, Executor&& executar, int64_t conversa, const std::string& origem,
                        const std::string& msgId, const std::string& texto) {
    Conexao& con = ctx.Con();
    // A generator value is never rolled back: taken outside any transaction.
    const int64_t codigo = con.Escalar("SELECT GEN_ID(GEN_ATENDE_MENSAGEM, 1) FROM RDB$DATABASE").ComoInt64();
    Parametros p{{"COD", codigo},
                 {"C", conversa},
                 {"D", Valor::DataHora(ctx.Agora())},
                 {"O", origem},
                 {"T", Cortar(texto, kTamTextoMensagem)}};
    if (EsquemaLoja(con).MensagemMsgId) {
        p.emplace_back("M", Cortar(msgId, kTamMsgId));
        executar(
            "INSERT INTO ATENDE_MENSAGEM (CODIGO, FK_CONVERSA, DATA_HORA, ORIGEM, TEXTO, MSG_ID) "
            "VALUES (:COD, :C, :D, :O, :T, :M)",
            p);
    } else {
        // Older databases have no MSG_ID: the message is still kept, without its id.
        executar(
            "INSERT INTO ATENDE_MENSAGEM (CODIGO, FK_CONVERSA, DATA_HORA, ORIGEM, TEXTO) "
            "VALUES (:COD, :C, :D, :O, :T)",
            p);
    }
    return codigo;
}

}  // namespace

int64_t GravarMensagem(TAmbiente& ctx, int64_t conversa, const std::string& origem, const std::string& msgId,
                       const std::string& texto) {
    return InserirMensagem(
        ctx, [&](const std::string& sql, const Parametros& p) { ctx.Con().Executar(sql, p); }, conversa, origem, msgId,
        texto);
}

int64_t GravarMensagem(TAmbiente& ctx, Transacao& tr, int64_t conversa, const std::string& origem,
                       const std::string& msgId, const std::string& texto) {
    return InserirMensagem(
        ctx, [&](const std::string& sql, const Parametros& p) { tr.Executar(sql, p); }, conversa, origem, msgId, texto);
}

bool MensagemJaGravada(TAmbiente& ctx, const std::string& msgId) {
    if (msgId.empty()) return false;
    Conexao& con = ctx.Con();
    if (!EsquemaLoja(con).MensagemMsgId) return false;  // an older database: rely on the queue position
    return con.Escalar("SELECT COUNT(*) FROM ATENDE_MENSAGEM WHERE MSG_ID = :M", {{"M", Cortar(msgId, kTamMsgId)}})
               .ComoInt64() > 0;
}

}  // namespace zv
