// The same failure on every pass reaches the day's log at most once a minute.
#include "engine/repeticao.h"

#include <gtest/gtest.h>

using namespace zv;

TEST(LimiteRepeticao, MesmoTextoUmaVezPorMinutoComContagem) {
    const TDateTime t0 = CodificarDataHora(2026, 12, 16, 10, 0, 0);
    TLimiteRepeticao lim;
    struct Caso {
        int segundos;
        std::string texto, esperado;
    } casos[] = {
        {0, "ERRO: banco fora do ar", "ERRO: banco fora do ar"},
        {12, "ERRO: banco fora do ar", ""},
        {13, "ERRO: outro", "ERRO: outro"},  // another text has a minute of its own
        {24, "ERRO: banco fora do ar", ""},
        {59, "ERRO: banco fora do ar", ""},
        {60, "ERRO: banco fora do ar", "ERRO: banco fora do ar (repetido 3 vezes desde 10:00:00)"},
        {72, "ERRO: banco fora do ar", ""},
        {130, "ERRO: banco fora do ar", "ERRO: banco fora do ar (repetido 1 vez desde 10:01:00)"},
        {200, "ERRO: banco fora do ar", "ERRO: banco fora do ar"},  // nothing held back since
        {201, "ERRO: outro", "ERRO: outro"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(lim.Filtrar(c.texto, SomarSegundos(t0, c.segundos)), c.esperado) << "+" << c.segundos << " s";
}
