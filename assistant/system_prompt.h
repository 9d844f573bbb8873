#pragma once
// The system prompt: who the assistant is, its rules, and the store's own data.
#include <string>

#include "assistant/taxa_entrega.h"
#include "common/valor.h"

namespace zv {

// Engine settings the prompt depends on, filled by the configuration load before it.
struct TEntradaPrompt {
    bool FazEntrega = true;
    TRegrasEntrega Regras;
    bool BuscaPrincipio = false;     // search by active ingredient is on
    bool UsaPixBanco = false;        // bank test Pix charges in use
    std::string ChavePix;            // static Pix key; empty when none or with bank Pix
    bool CartaoConfigurado = false;  // card payment links usable
};

// `empresa`: the EMPRESA row (FANTASIA, RAZAO, ENDERECO, NUMERO, BAIRRO, CIDADE, UF, FONE);
// `config`: the ATENDE_CONFIG row (HORARIO, BOAS_VINDAS, OBSERVACOES, BAIRROS). Either may be
// null when the table has no row; its texts then read as empty. A column missing from a row
// that is there throws std::out_of_range naming it. Every line ends with CR LF.
std::string MontarSystemPrompt(const Registro* empresa, const Registro* config,
                               const std::string& formasPagamento, const TEntradaPrompt& entrada);

}  // namespace zv
