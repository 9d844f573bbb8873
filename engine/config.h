#pragma once
#include <string>

#include "engine/contexto.h"

namespace zv {

// Loads the store's settings from EMPRESA, ATENDE_CONFIG, the payment methods and Zelvora.ini,
// rebuilds the system prompt and (when needed) the tool catalogue, and sets FConfigOk.
// Problems that leave the store unusable are reported through Status; database errors after
// the first two queries are raised.
// A relay or gateway URL with the store token or the apikey is only sent over https, or over
// http to this machine (127.x.y.z, localhost, [::1]); `permitirHttp` ([Teste] PermitirHttp)
// lifts that for test setups. Any other scheme is refused.
bool UrlPermitida(const std::string& url, bool permitirHttp);

void CarregarConfig(TContexto& ctx);


}  // namespace zv
