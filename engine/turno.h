#pragma once
// The conversation turn: one pending batch of a customer becomes stored messages, one user
// turn for the model, the reply sent through the gateway and, when an order chose Pix, the
// copy-and-paste code as a second message.
#include <string>

#include "common/regex.h"
#include "core/ambiente.h"
#include "engine/contexto.h"

namespace zv {

// Runs on the worker's own environment. Raises ErroRepetirLote when the connection is gone
// before anything reached the customer, and TurnoAbandonado when termination was asked
// before the reply went out (nothing marked answered, so a restart answers it).
void AtenderConversa(TAmbiente& ctx, TPendente& p);

class TurnoAbandonado : public std::runtime_error {
public:
    TurnoAbandonado() : std::runtime_error("atendimento interrompido: o Zelvora está fechando") {}
};

// Notes the customer's location on the conversation and on its open order. Never raises.
void SalvarLocalizacao(TAmbiente& ctx, int64_t conversa, const std::string& local);

// The barcode-like number of a text when there is exactly one (8, or 12 to 14 digits).
std::string CodigoDeBarrasUnico(const std::string& texto);
extern const Padrao kPadraoCodigoDeBarras;

}  // namespace zv
