#include "whatsapp/gateway.h"

#include "common/datahora.h"
#include "common/json.h"
#include "common/texto.h"

namespace zv {

namespace {

constexpr int kTentativasEnvio = 3;
constexpr int kPassoEsperaMs = 5000;  // wait after attempt n: n x this
constexpr size_t kMaxEnviados = 500;
constexpr size_t kTrechoLog = 300;

std::string Juntar(const std::string& base, const std::string& caminho) {
    if (!base.empty() && base.back() != '/') return base + "/" + caminho;
    return base + caminho;
}

Cabecalhos ComChave(const TContexto& ctx) { return {{"apikey", ctx.FEnderecos.evolutionApiKey}}; }

// An answer excerpt for the log: neither the gateway key nor the store token ever reaches it.
std::string Trecho(const TContexto& ctx, const std::string& resposta) {
    return TrechoSeguro(resposta, kTrechoLog, ctx.FEnderecos.evolutionApiKey, ctx.FToken);
}

bool Aceito(int status) { return status == 200 || status == 201; }

ClienteHttp& Rapido(TContexto& ctx) {
    if (!ctx.FHttpRapido) {
        if (!ctx.FHttp) {
            ctx.CriarClientesHttp();
        } else {
            OpcoesHttp o;
            o.conexaoMs = 8000;
            o.respostaMs = 12000;
            o.caArquivo = ctx.FEnderecos.caArquivo;
            ctx.FHttpRapido = std::make_unique<ClienteHttp>(o);
        }
    }
    return *ctx.FHttpRapido;
}

RespostaHttp PostarNoGateway(TContexto& ctx, const std::string& caminho, const std::string& corpo) {
    return ctx.HttpPostJson(Juntar(ctx.FEnderecos.evolutionUrl, caminho), corpo, ComChave(ctx));
}

}  // namespace

Evolution EvolutionDoContexto(const TContexto& ctx) {
    return {ctx.FEnderecos.evolutionUrl, ctx.FEnderecos.evolutionApiKey};
}

RespostaHttp ChamarEvolution(ClienteHttp& http, const Evolution& ev, const std::string& metodo,
                             const std::string& caminho, const std::string& corpo) {
    const std::string url = Juntar(ev.url, caminho);
    if (!corpo.empty())
        return http.Requisitar(metodo, url, {{"Content-Type", "application/json"}, {"apikey", ev.apiKey}}, corpo);
    return http.Requisitar(metodo, url, {{"apikey", ev.apiKey}});
}

OpcoesHttp OpcoesHttpJanelaQr(const std::string& caArquivo) {
    OpcoesHttp o;
    o.conexaoMs = 6000;
    o.respostaMs = 10000;
    o.caArquivo = caArquivo;
    return o;
}

OpcoesHttp OpcoesHttpLogoutBandeja(const std::string& caArquivo) {
    OpcoesHttp o;
    o.conexaoMs = 8000;
    o.respostaMs = 15000;
    o.caArquivo = caArquivo;
    return o;
}

bool EnviarTexto(TContexto& ctx, const std::string& numero, const std::string& texto, const EsperaEnvio& esperar) {
    if (ctx.FNaoEnviar) {
        ctx.Log("   (TESTE - não enviado para " + numero + ")");
        return true;
    }
    const std::string corpo = CorpoEnviarTexto(numero, texto);
    RespostaHttp r;
    bool ok = false;
    // Sent again only when the answer shows the gateway did not take the message: the request
    // never went out whole (refused, no route, TLS), or the gateway said it is busy or broken.
    // Anything else would risk the customer getting the same reply two or three times.
    const auto reenviavel = [](const RespostaHttp& resposta) {
        if (resposta.status == 0) return !resposta.pedidoEnviado;
        return resposta.status == 429 || resposta.status >= 500;
    };
    for (int tentativa = 1; tentativa <= kTentativasEnvio; ++tentativa) {
        if (ctx.FSimulador)
            r = ctx.HttpPostJson(Juntar(ctx.FServidor, CaminhoSimulador()), corpo);
        else
            r = PostarNoGateway(ctx, CaminhoEnviarTexto(ctx.Instancia()), corpo);
        if (Aceito(r.status)) {
            ok = true;
            break;
        }
        if (ctx.Terminando()) break;
        if (r.status == 0 && r.pedidoEnviado) {
            // The text reached the gateway and the answer never came: it may well be on its way.
            ctx.Log("Evolution sendText sem resposta depois do envio (tentativa " + std::to_string(tentativa) +
                    "): entrega incerta, não reenviado: " + Trecho(ctx, r.corpo));
            break;
        }
        ctx.Log("Evolution sendText " + std::to_string(r.status) + " (tentativa " + std::to_string(tentativa) +
                "): " + Trecho(ctx, r.corpo));
        if (!reenviavel(r)) break;
        if (tentativa < kTentativasEnvio) {
            const int ms = tentativa * kPassoEsperaMs;
            if (esperar)
                esperar(ms);
            else
                ctx.Esperar(ms);
        }
    }
    if (!ok) return false;
    GuardarIdEnviado(ctx, r.corpo);
    return true;
}

bool EnviarLocalizacao(TContexto& ctx, const std::string& numero, const std::string& local, const std::string& nome,
                       const EsperaEnvio& esperar) {
    double lat = 0, lon = 0;
    if (!LerLocalizacao(local, lat, lon)) return false;
    if (ctx.FNaoEnviar) {
        ctx.Log("   (TESTE - localização não enviada para " + numero + ")");
        return true;
    }
    const std::string texto = TextoLocalizacao(nome, ctx.FEnderecos.mapaUrl, local);
    if (ctx.FSimulador) return EnviarTexto(ctx, numero, texto, esperar);

    RespostaHttp r = PostarNoGateway(ctx, CaminhoEnviarLocalizacao(ctx.Instancia()),
                                     CorpoEnviarLocalizacao(numero, nome, lat, lon));
    if (Aceito(r.status)) {
        GuardarIdEnviado(ctx, r.corpo);
        return true;
    }
    ctx.Log("Evolution sendLocation " + std::to_string(r.status) + ": " + Trecho(ctx, r.corpo));
    return EnviarTexto(ctx, numero, texto, esperar);
}

void GuardarIdEnviado(TContexto& ctx, const std::string& resposta) {
    const std::string id = IdDaResposta(resposta);
    if (id.empty()) return;
    ctx.FEnviados.push_back(id);
    while (ctx.FEnviados.size() > kMaxEnviados) ctx.FEnviados.pop_front();
}

void ConfigurarWebhook(TContexto& ctx) {
    if (!ServidorHttps(ctx.FServidor)) {
        ctx.FWebhookEm = ctx.Agora();
        ctx.Log("Webhook NÃO configurado: servidor de teste (" + ctx.FServidor + ")");
        return;
    }
    const std::string instancia = ctx.Instancia();
    RespostaHttp r = PostarNoGateway(ctx, CaminhoDefinirWebhook(instancia),
                                     CorpoDefinirWebhook(ctx.FServidor, ctx.FCnpj, ctx.FToken));
    if (Aceito(r.status)) {
        ctx.FWebhookEm = ctx.Agora();
        ctx.Log("Webhook da Evolution configurado (" + instancia + ")");
    } else {
        // counted so that the main loop's 6-hour rule tries again in 5 minutes
        ctx.FWebhookEm = SomarMinutos(ctx.Agora(), -6 * 60 + 5);
        ctx.Log("ERRO ao configurar webhook na Evolution (" + std::to_string(r.status) + "): " + Trecho(ctx, r.corpo));
    }
}

void ConferirWebhook(TContexto& ctx) {
    ctx.FWebhookConferidoEm = ctx.Agora();
    if (!ServidorHttps(ctx.FServidor)) return;
    RespostaHttp r = ConsultarEvolution(ctx, CaminhoBuscarWebhook(ctx.Instancia()));
    if (r.status != 200) return;
    if (WebhookCerto(r.corpo, ctx.FCnpj)) return;
    ctx.Log("Webhook ausente ou diferente na Evolution (a instância foi recriada?): reconfigurando");
    ConfigurarWebhook(ctx);
}

RespostaHttp ConsultarEvolution(TContexto& ctx, const std::string& caminho) {
    return ChamarEvolution(Rapido(ctx), EvolutionDoContexto(ctx), "GET", caminho);
}

bool CriarInstancia(TContexto& ctx) {
    RespostaHttp r = ChamarEvolution(Rapido(ctx), EvolutionDoContexto(ctx), "POST", CaminhoCriarInstancia(),
                                     CorpoCriarInstancia(ctx.Instancia()));
    if (r.status == 0) {
        ctx.Log("ERRO ao criar a instância na Evolution: " + Trecho(ctx, r.corpo));
        return false;
    }
    return Aceito(r.status) || r.status == 403;
}

RespostaHttp ReiniciarInstancia(TContexto& ctx) {
    return ChamarEvolution(Rapido(ctx), EvolutionDoContexto(ctx), "PUT", CaminhoReiniciar(ctx.Instancia()));
}

RespostaHttp DesconectarInstancia(TContexto& ctx) {
    return ChamarEvolution(Rapido(ctx), EvolutionDoContexto(ctx), "DELETE", CaminhoDesconectar(ctx.Instancia()));
}

}  // namespace zv
