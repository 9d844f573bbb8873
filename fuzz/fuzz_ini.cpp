// Ini files as the programs read them (Banco.ini and their own), from any bytes.
#include "common/ini.h"
#include "fuzz/apoio.h"

using namespace zv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    const auto partes = fuzz::Partes(dados, tamanho, 3);
    ArquivoIni ini("");
    ini.CarregarTexto(partes[0]);
    for (const std::string& secao : {partes[1], std::string("BD"), std::string("Fila"), std::string("Teste")}) {
        for (const std::string& chave : ini.Chaves(secao)) {
            (void)ini.LerTexto(secao, chave);
            (void)ini.LerInteiro(secao, chave, -1);
            (void)ini.LerBool(secao, chave, false);
            fuzz::Exigir(ini.TemChave(secao, chave), "a listed key is not found");
        }
        (void)ini.LerTexto(secao, partes[2], "padrao");
        (void)ini.LerInteiro(secao, partes[2], 7);
        (void)ini.LerBool(secao, partes[2], true);
    }
    return 0;
}
