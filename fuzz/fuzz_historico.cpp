// The stored AI history and the model's answers that extend it. The reader of the model's
// answer lives inside the relay call (not separable without the network), so model-shaped
// answers are fed through the same history rules the call applies to them: the answer's
// content blocks become an assistant turn, then the user text is added and the history cut.
#include "assistant/historico.h"
#include "common/json.h"
#include "fuzz/apoio.h"

using namespace zv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    const auto partes = fuzz::Partes(dados, tamanho, 3);

    Json historico = LerHistorico(partes[0]);
    fuzz::Exigir(historico.is_array(), "a history that is not an array");

    Json resposta;
    if (TentarLerJson(partes[1], resposta)) {
        const Json* conteudo = JsonLista(resposta, "content");
        if (conteudo) historico.push_back({{"role", "assistant"}, {"content", *conteudo}});
        (void)JsonTexto(resposta, "stop_reason");
        if (conteudo)
            for (const Json& bloco : *conteudo) {
                (void)JsonTexto(bloco, "type");
                (void)JsonTexto(bloco, "text");
                (void)JsonTexto(bloco, "name");
                (void)JsonObjeto(bloco, "input");
            }
    }
    AcrescentarTextoUsuario(historico, partes[2]);
    PodarHistorico(historico);
    const std::string salvo = JsonCompacto(historico);
    const Json relido = LerHistorico(salvo);
    fuzz::Exigir(JsonCompacto(relido) == salvo, "a saved history does not read back the same");
    return 0;
}
