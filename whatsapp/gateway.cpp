#include "whatsapp/gateway.h"

#include "common/datahora.h"
#include "common/json.h"
#include "common/texto.h"
#include "core/limites_http.h"
#include "whatsapp/vigia_regras.h"

namespace zv {

namespace {

constexpr int kTentativasEnvio = 3;
constexpr int kPassoEsperaMs = 5000;  // wait after attempt n: n x this
constexpr size_t kTrechoLog = 300;

std::string Juntar(const std::string& base, const std::string& caminho) {
    if (!base.empty() && base.back() != '/') return base + "/" + caminho;
    return base + caminho;
}


// An answer excerpt for the log: neither the gateway key nor the store token ever reaches it.
std::string Trecho(const TAmbiente& ctx, const std::string& resposta) {
    return TrechoSeguro(resposta, kTrechoLog, ctx.Cfg().FEnderecos.evolutionApiKey, ctx.Cfg().FToken);
}

bool Aceito(int status) { return status == 200 || status == 201; }

ClienteHttp& Rapido(TAmbiente& ctx) { return ctx.HttpRapido(); }

// Without a base URL the request would go to a host named after the path ("webhook", "message"),
// and curl's "Could not resolve host" would hide which setting is missing.
const char* const kSemUrlGateway = "Endereço do gateway do WhatsApp não configurado (Zelvora.ini: [Evolution] URL=...)";

bool SemUrl(const std::string& base) { return Aparar(base).empty(); }

RespostaHttp PostarNoGateway(TAmbiente& ctx, const std::string& caminho, const std::string& corpo) {
    RespostaHttp r = ChamarEvolution(ctx.Http(), EvolutionDoContexto(ctx), "POST", caminho, corpo);
    r.corpo = Utf8Valido(r.corpo);
    return r;
}

}  // namespace

Evolution EvolutionDoContexto(const TAmbiente& ctx) { return EvolutionDe(ctx.Cfg().FEnderecos); }

Evolution EvolutionDe(const Enderecos& e) { return {e.evolutionUrl, e.evolutionApiKey, e.permitirHttp}; }

RespostaHttp ChamarEvolution(ClienteHttp& http, const Evolution& ev, const std::string& metodo,
                             const std::string& caminho, const std::string& corpo) {
    if (SemUrl(ev.url)) return {0, kSemUrlGateway, {}};
    const std::string url = Juntar(ev.url, caminho);
    if (!UrlPermitida(url, ev.permitirHttp)) return {0, kGatewayRecusado, {}};
    if (!corpo.empty())
        return http.Requisitar(metodo, url, {{"Content-Type", "application/json"}, {"apikey", ev.apiKey}}, corpo,
                               kCorpoMaximoGateway);
    return http.Requisitar(metodo, url, {{"apikey", ev.apiKey}}, {}, kCorpoMaximoGateway);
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

std::string InstanciaDaLoja(const TAmbiente& ctx) { return NomeInstancia(ctx.Cfg().FCnpj); }

bool EnviarTexto(TAmbiente& ctx, const std::string& numero, const std::string& texto, const EsperaEnvio& esperar,
                 std::string* idEnviado) {
    if (idEnviado) idEnviado->clear();
    if (ctx.Cfg().FNaoEnviar) {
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
        if (ctx.Cfg().FSimulador)
            r = ctx.HttpPostJson(Juntar(ctx.Cfg().FServidor, CaminhoSimulador()), corpo, {}, kCorpoMaximoGateway);
        else
            r = PostarNoGateway(ctx, CaminhoEnviarTexto(InstanciaDaLoja(ctx)), corpo);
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
    const std::string id = GuardarIdEnviado(ctx, r.corpo);
    if (idEnviado) *idEnviado = id;
    return true;
}

bool EnviarLocalizacao(TAmbiente& ctx, const std::string& numero, const std::string& local, const std::string& nome,
                       const EsperaEnvio& esperar, std::string* idEnviado) {
    if (idEnviado) idEnviado->clear();
    double lat = 0, lon = 0;
    if (!LerLocalizacao(local, lat, lon)) return false;
    if (ctx.Cfg().FNaoEnviar) {
        ctx.Log("   (TESTE - localização não enviada para " + numero + ")");
        return true;
    }
    const std::string texto = TextoLocalizacao(nome, ctx.Cfg().FEnderecos.mapaUrl, local);
    if (ctx.Cfg().FSimulador) return EnviarTexto(ctx, numero, texto, esperar, idEnviado);

    RespostaHttp r = PostarNoGateway(ctx, CaminhoEnviarLocalizacao(InstanciaDaLoja(ctx)),
                                     CorpoEnviarLocalizacao(numero, nome, lat, lon));
    if (Aceito(r.status)) {
        const std::string id = GuardarIdEnviado(ctx, r.corpo);
        if (idEnviado) *idEnviado = id;
        return true;
    }
    ctx.Log("Evolution sendLocation " + std::to_string(r.status) + ": " + Trecho(ctx, r.corpo));
    return EnviarTexto(ctx, numero, texto, esperar, idEnviado);
}

std::string GuardarIdEnviado(TAmbiente& ctx, const std::string& resposta) {
    std::string id = IdDaResposta(resposta);
    if (ctx.enviados) ctx.enviados->Guardar(id);
    return id;
}

void ConfigurarWebhook(TAmbiente& ctx, TMarcasWebhook& marcas) {
    if (!ServidorHttps(ctx.Cfg().FServidor)) {
        marcas.FWebhookEm = ctx.Agora();
        ctx.Log("Webhook NÃO configurado: servidor de teste (" + ctx.Cfg().FServidor + ")");
        return;
    }
    const std::string instancia = InstanciaDaLoja(ctx);
    RespostaHttp r = PostarNoGateway(ctx, CaminhoDefinirWebhook(instancia),
                                     CorpoDefinirWebhook(ctx.Cfg().FServidor, ctx.Cfg().FCnpj, ctx.Cfg().FToken));
    if (Aceito(r.status)) {
        marcas.FWebhookEm = ctx.Agora();
        ctx.Log("Webhook da Evolution configurado (" + instancia + ")");
    } else {
        // counted so that the main loop's 6-hour rule tries again in 5 minutes
        marcas.FWebhookEm = SomarMinutos(ctx.Agora(), -6 * 60 + 5);
        ctx.Log("ERRO ao configurar webhook na Evolution (" + std::to_string(r.status) + "): " + Trecho(ctx, r.corpo));
    }
}

void ConferirWebhook(TAmbiente& ctx, TMarcasWebhook& marcas) {
    marcas.FWebhookConferidoEm = ctx.Agora();
    if (!ServidorHttps(ctx.Cfg().FServidor)) return;
    RespostaHttp r = ConsultarEvolution(ctx, CaminhoBuscarWebhook(InstanciaDaLoja(ctx)));
    if (r.status != 200) return;
    if (WebhookCerto(r.corpo, ctx.Cfg().FCnpj)) return;
    ctx.Log("Webhook ausente ou diferente na Evolution (a instância foi recriada?): reconfigurando");
    ConfigurarWebhook(ctx, marcas);
}

RespostaHttp ConsultarEvolution(TAmbiente& ctx, const std::string& caminho) {
    return ChamarEvolution(Rapido(ctx), EvolutionDoContexto(ctx), "GET", caminho);
}

bool CriarInstancia(TAmbiente& ctx) {
    RespostaHttp r = ChamarEvolution(Rapido(ctx), EvolutionDoContexto(ctx), "POST", CaminhoCriarInstancia(),
                                     CorpoCriarInstancia(InstanciaDaLoja(ctx)));
    if (r.status == 0) {
        ctx.Log("ERRO ao criar a instância na Evolution: " + Trecho(ctx, r.corpo));
        return false;
    }
    return Aceito(r.status) || r.status == 403;
}

RespostaHttp ReiniciarInstancia(TAmbiente& ctx, std::vector<TRespostaReinicio>* respostas) {
    const std::string caminho = CaminhoReiniciar(InstanciaDaLoja(ctx));
    RespostaHttp r = ChamarEvolution(Rapido(ctx), EvolutionDoContexto(ctx), "PUT", caminho);
    if (respostas) respostas->push_back({"PUT", r});
    if (!ReinicioPedePost(r.status)) return r;
    r = ChamarEvolution(Rapido(ctx), EvolutionDoContexto(ctx), "POST", caminho);
    if (respostas) respostas->push_back({"POST", r});
    return r;
}

RespostaHttp DesconectarInstancia(TAmbiente& ctx) {
    return ChamarEvolution(Rapido(ctx), EvolutionDoContexto(ctx), "DELETE", CaminhoDesconectar(InstanciaDaLoja(ctx)));
}

}  // namespace zv
