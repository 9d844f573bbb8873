#pragma once
// Small helpers shared by the fuzz targets: cutting one input into several texts, and a check
// that aborts (so libFuzzer keeps the input) when a property that must always hold does not.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/regex.h"

namespace zv::fuzz {

// The input split at each byte 0x00: lets one input feed functions of several arguments.
inline std::vector<std::string> Partes(const uint8_t* dados, size_t tamanho, size_t minimo) {
    std::vector<std::string> r(1);
    for (size_t i = 0; i < tamanho; ++i) {
        if (dados[i] == 0) r.emplace_back();
        else r.back() += static_cast<char>(dados[i]);
    }
    while (r.size() < minimo) r.emplace_back();
    return r;
}

inline void Exigir(bool condicao, const char* oque) {
    if (!condicao) {
        std::fprintf(stderr, "propriedade violada: %s\n", oque);
        std::abort();
    }
}

// A pattern that gives up on an input is a fault even though the reader goes on (it takes the
// text for no match): the fuzzer keeps the input. Call at the start of every input.
inline void PadroesNaoDesistem() {
    static const RelatoRegex relato([](const std::string& finalidade, const std::string& erro) {
        std::fprintf(stderr, "propriedade violada: a expressão regular \"%s\" desistiu (%s)\n", finalidade.c_str(),
                     erro.c_str());
        std::abort();
    });
}

}  // namespace zv::fuzz
