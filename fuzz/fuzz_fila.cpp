// The relay queue's answer: each element of "mensagens" read as a message, turned into the
// text of its batch, and its location read.
#include <stdexcept>

#include "common/json.h"
#include "common/texto.h"
#include "engine/fila_regras.h"
#include "fuzz/apoio.h"

using namespace zv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    fuzz::PadroesNaoDesistem();
    const std::string texto(reinterpret_cast<const char*>(dados), tamanho);
    Json corpo;
    if (!TentarLerJson(texto, corpo)) {
        // Customer texts reach the location reader whether or not the body is JSON.
        (void)LerLocalizacao(texto);
        (void)ConverterParte("location", texto);
        return 0;
    }
    (void)JsonInt64(corpo, "ultimo_id");
    const Json* lista = JsonLista(corpo, "mensagens");
    if (!lista) return 0;
    std::vector<int64_t> primeiros;
    for (const Json& elemento : *lista) {
        TMensagemFila m;
        try {
            m = LerMensagemFila(elemento);
        } catch (const std::runtime_error&) {
            continue;  // an element that is not an object: the engine skips it the same way
        }
        primeiros.push_back(m.id);
        const TParte parte = ConverterParte(m.tipo, m.texto);
        (void)TextoRecebidoParaLog(m.tipo, m.texto);
        (void)LerLocalizacao(m.texto);
        (void)MensagemAntiga(LerDataHora(m.recebidoEm), LerDataHora(m.recebidoEm));
        (void)JsonCompacto(Json(parte.texto));
    }
    (void)PosicaoSegura(JsonInt64(corpo, "ultimo_id"), primeiros);
    return 0;
}
