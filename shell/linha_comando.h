#pragma once
// Zelvora's command line: the words "reiniciar", "mostrar", "servico" and "qr", each written with
// "-" or "/" in front and in any case, anywhere among the arguments; "--help" and "--version".
#include <string>
#include <vector>

namespace zv {

constexpr const char* kVersaoZelvora = "1.0.0";

struct LinhaComando {
    bool reiniciar = false;
    bool mostrar = false;
    bool servico = false;
    bool qr = false;
    bool ajuda = false;
    bool versao = false;
    std::string erro;  // not empty: the first argument that is not understood, and why
};

LinhaComando LerLinhaComando(const std::vector<std::string>& args);

// The usage text, for standard output (--help) or standard error (a bad argument).
std::string TextoUso();

}  // namespace zv
