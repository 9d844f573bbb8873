#include "engine/repeticao.h"

namespace zv {

std::string TLimiteRepeticao::Filtrar(const std::string& texto, TDateTime agora) {
    // Texts not seen for an hour are forgotten, so a long life with many different failures
    // keeps only the recent ones.
    for (auto it = vistos_.begin(); it != vistos_.end();)
        it = SegundosEntre(agora, it->second.em) >= 3600 && it->first != texto ? vistos_.erase(it) : std::next(it);
    auto it = vistos_.find(texto);
    if (it != vistos_.end() && SegundosEntre(agora, it->second.em) < segundos_) {
        ++it->second.retidas;
        return "";
    }
    std::string linha = texto;
    if (it != vistos_.end() && it->second.retidas > 0)
        linha += " (repetido " + std::to_string(it->second.retidas) + (it->second.retidas == 1 ? " vez" : " vezes") +
                 " desde " + FormatarDataHora("hh:nn:ss", it->second.em) + ")";
    vistos_[texto] = Visto{agora, 0};
    return linha;
}

}  // namespace zv
