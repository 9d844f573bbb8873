// Every pattern that reads outside text, over 8 KB texts made to trap a backtracking pattern:
// the time of one match now, and of the old form of the pattern with the step limit it used to
// run with (PCRE2's default, 10,000,000; past it the old wrapper raised "match limit exceeded").
// Prints, per pattern, the worst text for each form and its time in ms.
// Usage: bench_padroes [--sem-antes]  (--sem-antes skips the old forms, which take minutes)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/padroes_de_fora.h"

using Relogio = std::chrono::steady_clock;

namespace {

constexpr uint32_t kLimiteAntigo = 10000000;
constexpr int kRodadas = 21;

struct Medida {
    double ms = 0;
    bool desistiu = false;
};

Medida Medir(const zv::Regex& r, const std::string& texto, bool& desistiu) {
    desistiu = false;
    const auto ini = Relogio::now();
    (void)r.TodosCasamentos(texto);
    return {std::chrono::duration<double, std::milli>(Relogio::now() - ini).count(), desistiu};
}

}  // namespace

int main(int argc, char** argv) {
    const bool antes = !(argc > 1 && std::strcmp(argv[1], "--sem-antes") == 0);
    bool desistiu = false;
    const zv::RelatoRegex relato([&](const std::string&, const std::string&) { desistiu = true; });
    const auto textos = zvt::TextosArmadilha();

    std::printf("%-38s %-34s %12s   %-34s %12s\n", "padrão", "pior texto agora", "ms agora", "pior texto antes",
                "ms antes");
    for (const auto& p : zvt::PadroesDeFora()) {
        const zv::Regex atual(p.atual), antigo(p.antigo, kLimiteAntigo);
        std::string piorAgora, piorAntes;
        Medida agora, antiga;
        for (const auto& [nome, texto] : textos) {
            std::vector<double> ms;
            Medida m;
            for (int i = 0; i < kRodadas; ++i) {
                m = Medir(atual, texto, desistiu);
                ms.push_back(m.ms);
            }
            std::sort(ms.begin(), ms.end());
            m.ms = ms[ms.size() / 2];
            if (m.ms >= agora.ms) agora = m, piorAgora = nome;
            if (!antes) continue;
            const Medida a = Medir(antigo, texto, desistiu);
            if (a.ms >= antiga.ms) antiga = a, piorAntes = nome;
        }
        std::printf("%-38s %-34s %12.3f%s", p.atual.finalidade, piorAgora.c_str(), agora.ms,
                    agora.desistiu ? " (desistiu)" : "");
        if (antes)
            std::printf("   %-34s %12.1f%s", piorAntes.c_str(), antiga.ms,
                        antiga.desistiu ? " (match limit exceeded)" : "");
        std::printf("\n");
        std::fflush(stdout);
    }
}
