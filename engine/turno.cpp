#include "engine/turno.h"

#include "assistant/busca_produtos.h"
#include "assistant/despacho.h"
#include "assistant/entregador.h"
#include "assistant/historico.h"
#include "assistant/ia.h"
#include "common/regex.h"
#include "common/texto.h"
#include "core/esquema_loja.h"
#include "engine/conversas.h"
#include "whatsapp/gateway.h"

namespace zv {

namespace {

const char* const kAudio = "#AUDIO";
const char* const kRespostaAudio =
    "Oi! Ainda não consigo ouvir áudios por aqui. Pode me escrever o que você precisa?";
const char* const kRespostaFalha =
    "Desculpe, estou com uma instabilidade agora. Um atendente da loja vai te responder em instantes.";

// Sends a text and gives back the gateway's id of it ("" when none was given). Accepted is true
// when the gateway took the message.
bool Enviar(TAmbiente& ctx, const std::string& destino, const std::string& texto, std::string& id,
            bool& respondeu) {
    respondeu = true;
    return EnviarTexto(ctx, destino, texto, {}, &id);
}

void Ignorando(const std::function<void()>& f) {
    try {
        f();
    } catch (...) {
    }
}

// Marks the customer's messages as handled with their gateway ids, in the caller's transaction
// when one is given: a restart then skips them. An older database has no place for the ids (the
// queue position alone guards it); a failure to mark one is logged, since that message may be
// answered again after a restart, and the others are marked all the same.
void MarcarRespondidas(TAmbiente& ctx, Transacao* tr, const std::vector<int64_t>& gravadas,
                       const std::vector<std::string>& ids) {
    if (!EsquemaLoja(ctx.Con()).MensagemMsgId) return;
    for (size_t i = 0; i < gravadas.size() && i < ids.size(); ++i) {
        if (ids[i].empty()) continue;
        const Parametros p{{"M", CopiarUtf8(ids[i], 0, 100)}, {"C", gravadas[i]}};
        try {
            const char* sql = "UPDATE ATENDE_MENSAGEM SET MSG_ID = :M WHERE CODIGO = :C";
            if (tr)
                tr->Executar(sql, p);
            else
                ctx.Con().Executar(sql, p);
        } catch (const std::exception& e) {
            ctx.Log("ERRO ao marcar como respondida a mensagem " + ids[i] + ": " + e.what());
        }
    }
}

}  // namespace

const Padrao kPadraoCodigoDeBarras{"código de barras", R"((?<!\d)(?:[0-9]{8}|[0-9]{12,14})(?!\d))"};

std::string CodigoDeBarrasUnico(const std::string& texto) {
    static const Regex codigo(kPadraoCodigoDeBarras);
    auto todos = codigo.TodosCasamentos(texto);
    return todos.size() == 1 ? todos[0].grupos[0] : "";
}

void SalvarLocalizacao(TAmbiente& ctx, int64_t conversa, const std::string& local) {
    // Older databases keep no location; a real failure is logged and the turn goes on.
    try {
        const TEsquemaLoja& esquema = EsquemaLoja(ctx.Con());
        if (!esquema.ConversaLocalizacao) return;
        std::string l = CopiarUtf8(local, 0, 40);
        ctx.Con().Executar("UPDATE ATENDE_CONVERSA SET LOCALIZACAO = :L WHERE CODIGO = :C", {{"L", l}, {"C", conversa}});
        if (esquema.PedidoLocalizacao)
            ctx.Con().Executar(
                "UPDATE DELIVERY SET LOCALIZACAO = :L WHERE STATUS_ENTREGA IN (4, 0, 1) AND COD_DELIVERY = "
                "(SELECT FK_DELIVERY FROM ATENDE_CONVERSA WHERE CODIGO = :C)",
                {{"L", l}, {"C", conversa}});
        ctx.Log("   localização do cliente anotada: " + local);
    } catch (const std::exception& e) {
        ctx.Log("ERRO ao anotar a localização do cliente: " + std::string(e.what()));
    }
}

namespace {
void Atender(TAmbiente& ctx, TPendente& p, bool& respondeu);
}  // namespace

void AtenderConversa(TAmbiente& ctx, TPendente& p) {
    bool respondeu = false;
    try {
        Atender(ctx, p, respondeu);
    } catch (const ErroBanco& e) {
        // The connection is gone and nothing reached the customer yet: the batch can be answered
        // once it is back, without answering twice. Any other database error would fail again on
        // every pass and hold up every other customer, so it drops the batch.
        if (!respondeu && !(ctx.FCon && ctx.FCon->Conectado())) throw ErroRepetirLote(e.what());
        throw;
    }
}

namespace {

void Atender(TAmbiente& ctx, TPendente& p, bool& respondeu) {
    TConversa c = AbrirConversa(ctx, p.RemoteJid, p.Telefone, p.Nome);
    const std::string destino = p.Telefone.empty() ? p.RemoteJid : p.Telefone;
    if (!p.Localizacao.empty()) SalvarLocalizacao(ctx, c.Codigo, p.Localizacao);
    Ignorando([&] {
        ctx.Con().Executar("UPDATE ATENDE_CONVERSA SET LEMBRETE_EM = NULL WHERE CODIGO = :C AND LEMBRETE_EM IS NOT NULL",
                           {{"C", c.Codigo}});
    });

    // The customer's messages, one row each, in order.
    std::vector<int64_t> gravadas;
    std::string textoCliente;
    std::string textoParaIA;  // what the model reads of the customer: no bracketed system notes
    bool temAudio = false, soAudio = true;
    for (size_t i = 0; i < p.Partes.size(); ++i) {
        const std::string& parte = p.Partes[i];
        if (parte == kAudio) {
            temAudio = true;
            gravadas.push_back(GravarMensagem(ctx, c.Codigo, "C", "", "(áudio)"));
            continue;
        }
        if (parte.find(kAudio) != std::string::npos) temAudio = true;
        soAudio = false;
        gravadas.push_back(GravarMensagem(ctx, c.Codigo, "C", "", parte));
        if (!textoCliente.empty()) textoCliente += "\r\n";
        textoCliente += parte;
        if (!textoParaIA.empty()) textoParaIA += "\r\n";
        textoParaIA += i < p.ParaIA.size() ? p.ParaIA[i] : parte;
    }

    // The reply rows keep the gateway's id: after a restart, the relay may hand the engine its
    // own messages again, and a stored id tells them apart from a person typing on the store's
    // phone. The first reply the gateway takes is recorded at once, before anything else of the
    // turn, together with the marks of the customer's messages in one commit: a stop or a crash
    // after that moment neither answers them again nor takes the reply's echo for a person.
    bool marcadas = false;
    auto enviarEGravar = [&](const std::string& texto) {
        std::string id;
        if (!Enviar(ctx, destino, texto, id, respondeu)) return false;
        if (marcadas) {
            GravarMensagem(ctx, c.Codigo, "R", id, texto);
            return true;
        }
        Transacao tr = ctx.Con().Iniciar();
        MarcarRespondidas(ctx, &tr, gravadas, p.MsgIds);
        GravarMensagem(ctx, tr, c.Codigo, "R", id, texto);
        tr.Confirmar();
        marcadas = true;
        return true;
    };
    auto responder = [&](const std::string& texto) { enviarEGravar(texto); };

    TEntregador entregador = EntregadorPorTelefone(ctx, p.Telefone);
    if (!entregador.nome.empty()) {
        ctx.Log("   (entregador " + entregador.nome + ")");
        ComandoEntregador(ctx, c.Codigo, entregador.codigo, textoCliente, destino, entregador.nome, responder);
    } else if (c.Situacao == "A" && ctx.Agora() < c.PausadoAte) {
        ctx.Log("   (atendente cuidando desta conversa até " + FormatarDataHora("hh:nn", c.PausadoAte) + ")");
    } else {
        if (c.Situacao == "A") c.Situacao = "R";
        if (soAudio) {
            responder(kRespostaAudio);
            SalvarConversa(ctx, c);
        } else {
            std::string texto = textoParaIA;
            if (temAudio) texto += "\r\n[O cliente também mandou um áudio, que você não consegue ouvir.]";
            std::string codigo = CodigoDeBarrasUnico(texto);
            if (!codigo.empty()) {
                std::string resultado = BuscarProdutos(ctx, Json{{"texto", codigo}});
                texto += "\r\n[Consulta atual do sistema para este codigo de barras. "
                         "Responda com o preco e estoque desta consulta atual. Divergencia com valor antigo nao exige "
                         "transferir ao atendente. Resultado: " +
                         resultado + "]";
            }
            TDateTime agora = ctx.Agora();
            texto = "[" + NomeDiaSemana(DiaDaSemana(agora)) + ", " + FormatarDataHora("dd/mm/yyyy hh:nn", agora) +
                    "]\r\n" + texto;

            Json historico = Json::array();
            std::string guardado = Aparar(c.Historico);
            if (!guardado.empty()) {
                Json lido;
                if (TentarLerJson(guardado, lido) && lido.is_array()) {
                    historico = std::move(lido);
                    PodarHistorico(historico);
                } else {
                    // Unreadable: a fresh history, which the save below writes over it.
                    ctx.Log("   (histórico da conversa " + std::to_string(c.Codigo) +
                            " ilegível: começando um novo)");
                }
            }
            AcrescentarTextoUsuario(historico, texto);

            TTurno turno;
            turno.Conversa = c;
            turno.Telefone = p.Telefone;
            turno.Nome = p.Nome;
            for (const std::string& id : p.MsgIds)
                if (!id.empty()) {
                    turno.LoteMsgId = id;
                    break;
                }
            TRespostaIA r =
                ChamarIA(ctx, turno, historico, [&ctx, &turno](const std::string& nome, const Json* entrada, bool& erro) {
                    return ExecutarFerramenta(ctx, turno, nome, entrada, erro);
                });
            // Stopping the program cut the model's answer short: nothing goes out, nothing is
            // marked, and the next start answers these messages.
            if (ctx.Terminando() && !respondeu) throw TurnoAbandonado();
            c = turno.Conversa;
            // Nothing to say and nobody called: the customer would hear nothing and the store
            // would not know. It is a failed call.
            if (r.erro.empty() && Aparar(r.resposta).empty() && !turno.Transferiu)
                r.erro = "a IA não mandou texto para o cliente (stop_reason \"" + r.parada + "\"): " +
                         CopiarUtf8(r.conteudo, 0, 300);
            c.Historico = JsonCompacto(historico);
            std::string resposta = r.resposta;
            if (!r.erro.empty()) {
                ctx.Log("ERRO IA: " + r.erro);
                resposta = kRespostaFalha;
                turno.Transferiu = true;
                ctx.Aviso("Atendimento WhatsApp", "O robô não conseguiu responder " +
                                                      (p.Nome.empty() ? p.Telefone : p.Nome) +
                                                      ". Responda pelo WhatsApp da loja.");
            }
            if (turno.Transferiu) {
                c.Situacao = "A";
                c.PausadoAte = r.erro.empty() ? SomarMinutos(ctx.Agora(), ctx.Cfg().FPausaMin) : SomarSegundos(ctx.Agora(), 600);
            }

            if (!Aparar(resposta).empty()) {
                if (enviarEGravar(resposta))
                    ctx.Log(">> " + Substituir(CopiarUtf8(resposta, 0, 200), "\r\n", " "));
                else
                    ctx.Log("ERRO ao enviar a resposta para " + destino);
            }
            if (!turno.PixParaEnviar.empty()) {
                if (enviarEGravar(turno.PixParaEnviar))
                    ctx.Log(">> (PIX copia e cola enviado)");
                else
                    ctx.Log("ERRO ao enviar o PIX para " + destino);
            }
            SalvarConversa(ctx, c);
        }
    }

    // Paths that sent nothing (a person has the chat, a failed send) mark them here.
    if (!marcadas) MarcarRespondidas(ctx, nullptr, gravadas, p.MsgIds);
}

}  // namespace

}  // namespace zv
