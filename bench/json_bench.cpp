// How long the JSON reader holds a thread on the worst answers each peer's body limit lets
// through (core/limites_http.h), and how fast it refuses what passes its member limits.
// Prints one line per case: time to read, and whether it was read or refused.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/json.h"
#include "core/limites_http.h"

using namespace zv;

namespace {

// A key of `tamanho` characters (more when i needs more), the same for all but the last few (comparing two of them
// walks the whole key), numbered i.
std::string Chave(size_t i, size_t tamanho) {
    static const char kLetras[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string fim;
    for (size_t n = i; fim.empty() || n > 0; n /= 62) fim += kLetras[n % 62];
    std::string k(tamanho > fim.size() ? tamanho - fim.size() : 0, '_');
    return k + fim;
}

std::string UmObjeto(size_t membros, size_t tamanhoChave) {
    std::string obj = "{";
    for (size_t i = 0; i < membros; ++i) obj += (i ? ",\"" : "\"") + Chave(i, tamanhoChave) + "\":0";
    return obj + "}";
}

// Items in a list, up to `limite` bytes and to `maxItens` items: the worst text a peer's body
// limit and the reader's value limit both let through.
std::string Repetido(size_t limite, const std::string& abre, const std::string& item, const std::string& fecha,
                     size_t maxItens = SIZE_MAX) {
    std::string s = abre;
    for (size_t n = 0; n < maxItens && s.size() + item.size() + 1 + fecha.size() <= limite; ++n)
        s += (n ? "," : "") + item;
    return s + fecha;
}

// Objects of `membros` members (keys of equal length) in one array.
std::string ObjetosCheios(size_t limite, size_t membros, size_t tamanhoChave) {
    return Repetido(limite, "[", UmObjeto(membros, tamanhoChave), "]", kValoresMaximosJson / (membros + 1));
}

void Medir(const char* nome, const std::string& texto) {
    const auto inicio = std::chrono::steady_clock::now();
    Json j;
    const bool lido = TentarLerJson(texto, j);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count();
    std::printf("  %-58s %8.2f MiB %9.1f ms  %s\n", nome, texto.size() / 1048576.0, ms, lido ? "lido" : "recusado");
}

}  // namespace

int main() {
    std::printf("Limits: %zu members per object, %zu values, depth %d\n", kMembrosMaximosJson, kValoresMaximosJson,
                kProfundidadeMaximaJson);
    const struct {
        const char* peer;
        size_t limite;
    } pares[] = {{"relay queue / model (4 MiB)", kCorpoMaximoFila},
                 {"gateway (2 MiB)", kCorpoMaximoGateway},
                 {"payment providers (1 MiB)", kCorpoMaximoPagamentos}};
    for (const auto& p : pares) {
        std::printf("%s\n", p.peer);
        Medir("objects of max members, 2-letter keys", ObjetosCheios(p.limite, kMembrosMaximosJson, 2));
        Medir("objects of max members, 8-letter keys", ObjetosCheios(p.limite, kMembrosMaximosJson, 8));
        Medir("objects of max members, 200-letter keys, common prefix", ObjetosCheios(p.limite, kMembrosMaximosJson, 200));
        Medir("flat array of numbers", Repetido(p.limite, "[", "0", "]", kValoresMaximosJson));
        Medir("array of empty objects", Repetido(p.limite, "[", "{}", "]", kValoresMaximosJson));
        Medir("max depth, repeated",
              Repetido(p.limite, "[", std::string(63, '[') + std::string(63, ']'), "]", kValoresMaximosJson / 64));
        Medir("one string of \\u escapes", "\"" + Repetido(p.limite - 2, "", "\\u00e9", "") + "\"");
    }
    std::printf("refused before parsing\n");
    Medir("one object of 160,000 members (the relay answer of 35 s)", ObjetosCheios(4u << 20, 160000, 6));
    Medir("64 MiB array of zeros", Repetido(64u << 20, "[", "0", "]"));
    Medir("one value past the value limit", Repetido(64u << 20, "[", "0", "]", kValoresMaximosJson + 1));
    std::printf("without the member limit (nlohmann ordered_json directly): quadratic\n");
    for (size_t n : {5000, 10000, 20000}) {
        const std::string um = UmObjeto(n, 6);
        const auto inicio = std::chrono::steady_clock::now();
        const Json j = Json::parse(um);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count();
        std::printf("  one object of %6zu members                                     %9.1f ms\n", j.size(), ms);
    }
    return 0;
}
