#include "engine/vigia_whats.h"

#include <exception>
#include <vector>

#include "common/datahora.h"
#include "whatsapp/evolution_regras.h"
#include "whatsapp/gateway.h"
#include "whatsapp/vigia_regras.h"

namespace zv {

namespace {

constexpr int kIntervaloVerificacaoS = 30;
constexpr int kForaParaQrS = 60;          // down this long before the QR code is asked for
constexpr int kIntervaloQrMin = 10;       // and again this often while it stays down
constexpr int kIntervaloConferenciaS = 120;  // webhook check while open
constexpr size_t kTrechoResposta = 200;
constexpr size_t kTrechoEstado = 100;     // a gateway answering a novel as its state gets a line, not a page

const char* const kMotivoLogout =
    "O Zelvora desconectou o WhatsApp porque ele parou de receber mensagens. Você precisa conectar "
    "novamente: aponte a câmera do WhatsApp da loja para o QR Code.";

// An answer for the log: neither the gateway key nor the store token ever reaches it.
std::string Trecho(const TAmbiente& ctx, const std::string& texto, size_t max) {
    return TrechoSeguro(texto, max, ctx.Cfg().FEnderecos.evolutionApiKey, ctx.Cfg().FToken);
}

std::string LinhaResposta(const TAmbiente& ctx, const RespostaHttp& r) {
    return std::to_string(r.status) + " " + Trecho(ctx, r.corpo, kTrechoResposta);
}

void Reiniciar(TContexto& ctx) {
    std::vector<TRespostaReinicio> respostas;
    ReiniciarInstancia(ctx, &respostas);
    for (size_t i = 0; i < respostas.size(); ++i) {
        // the PUT's line as always; a second try as POST says so
        const std::string rotulo = i == 0 ? "" : " (" + respostas[i].metodo + ")";
        ctx.Log("   restart da instância" + rotulo + ": " + LinhaResposta(ctx, respostas[i].resposta));
    }
}

void Verificar(TContexto& ctx, IJanelaWhats& janela) {
    const std::string instancia = InstanciaDaLoja(ctx);
    const RespostaHttp r = ConsultarEvolution(ctx, CaminhoEstadoConexao(instancia));
    std::string novo;
    if (r.status == 404) {
        ctx.Log("A instância do WhatsApp não existe na Evolution: criando " + instancia);
        if (CriarInstancia(ctx)) {
            novo = "close";
            ConfigurarWebhook(ctx, ctx);
        }
    } else if (r.status == 200) {
        novo = EstadoDaResposta(r.corpo);
    }

    if (novo.empty()) {
        ++ctx.FWhatsFalhas;
        if (RegistrarFalhaDeEstado(ctx.FWhatsFalhas))
            ctx.Log("Não consegui consultar o estado do WhatsApp na Evolution (" + std::to_string(r.status) + ")");
        return;
    }

    ctx.FWhatsFalhas = 0;
    const std::string anterior = ctx.WhatsEstado();
    if (novo != anterior) {
        ctx.DefinirWhatsEstado(novo);
        ctx.Log(LinhaEstadoWhats(Trecho(ctx, novo, kTrechoEstado)));
        janela.WhatsMudou();
    }

    if (novo != "open") {
        const TDateTime agora = ctx.Agora();
        if (ctx.FNaoAbertoDesde == 0) ctx.FNaoAbertoDesde = agora;
        if (!ctx.FSemQrAuto && SegundosEntre(agora, ctx.FNaoAbertoDesde) >= kForaParaQrS &&
            (ctx.FQrAvisoEm == 0 || MinutosEntre(agora, ctx.FQrAvisoEm) >= kIntervaloQrMin)) {
            ctx.FQrAvisoEm = agora;
            ctx.Log("WhatsApp desconectado: abrindo a tela do QR Code");
            janela.PrecisaQr();
        }
        return;
    }

    ctx.FNaoAbertoDesde = 0;
    ctx.FSemQrAuto = false;
    // Before the reset below: the pass that sees the session back still measures the silence
    // from the last sign of life before the outage.
    VigiarSessaoPresa(ctx, janela);
    if (!anterior.empty() && anterior != "open") {
        ctx.FAtividadeEm = ctx.Agora();
        ctx.FVigiaReinicios = 0;
        ConfigurarWebhook(ctx, ctx);
        ctx.FWebhookConferidoEm = ctx.Agora();
    } else if (ctx.FWebhookConferidoEm == 0 ||
               SegundosEntre(ctx.Agora(), ctx.FWebhookConferidoEm) >= kIntervaloConferenciaS) {
        ConferirWebhook(ctx, ctx);
    }
}

}  // namespace

void VerificarWhatsApp(TContexto& ctx, IJanelaWhats& janela) {
    const bool forcado = ctx.FForcarWhats.exchange(false);
    const TDateTime agora = ctx.Agora();
    if (!forcado && ctx.FWhatsVerificadoEm != 0 &&
        SegundosEntre(agora, ctx.FWhatsVerificadoEm) < kIntervaloVerificacaoS)
        return;
    ctx.FWhatsVerificadoEm = agora;
    if (!ServidorHttps(ctx.Cfg().FServidor)) return;
    try {
        Verificar(ctx, janela);
    } catch (const std::exception& e) {
        ctx.Log(std::string("ERRO ao vigiar o WhatsApp: ") + e.what());
    } catch (...) {
        ctx.Log("ERRO ao vigiar o WhatsApp: erro desconhecido");
    }
}

void VigiarSessaoPresa(TContexto& ctx, IJanelaWhats& janela) {
    const TConfigLoja& cfg = ctx.Cfg();
    if (cfg.FVigiaHoras <= 0 || ctx.Pausado() || !ServidorHttps(cfg.FServidor)) return;
    const TDateTime agora = ctx.Agora();
    if (ctx.FAtividadeEm == 0) ctx.FAtividadeEm = agora;
    // Silence outside the watch hours never counts: the count starts again when they begin.
    if (!NoHorarioDeVigia(DecodificarDataHora(agora).hora, cfg.FVigiaIni, cfg.FVigiaFim)) {
        ctx.FAtividadeEm = agora;
        return;
    }
    if (MinutosEntre(agora, ctx.FAtividadeEm) < static_cast<int64_t>(cfg.FVigiaHoras) * 60) return;

    if (ctx.FVigiaReinicios <= 1) {
        ++ctx.FVigiaReinicios;
        ctx.FAtividadeEm = agora;
        ctx.Log("Sessão do WhatsApp parece presa (aberta, mas sem mensagens há " + std::to_string(cfg.FVigiaHoras) +
                " h): reiniciando a instância (" + std::to_string(ctx.FVigiaReinicios) + "/2)");
        Reiniciar(ctx);  // a failed restart is only logged: the ladder goes on
        ctx.FWhatsVerificadoEm = 0;
        ctx.FWebhookConferidoEm = 0;
    } else if (ctx.FVigiaReinicios == 2) {
        ctx.FVigiaReinicios = 3;
        ctx.FAtividadeEm = agora;
        ctx.Log("Sessão do WhatsApp continua presa depois de 2 reinicios: desconectando e abrindo o QR Code");
        ctx.Log("   logout da instância: " + LinhaResposta(ctx, DesconectarInstancia(ctx)));
        ctx.FSemQrAuto = false;
        ctx.FQrAvisoEm = agora;
        ctx.FWhatsVerificadoEm = 0;
        ctx.DefinirMotivoQr(kMotivoLogout);
        janela.PrecisaQr();
    }
    // at 3 the session was logged out: nothing more until a message comes or it opens again
}

}  // namespace zv
