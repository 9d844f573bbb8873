#pragma once
#include <string>

#include "engine/contexto.h"

namespace zv {

// Loads the store's settings from EMPRESA, ATENDE_CONFIG, the payment methods and Zelvora.ini,
// rebuilds the system prompt and (when needed) the tool catalogue, and sets FConfigOk.
// Problems that leave the store unusable are reported through Status; database errors after
// the first two queries are raised.
// The relay and gateway URLs must pass UrlPermitida (common/http.h), [Teste] PermitirHttp
// lifting the loopback rule for test setups.
void CarregarConfig(TContexto& ctx);


}  // namespace zv
