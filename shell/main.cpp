// Zelvora: the store's WhatsApp assistant.
#include <cstring>
#include <iostream>

#include "common/ini.h"
#include "shell/servico.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-servico") == 0 || std::strcmp(argv[i], "--servico") == 0)
            return zv::ExecutarServico(zv::PastaDoPrograma("ZELVORA_PASTA"));
    }
    std::cerr << "uso: zelvora -servico   (roda o atendimento sem janela; pasta: ZELVORA_PASTA ou a do programa)\n";
    return 2;
}
