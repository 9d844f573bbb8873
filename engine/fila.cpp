#include "engine/fila.h"

#include <algorithm>
#include <stdexcept>

#include "common/ini.h"
#include "common/texto.h"
#include "engine/conversas.h"
#include "engine/fila_regras.h"

namespace zv {

namespace {

// The first n characters of a body that may hold anything.
std::string Inicio(const std::string& corpo, size_t n) { return CopiarUtf8(Utf8Valido(corpo), 0, n); }

bool Enviado(const TContexto& ctx, const std::string& msgId) {
    return std::find(ctx.FEnviados.begin(), ctx.FEnviados.end(), msgId) != ctx.FEnviados.end();
}

// The relay may hand out a message again while its batch is still waiting.
bool JaPendente(const TContexto& ctx, const TMensagemFila& m) {
    if (m.msgId.empty()) return false;
    auto it = ctx.FPendentes.find(m.remoteJid);
    if (it == ctx.FPendentes.end()) return false;
    const auto& ids = it->second->MsgIds;
    return std::find(ids.begin(), ids.end(), m.msgId) != ids.end();
}

void AcrescentarAoLote(TContexto& ctx, const TMensagemFila& m) {
    auto& lote = ctx.FPendentes[m.remoteJid];
    if (!lote) {
        lote = std::make_unique<TPendente>();
        lote->RemoteJid = m.remoteJid;
        lote->PrimeiroId = m.id;
    }
    if (!m.telefone.empty()) lote->Telefone = m.telefone;
    if (!m.nome.empty()) lote->Nome = m.nome;
    TParte parte = ConverterParte(m.tipo, m.texto);
    lote->Partes.push_back(parte.texto);
    if (!parte.localizacao.empty()) lote->Localizacao = parte.localizacao;
    lote->MsgIds.push_back(m.msgId);
    const TDateTime agora = ctx.Agora();
    lote->Ultima = agora;
    ctx.DefinirUltimaMsgEm(agora);
    ctx.Log("<< " + (lote->Nome.empty() ? lote->Telefone : lote->Nome) + ": " + TextoRecebidoParaLog(m.tipo, m.texto));
}

void Recuar(TContexto& ctx, const RespostaHttp& r) {
    ctx.Log("fila.php " + std::to_string(r.status) + ": " + Inicio(r.corpo, 300));
    ctx.FEsperarAte = SomarSegundos(ctx.Agora(), kEsperaFilaMs / 1000);
}

}  // namespace

void LerFila(TContexto& ctx) {
    const std::string url =
        ctx.FServidor + "fila.php?cnpj=" + ctx.FCnpj + "&desde=" + std::to_string(ctx.FUltimoId);
    const RespostaHttp r = ctx.HttpGet(url, {{"X-Drav-Token", ctx.FToken}});

    if (r.status == 401 || r.status == 403) {
        ctx.Status("Servidor recusou a loja: " + Inicio(r.corpo, 150), false);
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

    Json corpo;
    if (!TentarLerJson(r.corpo, corpo) || !corpo.is_object()) return;
    const Json* mensagens = JsonLista(corpo, "mensagens");
    if (!mensagens) return;
    const TDateTime agoraRelay = LerDataHora(JsonTexto(corpo, "agora"));

    std::string erroElemento;
    for (const Json& elemento : *mensagens) {
        TMensagemFila m;
        try {
            m = LerMensagemFila(elemento);
        } catch (const std::runtime_error& e) {
            if (erroElemento.empty()) erroElemento = e.what();
            continue;
        }
        ctx.FUltimoId = std::max(ctx.FUltimoId, m.id);
        ctx.FAtividadeEm = ctx.Agora();
        ctx.FVigiaReinicios = 0;

        if (m.fromMe) {
            if (!Enviado(ctx, m.msgId) && !MensagemJaGravada(ctx, m.msgId))
                AtendenteAssumiu(ctx, m.remoteJid, m.telefone, m.msgId, m.texto);
            continue;
        }
        if (MensagemJaGravada(ctx, m.msgId) || JaPendente(ctx, m)) continue;
        if (MensagemAntiga(agoraRelay, LerDataHora(m.recebidoEm))) {
            ctx.Log("Mensagem antiga ignorada de " + m.telefone + " (" + m.recebidoEm + ")");
            continue;
        }
        AcrescentarAoLote(ctx, m);
    }
    if (!mensagens->empty()) SalvarUltimoId(ctx);
    if (!erroElemento.empty()) throw std::runtime_error(erroElemento);
}

void AtenderPendentes(TContexto& ctx, const TAtenderConversa& atenderConversa) {
    if (!atenderConversa) throw std::invalid_argument("AtenderPendentes sem a rotina do atendimento");
    const TDateTime agora = ctx.Agora();
    std::vector<std::string> devidos;
    for (const auto& [jid, lote] : ctx.FPendentes)
        if (SegundosEntre(agora, lote->Ultima) >= kSegundosSilencio) devidos.push_back(jid);
    if (devidos.empty()) return;

    for (const std::string& jid : devidos) {
        if (ctx.Terminando() || ctx.Pausado()) return;
        auto it = ctx.FPendentes.find(jid);
        if (it == ctx.FPendentes.end()) continue;
        std::unique_ptr<TPendente> lote = std::move(it->second);
        ctx.FPendentes.erase(it);
        try {
            atenderConversa(*lote);
        } catch (const ErroRepetirLote&) {
            // Back in the list untouched; the error ends the pass so the connection is rebuilt.
            ctx.FPendentes.emplace(jid, std::move(lote));
            throw;
        } catch (const std::exception& e) {
            ctx.Log("ERRO ao atender " + lote->Telefone + ": " + e.what());
        } catch (...) {
            ctx.Log("ERRO ao atender " + lote->Telefone + ": erro desconhecido");
        }
    }
    SalvarUltimoId(ctx);
}

void AtendenteAssumiu(TContexto& ctx, const std::string& remoteJid, const std::string& telefone,
                      const std::string& msgId, const std::string& texto) {
    ctx.FPendentes.erase(remoteJid);
    TConversa c = AbrirConversa(ctx, remoteJid, telefone, "");
    if (c.Situacao != "A") ctx.Log("Atendente assumiu a conversa com " + telefone);
    c.Situacao = "A";
    c.PausadoAte = SomarMinutos(ctx.Agora(), ctx.FPausaMin);
    GravarMensagem(ctx, c.Codigo, "A", msgId, texto);
    SalvarConversa(ctx, c);
}

void SalvarUltimoId(TContexto& ctx) {
    std::vector<int64_t> primeiros;
    primeiros.reserve(ctx.FPendentes.size());
    for (const auto& [jid, lote] : ctx.FPendentes) primeiros.push_back(lote->PrimeiroId);
    const int64_t posicao = PosicaoSegura(ctx.FUltimoId, primeiros);
    try {
        ArquivoIni ini(ctx.FArquivoIni);
        ini.EscreverTexto("Fila", "UltimoId", std::to_string(posicao));
    } catch (...) {
        // the position is only a hint for the next start; the relay repeats what follows it
    }
}

}  // namespace zv
