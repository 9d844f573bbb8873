// A courier's message read as a command ("ENTREGUE", "PROBLEMA", with or without an order).
#include "assistant/entregador.h"
#include "fuzz/apoio.h"

using namespace zv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    fuzz::PadroesNaoDesistem();
    const std::string texto(reinterpret_cast<const char*>(dados), tamanho);
    const TComandoEntregador c = LerComandoEntregador(texto);
    if (c.valido) fuzz::Exigir(c.comando == "ENTREGUE" || c.comando == "PROBLEMA", "unknown courier command");
    return 0;
}
