#include "tests/support/padroes_de_fora.h"

namespace zvt {

namespace {

constexpr size_t kTamanho = 8 * 1024;

// `inicio`, then `meio` repeated up to 8 KB, then `fim`.
std::string Encher(const std::string& inicio, const std::string& meio, const std::string& fim) {
    std::string s = inicio;
    while (s.size() + meio.size() + fim.size() <= kTamanho) s += meio;
    return s + fim;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> TextosArmadilha() {
    return {
        {"brancos", Encher("", " ", "")},
        {"brancos e quebras", Encher("", " \t\r\n", "x")},
        {"dígitos", Encher("", "1", "x")},
        {"letras", Encher("", "a", "!")},
        {"sinais", Encher("", "-.:,º", "x")},
        {"linhas de números", Encher("", " 1\n", "x")},
        {"coordenadas repetidas", Encher("", "-22.9,-47.0 ", "\nx\ny")},
        {"localização, brancos, duas linhas", Encher("-22.9056,-47.0608", " ", "Rua X\n100")},
        {"ENTREGUE, brancos, duas linhas", Encher("ENTREGUE", " ", "\r\nx\r\ny")},
        {"ENTREGUE 128 brancos e quebra", "ENTREGUE" + std::string(128, ' ') + "\nx\ny"},
        {"N, brancos, PROBLÉMA", Encher("N", " ", "119 PROBLÉMA")},
        {"N, brancos, PROBLEMA, duas linhas", Encher("N", " ", "119 PROBLEMA\nx\ny")},
        {"problema, n e brancos", Encher("problema n", " ", "1 ,\nx")},
        {"N e sinais", Encher("N", "º ", "x")},
        {"número e brancos", Encher("123", " ", "ENTREGUEX")},
        {"dígitos e brancos", Encher("", "1 ", "x")},
    };
}

}  // namespace zvt
