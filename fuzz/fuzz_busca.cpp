// The words a customer's text is searched by, and the SQL filters built from them.
#include "assistant/busca_regras.h"
#include "fuzz/apoio.h"

using namespace zv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    const std::string texto(reinterpret_cast<const char*>(dados), tamanho);
    const auto palavras = PalavrasDaBusca(texto);
    fuzz::Exigir(palavras.size() <= kMaxPalavrasBusca, "more search words than the limit");
    for (const auto& p : palavras) (void)SinonimosDaPalavra(p);
    for (const auto& filtro : FiltrosRelaxados(palavras))
        for (const auto& parametro : filtro.Parametros)
            fuzz::Exigir(!parametro.first.empty(), "a filter parameter without a name");
    (void)CategoriaDoGrupo(texto);
    (void)FiltroCategoria(texto);
    (void)FiltroPrincipio(texto);
    if (EhCodigoBarras(texto)) (void)FiltroCodigoBarras(texto);
    return 0;
}
