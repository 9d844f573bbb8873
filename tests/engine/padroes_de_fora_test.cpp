// The patterns that read outside text: none backtracks over the text, and each gives what its
// old form gave.
#include <gtest/gtest.h>

#include "common/texto.h"
#include "tests/support/padroes_de_fora.h"

using namespace zv;
using zvt::PadroesDeFora;

namespace {

// A pattern that never gives back what a repetition took needs a handful of steps per place
// it starts at, however long the text; one that backtracks needs thousands on these texts.
constexpr uint32_t kPoucosPassos = 1000;

// Reports of the matches that gave up, by purpose.
struct Relatos {
    std::vector<std::string> recebidos;
    RelatoRegex relato{[this](const std::string& finalidade, const std::string& erro) {
        recebidos.push_back(finalidade + ": " + erro);
    }};
};

// Everything a match tells, for comparing two patterns.
std::string TudoQueCasa(const Regex& r, const std::string& texto) {
    std::string s;
    for (const Casamento& c : r.TodosCasamentos(texto)) {
        s += "[" + std::to_string(c.inicio) + "," + std::to_string(c.fim) + ")";
        for (size_t g = 0; g < c.grupos.size(); ++g) s += c.definido[g] ? " <" + c.grupos[g] + ">" : " -";
    }
    return s + " => " + r.SubstituirTudo(texto, "#");
}

}  // namespace

TEST(PadroesDeFora, NenhumRetrocedeSobreOTexto) {
    const auto armadilhas = zvt::TextosArmadilha();
    for (const auto& p : PadroesDeFora()) {
        SCOPED_TRACE(p.atual.finalidade);
        const Regex atual(p.atual, kPoucosPassos);
        for (const auto& [nome, texto] : armadilhas) {
            Relatos r;
            (void)atual.TodosCasamentos(texto);
            (void)atual.SubstituirTudo(texto, "");
            EXPECT_TRUE(r.recebidos.empty()) << nome << ": " << r.recebidos.front();
        }
        // The old form on the same texts, as a check that they are traps for it.
        if (std::string(p.antigo.texto) == p.atual.texto) continue;
        const Regex antigo(p.antigo, kPoucosPassos);
        Relatos r;
        for (const auto& [nome, texto] : armadilhas) (void)antigo.Procurar(texto);
        EXPECT_FALSE(r.recebidos.empty()) << p.antigo.texto;
    }
}

TEST(PadroesDeFora, MesmoResultadoQueAntes) {
    // The texts of the locations, courier commands and barcodes that the tests and the
    // examples of each rule hold, and edges of line breaks, signs and numbers around them.
    const std::string casos[] = {
        "-22.9056,-47.0608 Rua Barão de Jaguara, 1000", "  -22.9 ,  -47  ", "Rua das Flores, 10", "",
        "-22.9056,-47.0608", "-22.9056, -47.0608 Farmácia Central ", "22,47", "0.5,179.25  Praça", "1234.5,10",
        "-22.,-47", "lat -22.9, lng -47.0", "-22.9 -47.0", "-22.9,-47.0\nRua X", "perto da praça", "22,4712",
        "-22.9,-47.0\n", "-22.9,-47.0 Rua X\n", "-22.9,-47.0 \n Rua X\n100", "1,2,3", "-1.5 , -2.25\r\nRua",
        "entregue", "ENTREGUEI 123", "Entregue nº 77", "123 entregue", "Nº 123 ENTREGUE",
        "Problema: cliente não atende", "problema 45 - portão fechado", "45 problema endereço errado", "PROBLEMA",
        "bom dia", "entregues todos", "ENTREGUEI 600", "601 entregue", "entregue 700", "ENTREGUE", "entregue 803",
        "entregue 12", "ENTREGUEIX 5", "ENTREGUE\n", "ENTREGUE 12\n", "ENTREGUE 12\nobrigado", "ENTREGUE\r\n12",
        "12 ENTREGUE\nx", "N. 12 problema: sem\nfim", "n 5 problema n 6 - ok", "nº12problema-x", "12 n problema",
        "PROBLEMA N-- 9 :: portão", "problemas no portão", "N 12\tENTREGUEI, valeu", "7 PROBLEMA_X",
        "7891234567895", "12345678", "123456789", "7891234567895 e 7891234567896", "789123456789512",
        "cpf 12345678901", "tem esse aqui 7891234567895?", "x12345678y 87654321",
    };
    for (const auto& p : PadroesDeFora()) {
        SCOPED_TRACE(p.atual.finalidade);
        const Regex atual(p.atual), antigo(p.antigo);
        for (const std::string& caso : casos)
            for (const std::string& texto : {caso, SemAcentos(Aparar(caso))})
                EXPECT_EQ(TudoQueCasa(atual, texto), TudoQueCasa(antigo, texto)) << texto;
    }
}
