#include "engine/inativos.h"

#include <stdexcept>
#include <vector>

#include "assistant/despacho.h"
#include "assistant/historico.h"
#include "assistant/ia.h"
#include "common/texto.h"
#include "engine/conversas.h"
#include "whatsapp/gateway.h"

namespace zv {

const char* const kTextoEncerramento =
    "Como não tivemos resposta, vou encerrar este atendimento por aqui e o pedido não foi registrado. Quando "
    "quiser, é só mandar uma mensagem que a gente te atende! \xF0\x9F\x98\x8A";

std::string AvisoDeInatividade(int lembreteMin) {
    return "[Aviso do sistema, não é mensagem do cliente: o cliente não responde há " + std::to_string(lembreteMin) +
           " minutos. Se havia um pedido sendo montado e ainda não registrado, escreva UMA "
           "mensagem curta perguntando se ele ainda deseja continuar com o pedido (lembre em poucas palavras o que era "
           "e onde parou). Se não havia pedido em andamento (ele só tirou uma dúvida, agradeceu, se despediu ou o "
           "pedido já foi registrado), responda exatamente: NADA]";
}

bool RespostaSemLembrete(const std::string& resposta) { return ComecaCom(Maiusculas(Aparar(resposta)), "NADA"); }

namespace {

// A conversation selected by one check.
struct TInativa {
    int64_t Codigo = 0;
    std::string RemoteJid;
    std::string Destino;  // the phone, or the WhatsApp id when there is none
    std::string Telefone;
    std::string Nome;
    std::string Historico;
    int64_t FkCliente = 0;
    std::string Quem() const { return Nome.empty() ? Telefone : Nome; }
};

TInativa LerInativa(const Resultado& r) {
    TInativa c;
    c.Codigo = r.Campo("CODIGO").ComoInt64();
    c.RemoteJid = r.Campo("REMOTE_JID").ComoTexto();
    c.Telefone = Aparar(r.Campo("TELEFONE").ComoTexto());
    c.Nome = Aparar(r.Campo("NOME").ComoTexto());
    c.Destino = c.Telefone.empty() ? c.RemoteJid : c.Telefone;
    if (r.TemCampo("HISTORICO")) c.Historico = r.Campo("HISTORICO").ComoTexto();
    if (r.TemCampo("FK_CLIENTE")) c.FkCliente = r.Campo("FK_CLIENTE").ComoInt64();
    return c;
}

void Fechar(TAmbiente& amb, int64_t codigo) {
    amb.Con().Executar("UPDATE ATENDE_CONVERSA SET SITUACAO = 'F' WHERE CODIGO = :C", {{"C", codigo}});
}

// The work of a contact reports its own failures: a database error ends only that contact's
// reminder or goodbye, and a connection that broke is dropped so the next job opens a new one.
void Protegido(TAmbiente& amb, const std::string& oque, const std::string& quem, const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        amb.Log("ERRO " + oque + " de " + quem + ": " + e.what());
        if (amb.FCon && !amb.FCon->Conectado()) amb.FecharConexao();
    } catch (...) {
        amb.Log("ERRO " + oque + " de " + quem + ": erro desconhecido");
    }
}

void Lembrar(TAmbiente& amb, const TInativa& c, Json historico) {
    // A pause or a stop that came while this waited for a worker: the conversation stays as it
    // was and is looked at again on a later check.
    if (amb.Terminando() || amb.Pausado()) return;
    AcrescentarTextoUsuario(historico, AvisoDeInatividade(amb.Cfg().FLembreteMin));

    TTurno turno;
    turno.Conversa.Codigo = c.Codigo;
    turno.Conversa.Situacao = "R";
    turno.Conversa.FkCliente = c.FkCliente;
    turno.Telefone = c.Telefone;
    turno.Nome = c.Nome;
    TRespostaIA r = ChamarIA(amb, turno, historico, [&amb, &turno](const std::string& nome, const Json* entrada, bool& erro) {
        return ExecutarFerramenta(amb, turno, nome, entrada, erro);
    });
    // Stopping the program cut the call short: that says nothing about the conversation.
    if (amb.Terminando()) return;

    const std::string resposta = Aparar(r.resposta);
    if (!r.erro.empty() || resposta.empty() || RespostaSemLembrete(resposta)) {
        Fechar(amb, c.Codigo);
        if (!r.erro.empty())
            amb.Log("ERRO IA no lembrete de " + c.Telefone + ": " + r.erro);
        else
            amb.Log("Conversa com " + c.Quem() + " encerrada (sem pedido em andamento)");
        return;
    }

    std::string id;
    if (!EnviarTexto(amb, c.Destino, resposta, {}, &id)) {
        // Nothing is written: the conversation stays selectable and the next check tries again.
        amb.Log("ERRO ao enviar o lembrete para " + c.Destino);
        return;
    }
    // Marked reminded first: should the message row fail, the customer still gets one reminder.
    amb.Con().Executar("UPDATE ATENDE_CONVERSA SET LEMBRETE_EM = :L, HISTORICO = :H WHERE CODIGO = :C",
                       {{"L", Valor::DataHora(amb.Agora())}, {"H", Valor::Blob(JsonCompacto(historico))}, {"C", c.Codigo}});
    // The gateway's id is kept as for any reply, so the relay handing the message back after a
    // restart is not taken for a person typing on the store's phone.
    GravarMensagem(amb, c.Codigo, "R", id, resposta);
    amb.Log(">> (lembrete para " + c.Quem() + ") " + Substituir(CopiarUtf8(resposta, 0, 200), "\r\n", " "));
}

void Despedir(TAmbiente& amb, const TInativa& c) {
    std::string id;
    if (!EnviarTexto(amb, c.Destino, kTextoEncerramento, {}, &id)) {
        amb.Log("ERRO ao enviar a despedida para " + c.Destino);
        return;
    }
    GravarMensagem(amb, c.Codigo, "R", id, kTextoEncerramento);
    amb.Log(">> (atendimento encerrado por falta de resposta: " + c.Quem() + ")");
}

bool Ocupado(const TContexto& ctx, const std::string& jid) {
    return ctx.FPendentes.count(jid) > 0 || ctx.FEmAndamento.count(jid) > 0;
}

// Hands the work of a contact to `executar` with the contact marked busy; false when it was
// not taken (the mark is removed).
bool Entregar(TContexto& ctx, const TExecutarContato& executar, const TInativa& c, TTarefaContato tarefa) {
    TPendente marca;
    marca.RemoteJid = c.RemoteJid;
    marca.Telefone = c.Telefone;
    marca.Nome = c.Nome;
    ctx.FEmAndamento.emplace(c.RemoteJid, std::move(marca));
    bool aceito = false;
    try {
        aceito = executar(c.RemoteJid, std::move(tarefa));
    } catch (...) {
        ctx.FEmAndamento.erase(c.RemoteJid);
        throw;
    }
    if (!aceito) ctx.FEmAndamento.erase(c.RemoteJid);
    return aceito;
}

// Phase 1: false when it stopped on pause or termination (then nothing is closed this time).
bool Lembretes(TContexto& ctx, const TExecutarContato& executar) {
    const TDateTime agora = ctx.Agora();
    std::vector<TInativa> lista;
    try {
        Resultado r = ctx.Con().Abrir(
            "SELECT FIRST 5 C.CODIGO, C.REMOTE_JID, C.TELEFONE, C.NOME, C.HISTORICO, C.FK_CLIENTE FROM ATENDE_CONVERSA C "
            "WHERE C.SITUACAO = 'R' AND C.FK_DELIVERY IS NULL AND C.LEMBRETE_EM IS NULL AND C.ULTIMA_MSG < :LIM AND "
            "C.ULTIMA_MSG > :VELHA AND (SELECT FIRST 1 M.ORIGEM FROM ATENDE_MENSAGEM M WHERE M.FK_CONVERSA = C.CODIGO "
            "ORDER BY M.CODIGO DESC) = 'R' ORDER BY C.ULTIMA_MSG",
            {{"LIM", Valor::DataHora(SomarMinutos(agora, -ctx.Cfg().FLembreteMin))},
             {"VELHA", Valor::DataHora(SomarMinutos(agora, -kMinutosConversaVelha))}});
        for (; !r.Fim(); r.Proximo()) lista.push_back(LerInativa(r));
    } catch (const std::exception&) {
        return false;  // tried again in a minute
    }

    for (const TInativa& c : lista) {
        if (ctx.Terminando() || ctx.Pausado()) return false;
        // The customer wrote meanwhile, or a turn is answering them: that turn decides.
        if (Ocupado(ctx, c.RemoteJid)) continue;

        Json historico;
        const std::string guardado = Aparar(c.Historico);
        const bool lido = !guardado.empty() && TentarLerJson(guardado, historico);
        if (lido && !historico.is_array())
            throw std::runtime_error("histórico da conversa " + std::to_string(c.Codigo) + " não é uma lista");
        if (!lido || historico.empty()) {
            Fechar(ctx, c.Codigo);
            continue;
        }

        TTarefaContato tarefa = [c, historico = std::move(historico)](TAmbiente& amb) {
            Protegido(amb, "no lembrete", c.Telefone, [&] { Lembrar(amb, c, historico); });
        };
        if (!executar) {
            tarefa(ctx);
        } else if (!Entregar(ctx, executar, c, std::move(tarefa))) {
            break;  // no worker free: the rest wait for the next check
        }
    }
    return true;
}

// Phase 2.
void Encerramentos(TContexto& ctx, const TExecutarContato& executar) {
    Resultado r = ctx.Con().Abrir(
        "SELECT FIRST 10 CODIGO, REMOTE_JID, TELEFONE, NOME FROM ATENDE_CONVERSA WHERE SITUACAO = 'R' AND "
        "LEMBRETE_EM IS NOT NULL AND LEMBRETE_EM < :LIM",
        {{"LIM", Valor::DataHora(SomarMinutos(ctx.Agora(), -ctx.Cfg().FEncerrarMin))}});
    std::vector<TInativa> lista;
    for (; !r.Fim(); r.Proximo()) lista.push_back(LerInativa(r));

    for (const TInativa& c : lista) {
        // A message waiting to be answered clears the reminder: no goodbye over it.
        if (Ocupado(ctx, c.RemoteJid)) continue;
        ctx.Con().Executar("UPDATE ATENDE_CONVERSA SET SITUACAO = 'F', LEMBRETE_EM = NULL WHERE CODIGO = :C",
                           {{"C", c.Codigo}});
        // Closed already, so it cannot wait for a later check: with no worker free it goes out here.
        TTarefaContato tarefa = [c](TAmbiente& amb) {
            Protegido(amb, "na despedida", c.Telefone, [&] { Despedir(amb, c); });
        };
        if (!executar || !Entregar(ctx, executar, c, tarefa)) tarefa(ctx);
    }
}

}  // namespace

void VerificarInativos(TContexto& ctx, const TExecutarContato& executar) {
    if (!Lembretes(ctx, executar)) return;
    Encerramentos(ctx, executar);
}

}  // namespace zv
