// Creates a sample pharmacy database and a Banco.ini for it in the program folder:
//   zelvora-amostra <program folder> <scripts folder> [--servidor IP[/porta] [--banco caminho]]
// Without --servidor: <folder>/loja.fdb through the embedded engine (no server needed).
// With it: the database is created by that Firebird server, at --banco (a path the server can
// write, e.g. /var/lib/firebird/3.0/data/loja.fdb) or at <folder>/loja.fdb; the SYSDBA password
// comes from ISC_PASSWORD (default "masterkey").
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "tools/banco_amostra.h"

int main(int argc, char** argv) {
    const char* uso =
        "uso: zelvora-amostra <pasta do programa> <pasta dos scripts> [--servidor IP[/porta] [--banco caminho]]\n";
    if (argc < 3) {
        std::cerr << uso;
        return 2;
    }
    zv::DestinoAmostra destino;
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--servidor" || a == "--banco") && i + 1 < argc) {
            (a == "--servidor" ? destino.servidor : destino.banco) = argv[++i];
        } else {
            std::cerr << uso;
            return 2;
        }
    }
    if (!destino.banco.empty() && destino.servidor.empty()) {
        std::cerr << "--banco só vale com --servidor\n" << uso;
        return 2;
    }
    if (!destino.servidor.empty()) {
        if (const char* s = std::getenv("ISC_PASSWORD"); s && *s) destino.senha = s;
        if (destino.banco.empty())
            destino.banco = std::filesystem::absolute(std::string(argv[1]) + "/loja.fdb").string();
    }
    try {
        const std::string banco = zv::CriarBancoAmostra(argv[1], argv[2], destino);
        std::cout << "banco de exemplo criado em " << banco << "\nBanco.ini escrito em " << argv[1] << "\n";
    } catch (const std::exception& e) {
        std::cerr << "erro: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
