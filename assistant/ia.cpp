#include "assistant/ia.h"

#include "common/texto.h"
#include "core/limites_http.h"

namespace zv {

namespace {

bool Reenviavel(int status) {
    return status == 0 || status == 502 || status == 503 || status == 504 || status == 529;
}

}  // namespace

TRespostaIA ChamarIA(TAmbiente& ctx, TTurno& turno, Json& historico, const TExecutarFerramenta& executar,
                     const TEsperasIA& esperas) {
    TRespostaIA r;
    const std::string url = ctx.Cfg().FServidor + "ia.php?cnpj=" + ctx.Cfg().FCnpj;
    const Cabecalhos cab = {{"X-Drav-Token", ctx.Cfg().FToken}};

    for (int pedido = 1;; ++pedido) {
        Json corpo = Json::object();
        corpo["system"] = Json::array({{{"type", "text"},
                                        {"text", ctx.Cfg().FSystemPrompt},
                                        {"cache_control", {{"type", "ephemeral"}}}}});
        corpo["tools"] = ctx.Cfg().FTools.is_null() ? Json::array() : ctx.Cfg().FTools;
        corpo["messages"] = historico;
        const std::string texto = JsonCompacto(corpo);

        RespostaHttp http;
        for (int tentativa = 1; tentativa <= 3; ++tentativa) {
            http = ctx.HttpPostJson(url, texto, cab, kCorpoMaximoIA);
            if (!Reenviavel(http.status) || ctx.Terminando()) break;
            ctx.Log("   (IA indisponível - " + std::to_string(http.status) + ", tentativa " +
                    std::to_string(tentativa) + ")");
            if (tentativa == 1) ctx.Esperar(esperas.aposTentativa1Ms);
            else if (tentativa == 2) ctx.Esperar(esperas.aposTentativa2Ms);
        }

        if (http.status != 200) {
            if (http.status == 429)
                r.erro = "limite mensal da IA atingido (" + TrechoSeguro(Utf8Valido(http.corpo), 200, ctx.Cfg().FToken, "") + ")";
            else
                r.erro = "ia.php " + std::to_string(http.status) + ": " + TrechoSeguro(Utf8Valido(http.corpo), 300, ctx.Cfg().FToken, "");
            return r;
        }

        Json resp;
        if (!TentarLerJson(http.corpo, resp) || !resp.is_object()) {
            r.erro = "resposta da IA inválida";
            return r;
        }
        const Json* conteudo = JsonLista(resp, "content");
        if (!conteudo) {
            r.erro = "resposta da IA sem conteúdo";
            return r;
        }
        const std::string parada = JsonTexto(resp, "stop_reason");
        // A tool call is only kept with its result: the model stopping for another reason (its
        // token limit, say) in the middle of one would leave a call without a result in the
        // history, and every later request of this chat would be refused.
        Json blocos = *conteudo;
        if (parada != "tool_use") {
            size_t soltos = 0;
            Json mantidos = Json::array();
            for (const Json& bloco : blocos) {
                if (bloco.is_object() && JsonTexto(bloco, "type") == "tool_use") {
                    ++soltos;
                    continue;
                }
                mantidos.push_back(bloco);
            }
            if (soltos) {
                ctx.Log("   (IA parou com " + std::to_string(soltos) + " chamada(s) de ferramenta sem resultado, stop_reason \"" +
                        parada + "\": descartada(s))");
                blocos = std::move(mantidos);
            }
        }
        if (!blocos.empty()) historico.push_back({{"role", "assistant"}, {"content", blocos}});

        if (parada == "refusal") {
            turno.Transferiu = true;
            r.resposta = "Vou chamar uma pessoa da loja para continuar o seu atendimento, só um instante.";
            ctx.Aviso("Atendimento WhatsApp", "Conversa passada para atendente (IA recusou responder).");
            return r;
        }
        if (parada == "tool_use") {
            Json resultados = Json::array();
            for (const Json& bloco : *conteudo) {
                if (!bloco.is_object() || JsonTexto(bloco, "type") != "tool_use") continue;
                const Json* entrada = bloco.contains("input") && bloco["input"].is_object() ? &bloco["input"] : nullptr;
                bool erro = false;
                std::string resultado = executar(JsonTexto(bloco, "name"), entrada, erro);
                Json res = {{"type", "tool_result"}, {"tool_use_id", JsonTexto(bloco, "id")}, {"content", resultado}};
                if (erro) res["is_error"] = true;
                resultados.push_back(std::move(res));
            }
            historico.push_back({{"role", "user"}, {"content", std::move(resultados)}});
            if (pedido == 6) {
                turno.Transferiu = true;
                r.resposta = "Vou chamar uma pessoa da loja para te ajudar com isso, só um instante.";
                return r;
            }
            continue;
        }
        bool primeiro = true;
        for (const Json& bloco : blocos) {
            if (!bloco.is_object() || JsonTexto(bloco, "type") != "text") continue;
            if (!primeiro) r.resposta += "\r\n";
            primeiro = false;
            r.resposta += JsonTexto(bloco, "text");
        }
        r.parada = parada;
        r.conteudo = JsonCompacto(*conteudo);
        return r;
    }
}

}  // namespace zv
