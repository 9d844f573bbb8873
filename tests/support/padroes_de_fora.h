#pragma once
// Every pattern of the programs that reads outside text (customers', couriers', the relay's),
// beside the form it had before its repetitions were made possessive. The old form is the
// reference of the equivalence table and the "before" of the pattern benchmark; the programs
// never use it. A new pattern over outside text belongs in this list.
#include <vector>

#include "assistant/entregador.h"
#include "common/regex.h"
#include "engine/fila_regras.h"
#include "engine/turno.h"

namespace zvt {

struct PadraoDeFora {
    const zv::Padrao& atual;
    zv::Padrao antigo;
};

inline const std::vector<PadraoDeFora>& PadroesDeFora() {
    static const std::vector<PadraoDeFora> lista = {
        {zv::kPadraoLocalizacao,
         {"localização", R"(^\s*(-?\d{1,3}(?:\.\d+)?)\s*,\s*(-?\d{1,3}(?:\.\d+)?)\s*(.*)$)"}},
        {zv::kPadraoComandoPalavraPrimeiro,
         {"comando do entregador", R"(^\s*(ENTREGUE[I]?|PROBLEMA)\b\s*(?:N\W*\s*)?(\d+)?\s*[-:.,]?\s*(.*)$)"}},
        {zv::kPadraoComandoNumeroPrimeiro,
         {"comando do entregador (número antes)",
          R"(^\s*(?:N\W*\s*)?(\d+)\s+(ENTREGUE[I]?|PROBLEMA)\b\s*[-:.,]?\s*(.*)$)"}},
        {zv::kPadraoCabecaProblema,
         {"detalhe do problema na entrega", R"(^\s*(?:n\W*\s*)?\d*\s*problema\s*(?:n\W*\s*)?\d*\s*[-:.,]?\s*)",
          true}},
        {zv::kPadraoCodigoDeBarras, {"código de barras", R"((?<!\d)(?:[0-9]{8}|[0-9]{12,14})(?!\d))"}},
    };
    return lista;
}

// Texts of 8 KB made to trap a backtracking pattern: long runs of blanks, digits, word
// characters and non-word signs, broken lines, and the messages that once stopped the queue
// and the couriers' batches. Each with its name.
std::vector<std::pair<std::string, std::string>> TextosArmadilha();

}  // namespace zvt
