// The JSON reader every outside body goes through, and the compact writer over what it accepts.
#include <algorithm>
#include <utility>
#include <vector>

#include "common/json.h"
#include "fuzz/apoio.h"

using namespace zv;

namespace {

// Depth of a value as read, counted without recursion.
int Profundidade(const Json& raiz) {
    int maior = 0;
    std::vector<std::pair<const Json*, int>> pilha{{&raiz, 0}};
    while (!pilha.empty()) {
        auto [j, d] = pilha.back();
        pilha.pop_back();
        if (!j->is_structured()) continue;
        maior = std::max(maior, d + 1);
        for (const Json& filho : *j) pilha.push_back({&filho, d + 1});
    }
    return maior;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    const std::string texto(reinterpret_cast<const char*>(dados), tamanho);
    Json j;
    if (!TentarLerJson(texto, j)) return 0;
    fuzz::Exigir(!JsonFundoDemais(texto), "read a body nested too deep");
    fuzz::Exigir(!JsonForaDosLimites(texto), "read a body past the member or value limits");
    fuzz::Exigir(Profundidade(j) <= kProfundidadeMaximaJson, "a value read nests deeper than the limit");

    // What the writer gives is pure ASCII JSON that reads back; from then on the text is stable
    // (the first pass may still turn -0.0 into 0 or 1.0 into 1).
    const std::string compacto = JsonCompacto(j);
    for (unsigned char c : compacto) fuzz::Exigir(c >= 32 && c <= 127, "compact text is not ASCII without control characters");
    Json de_novo;
    fuzz::Exigir(TentarLerJson(compacto, de_novo), "compact text does not read back");
    const std::string segundo = JsonCompacto(de_novo);
    Json terceiro;
    fuzz::Exigir(TentarLerJson(segundo, terceiro), "compact text does not read back");
    fuzz::Exigir(JsonCompacto(terceiro) == segundo, "compact text changes on a round trip");

    // The member readers over every member of an object, and over a few fixed names.
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            (void)JsonTexto(j, it.key());
            (void)JsonInt64(j, it.key());
            (void)JsonNumero(j, it.key());
            (void)JsonBool(j, it.key());
            (void)JsonObjeto(j, it.key());
            (void)JsonLista(j, it.key());
        }
    }
    for (const char* nome : {"id", "mensagens", "content", "key", ""}) {
        (void)JsonTexto(&j, nome);
        (void)JsonInt64(j, nome);
    }
    return 0;
}
