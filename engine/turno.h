#pragma once
// The conversation turn: one pending batch of a customer becomes stored messages, one user
// turn for the model, the reply sent through the gateway and, when an order chose Pix, the
// copy-and-paste code as a second message.
#include <string>

#include "engine/contexto.h"

namespace zv {

void AtenderConversa(TContexto& ctx, TPendente& p);

// Notes the customer's location on the conversation and on its open order. Never raises.
void SalvarLocalizacao(TContexto& ctx, int64_t conversa, const std::string& local);

// The barcode-like number of a text when there is exactly one (8, or 12 to 14 digits).
std::string CodigoDeBarrasUnico(const std::string& texto);

}  // namespace zv
