#include "core/loja.h"

#include "common/texto.h"

namespace zv {

bool CartaoConfigurado(const TConfigLoja& cfg) {
    if (cfg.FCartaoProvedor == "EFI") return !Aparar(cfg.FCartaoId).empty() && !Aparar(cfg.FCartaoSegredo).empty();
    if (cfg.FCartaoProvedor == "MERCADO_PAGO")
        return !cfg.FEnderecos.mercadoPagoPrefixoTeste.empty() &&
               ComecaCom(cfg.FCartaoSegredo, cfg.FEnderecos.mercadoPagoPrefixoTeste);
    if (cfg.FCartaoProvedor == "PAGBANK") return !Aparar(cfg.FCartaoSegredo).empty();
    return false;
}

}  // namespace zv
