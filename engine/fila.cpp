#include "engine/fila.h"

#include <algorithm>
#include <stdexcept>

#include "common/ini.h"
#include "common/texto.h"
#include "core/limites_http.h"
#include "engine/conversas.h"
#include "engine/fila_regras.h"

namespace zv {

namespace {

// The first n characters of a body that may hold anything; a relay that echoes the request
// never gets the store token into the log or the status.
std::string Inicio(const TContexto& ctx, const std::string& corpo, size_t n) {
    return TrechoSeguro(Utf8Valido(corpo), n, ctx.Cfg().FToken, ctx.Cfg().FEnderecos.evolutionApiKey);
}

bool Enviado(const TContexto& ctx, const std::string& msgId) { return ctx.enviados && ctx.enviados->Contem(msgId); }

bool TemId(const TPendente& lote, const std::string& msgId) {
    return std::find(lote.MsgIds.begin(), lote.MsgIds.end(), msgId) != lote.MsgIds.end();
}

// The relay may hand out a message again while its batch is still waiting or being answered.
bool JaPendente(const TContexto& ctx, const TMensagemFila& m) {
    if (m.msgId.empty()) return false;
    auto it = ctx.FPendentes.find(m.remoteJid);
    if (it != ctx.FPendentes.end() && TemId(*it->second, m.msgId)) return true;
    auto em = ctx.FEmAndamento.find(m.remoteJid);
    return em != ctx.FEmAndamento.end() && TemId(em->second, m.msgId);
}

// The text a customer's message adds to its batch. Whatever fails while it is read belongs to
// that message alone: it goes on as the plain text it came with, and the queue moves past it.
TParte ParteDe(const TContexto& ctx, const TMensagemFila& m) {
    std::string erro;
    try {
        return ConverterParte(m.tipo, m.texto);
    } catch (const std::exception& e) {
        erro = e.what();
    } catch (...) {
        erro = "erro desconhecido";
    }
    ctx.Log("ERRO ao ler a mensagem " + m.msgId + " (" + m.tipo + ") de " + m.telefone + ": " + erro +
            " - segue como texto");
    return ConverterParte("texto", m.texto);
}

void AcrescentarAoLote(TContexto& ctx, const TMensagemFila& m, const TParte& parte) {
    auto& lote = ctx.FPendentes[m.remoteJid];
    if (!lote) {
        lote = std::make_unique<TPendente>();
        lote->RemoteJid = m.remoteJid;
        lote->PrimeiroId = m.id;
        lote->Primeira = ctx.Agora();
    }
    if (!m.telefone.empty()) lote->Telefone = m.telefone;
    if (!m.nome.empty()) lote->Nome = m.nome;
    lote->Partes.push_back(CopiarUtf8(parte.texto, 0, kMaxCaracteresLote));
    lote->ParaIA.push_back(CopiarUtf8(parte.paraIA, 0, kMaxCaracteresLote));
    if (!parte.localizacao.empty()) lote->Localizacao = parte.localizacao;
    lote->MsgIds.push_back(m.msgId);
    const TDateTime agora = ctx.Agora();
    lote->Ultima = agora;
    ctx.DefinirUltimaMsgEm(agora);
    ctx.Log("<< " + (lote->Nome.empty() ? lote->Telefone : lote->Nome) + ": " + TextoRecebidoParaLog(m.tipo, m.texto));
}

void Recuar(TContexto& ctx, const RespostaHttp& r) {
    ctx.Log("fila.php " + std::to_string(r.status) + ": " + Inicio(ctx, r.corpo, 300));
    ctx.FEsperarAte = SomarSegundos(ctx.Agora(), kEsperaFilaMs / 1000);
}

// The message would pass a batch limit: its contact's batch is full, or it would start one
// more waiting contact than allowed.
bool SemLugar(const TContexto& ctx, const TMensagemFila& m, const TParte& parte) {
    auto it = ctx.FPendentes.find(m.remoteJid);
    if (it == ctx.FPendentes.end()) return ctx.FPendentes.size() >= kMaxContatosPendentes;
    return LoteSemEspaco(*it->second, TamanhoUtf8(parte.texto));
}

// A message from the store's phone: the engine's own (a sent id, or a reply row holding it) or
// a person's, who then takes the chat.
void DecidirDaLoja(TContexto& ctx, const std::string& remoteJid, const std::string& telefone,
                   const std::string& msgId, const std::string& texto) {
    if (!Enviado(ctx, msgId) && !MensagemJaGravada(ctx, msgId)) AtendenteAssumiu(ctx, remoteJid, telefone, msgId, texto);
}

// The held messages of a contact whose turn is over, in arrival order. A database error leaves
// the rest held (the next poll tries again) and is logged: the caller is taking in ended turns
// and must not stop halfway.
void DecidirRetidas(TContexto& ctx, const std::string& remoteJid) {
    auto it = ctx.FDaLojaRetidas.find(remoteJid);
    if (it == ctx.FDaLojaRetidas.end() || ctx.FEmAndamento.count(remoteJid)) return;
    auto& retidas = it->second;
    try {
        while (!retidas.empty()) {
            const TContexto::TDaLojaRetida r = retidas.front();
            DecidirDaLoja(ctx, remoteJid, r.telefone, r.msgId, r.texto);
            retidas.erase(retidas.begin());
        }
    } catch (const std::exception& e) {
        ctx.Log("ERRO ao conferir mensagem enviada pelo WhatsApp da loja para " + remoteJid + ": " + e.what());
        return;
    }
    ctx.FDaLojaRetidas.erase(it);
}

// Logged once per element, however often the relay hands it out again.
void RecusarId(TContexto& ctx, const Json& elemento, const TMensagemFila& m) {
    const std::string id = JsonTexto(elemento, "id");
    if (ctx.FIdsRecusados.size() >= 1000) ctx.FIdsRecusados.clear();
    if (!ctx.FIdsRecusados.insert(id + "|" + m.msgId).second) return;
    ctx.Log("Fila: mensagem ignorada, id fora de 1 a " + std::to_string(kMaiorIdFila) + " (id \"" +
            Inicio(ctx, id, 40) + "\", msg_id \"" + Inicio(ctx, m.msgId, 80) + "\"): o servidor da Drav deve corrigir o id");
}

}  // namespace

std::string TextoPosicaoRecusada(const std::string& lida) {
    return "Posição da fila inválida no Zelvora.ini ([Fila] UltimoId=" + lida +
           "): troque pelo último id da fila do servidor da Drav (ou 0) e reinicie o Zelvora";
}

void LerFila(TContexto& ctx) {
    if (!ctx.FPosicaoRecusada.empty()) {
        // Asking the relay with that position would get nothing, every time, without a word.
        if (!ctx.Pausado()) ctx.Status(TextoPosicaoRecusada(ctx.FPosicaoRecusada), false);
        return;
    }
    const std::string url =
        ctx.Cfg().FServidor + "fila.php?cnpj=" + ctx.Cfg().FCnpj + "&desde=" + std::to_string(ctx.FUltimoId);
    const RespostaHttp r = ctx.HttpGet(url, {{"X-Drav-Token", ctx.Cfg().FToken}}, kCorpoMaximoFila);

    if (r.status == 401 || r.status == 403) {
        ctx.Status("Servidor recusou a loja: " + Inicio(ctx, r.corpo, 150), false);
        Recuar(ctx, r);
        return;
    }
    if (r.status != 200) {
        ctx.Status("Sem resposta do servidor da Drav (" + std::to_string(r.status) + ")", false);
        Recuar(ctx, r);
        return;
    }

    if (!ctx.Pausado()) {
        const std::string estado = ctx.WhatsEstado();
        if (!estado.empty() && estado != "open")
            ctx.Status("WhatsApp desconectado - leia o QR Code (botão \"Conectar WhatsApp\")", false);
        else
            ctx.Status("Atendendo - " + FormatarDataHora("hh:nn:ss", ctx.Agora()), true);
    }

    // Held messages of turns that ended while deciding them failed.
    std::vector<std::string> retidas;
    for (const auto& [jid, lista] : ctx.FDaLojaRetidas) retidas.push_back(jid);
    for (const auto& jid : retidas) DecidirRetidas(ctx, jid);

    Json corpo;
    if (!TentarLerJson(r.corpo, corpo) || !corpo.is_object()) return;
    const Json* mensagens = JsonLista(corpo, "mensagens");
    if (!mensagens) return;
    const TDateTime agoraRelay = LerDataHora(JsonTexto(corpo, "agora"));

    std::string erroElemento;
    int64_t primeiroAdiado = 0;  // the first message left in the relay for lack of room
    size_t adiadas = 0;
    for (const Json& elemento : *mensagens) {
        TMensagemFila m;
        try {
            m = LerMensagemFila(elemento);
        } catch (const std::runtime_error& e) {
            if (erroElemento.empty()) erroElemento = e.what();
            continue;
        }
        if (!IdFilaValido(m.id)) {
            RecusarId(ctx, elemento, m);
            continue;
        }
        const TParte parte = m.fromMe ? TParte{} : ParteDe(ctx, m);
        if (!m.fromMe && SemLugar(ctx, m, parte) && !JaPendente(ctx, m) && !MensagemJaGravada(ctx, m.msgId)) {
            // Not read now: the position stays before it, so the relay hands it out again once
            // its batch was answered; the other contacts' messages go on being read.
            if (m.id > 0 && (primeiroAdiado == 0 || m.id < primeiroAdiado)) primeiroAdiado = m.id;
            ++adiadas;
            continue;
        }
        ctx.FUltimoId = std::max(ctx.FUltimoId, m.id);
        ctx.FAtividadeEm = ctx.Agora();
        ctx.FVigiaReinicios = 0;

        if (m.fromMe) {
            if (ctx.FEmAndamento.count(m.remoteJid) || ctx.FDaLojaRetidas.count(m.remoteJid))
                ctx.FDaLojaRetidas[m.remoteJid].push_back({m.id, m.telefone, m.msgId, m.texto});
            else
                DecidirDaLoja(ctx, m.remoteJid, m.telefone, m.msgId, m.texto);
            continue;
        }
        if (MensagemJaGravada(ctx, m.msgId) || JaPendente(ctx, m)) continue;
        if (MensagemAntiga(agoraRelay, LerDataHora(m.recebidoEm))) {
            ctx.Log("Mensagem antiga ignorada de " + m.telefone + " (" + m.recebidoEm + ")");
            continue;
        }
        try {
            AcrescentarAoLote(ctx, m, parte);
        } catch (const std::exception& e) {
            ctx.Log("ERRO ao juntar a mensagem " + m.msgId + " de " + m.telefone + " ao lote: " + e.what());
        }
    }
    if (primeiroAdiado > 0) {
        ctx.FUltimoId = std::min(ctx.FUltimoId, primeiroAdiado - 1);
        ctx.Log("Fila: " + std::to_string(adiadas) +
                " mensagem(ns) deixada(s) no servidor para depois (lote cheio ou contatos demais esperando)");
    }
    if (!mensagens->empty()) SalvarUltimoId(ctx);
    if (!erroElemento.empty()) throw std::runtime_error(erroElemento);
}

void DespacharPendentes(TContexto& ctx, const std::function<bool()>& temVaga,
                        const std::function<void(const TPendente&)>& iniciar) {
    const TDateTime agora = ctx.Agora();
    std::vector<std::pair<int64_t, std::string>> devidos;  // oldest first
    for (const auto& [jid, lote] : ctx.FPendentes)
        if (LoteDevido(*lote, agora, kSegundosSilencio) && !ctx.FEmAndamento.count(jid))
            devidos.emplace_back(lote->PrimeiroId, jid);
    std::sort(devidos.begin(), devidos.end());
    for (const auto& [primeiro, jid] : devidos) {
        if (ctx.Terminando() || ctx.Pausado() || !temVaga()) return;
        auto it = ctx.FPendentes.find(jid);
        if (it == ctx.FPendentes.end()) continue;
        TPendente& lote = ctx.FEmAndamento.emplace(jid, std::move(*it->second)).first->second;
        ctx.FPendentes.erase(it);
        iniciar(lote);
    }
}

void ConcluirLote(TContexto& ctx, const std::string& remoteJid, bool repetir) {
    auto it = ctx.FEmAndamento.find(remoteJid);
    if (it == ctx.FEmAndamento.end()) return;
    if (repetir) {
        auto devolvido = std::make_unique<TPendente>(std::move(it->second));
        auto novo = ctx.FPendentes.find(remoteJid);
        if (novo != ctx.FPendentes.end()) {
            // What the contact wrote while the turn ran follows the returned batch.
            TPendente& n = *novo->second;
            devolvido->Partes.insert(devolvido->Partes.end(), n.Partes.begin(), n.Partes.end());
            devolvido->MsgIds.insert(devolvido->MsgIds.end(), n.MsgIds.begin(), n.MsgIds.end());
            devolvido->ParaIA.insert(devolvido->ParaIA.end(), n.ParaIA.begin(), n.ParaIA.end());
            if (!n.Telefone.empty()) devolvido->Telefone = n.Telefone;
            if (!n.Nome.empty()) devolvido->Nome = n.Nome;
            if (!n.Localizacao.empty()) devolvido->Localizacao = n.Localizacao;
            devolvido->Ultima = std::max(devolvido->Ultima, n.Ultima);
            devolvido->PrimeiroId = std::min(devolvido->PrimeiroId, n.PrimeiroId);
            novo->second = std::move(devolvido);
        } else {
            ctx.FPendentes.emplace(remoteJid, std::move(devolvido));
        }
    }
    ctx.FEmAndamento.erase(it);
    DecidirRetidas(ctx, remoteJid);
    SalvarUltimoId(ctx);
}

void AtenderPendentes(TContexto& ctx, const TAtenderConversa& atenderConversa) {
    if (!atenderConversa) throw std::invalid_argument("AtenderPendentes sem a rotina do atendimento");
    std::vector<std::string> iniciados;
    DespacharPendentes(
        ctx, [] { return true; }, [&](const TPendente& lote) { iniciados.push_back(lote.RemoteJid); });
    for (size_t i = 0; i < iniciados.size(); ++i) {
        const std::string& jid = iniciados[i];
        if (ctx.Terminando() || ctx.Pausado()) {
            // not started: back to the pending list as they were
            for (size_t j = i; j < iniciados.size(); ++j) ConcluirLote(ctx, iniciados[j], true);
            return;
        }
        TPendente lote = ctx.FEmAndamento.at(jid);
        try {
            atenderConversa(lote);
        } catch (const ErroRepetirLote&) {
            for (size_t j = i; j < iniciados.size(); ++j) ConcluirLote(ctx, iniciados[j], true);
            throw;
        } catch (const std::exception& e) {
            ctx.Log("ERRO ao atender " + lote.Telefone + ": " + e.what());
        } catch (...) {
            ctx.Log("ERRO ao atender " + lote.Telefone + ": erro desconhecido");
        }
        ConcluirLote(ctx, jid, false);
    }
    if (!iniciados.empty()) SalvarUltimoId(ctx);
}

void AtendenteAssumiu(TContexto& ctx, const std::string& remoteJid, const std::string& telefone,
                      const std::string& msgId, const std::string& texto) {
    ctx.FPendentes.erase(remoteJid);
    TConversa c = AbrirConversa(ctx, remoteJid, telefone, "");
    if (c.Situacao != "A") ctx.Log("Atendente assumiu a conversa com " + telefone);
    c.Situacao = "A";
    c.PausadoAte = SomarMinutos(ctx.Agora(), ctx.Cfg().FPausaMin);
    GravarMensagem(ctx, c.Codigo, "A", msgId, texto);
    SalvarConversa(ctx, c);
}

void SalvarUltimoId(TContexto& ctx) {
    std::vector<int64_t> primeiros;
    primeiros.reserve(ctx.FPendentes.size() + ctx.FEmAndamento.size());
    for (const auto& [jid, lote] : ctx.FPendentes) primeiros.push_back(lote->PrimeiroId);
    for (const auto& [jid, lote] : ctx.FEmAndamento) primeiros.push_back(lote.PrimeiroId);
    for (const auto& [jid, retidas] : ctx.FDaLojaRetidas)
        for (const auto& r : retidas) primeiros.push_back(r.id);
    const int64_t posicao = PosicaoSegura(ctx.FUltimoId, primeiros);
    try {
        ArquivoIni ini(ctx.FArquivoIni);
        ini.EscreverTexto("Fila", "UltimoId", std::to_string(posicao));
    } catch (...) {
        // the position is only a hint for the next start; the relay repeats what follows it
    }
}

}  // namespace zv
