// Creates a sample pharmacy database: zelvora-amostra <program folder> <scripts folder>
// Writes <folder>/loja.fdb (embedded Firebird) and a Banco.ini for it.
#include <iostream>

#include "tools/banco_amostra.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "uso: zelvora-amostra <pasta do programa> <pasta dos scripts>\n";
        return 2;
    }
    try {
        std::cout << "banco de exemplo criado em " << zv::CriarBancoAmostra(argv[1], argv[2]) << "\n";
    } catch (const std::exception& e) {
        std::cerr << "erro: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
