#pragma once
// Notices the store leaves for its customers in ATENDE_ENVIO (the back office's messages, the
// courier's "delivered" thank-you): each goes out through the gateway once, with the delivery
// place as a map pin when the row has one, and is written into the customer's latest
// conversation as a message and as a note the model will read with the customer's next text.
#include <string>

#include "engine/contexto.h"

namespace zv {

// At most this many notices per pass; the rest wait for the next one.
constexpr int kAvisosPorPassada = 10;
// A notice not taken within this many hours of being queued is never sent.
constexpr int kHorasValidadeAviso = 24;

// The number a notice goes to: the phone's digits, with "55" in front when it has no more
// than 11 of them (a Brazilian number written without the country code).
std::string NumeroDoAviso(const std::string& telefone);
// The history note about a notice sent at `quando`.
std::string NotaDoAviso(const std::string& texto, TDateTime quando);

// One pass. Each row is marked taken before anything is sent, so a notice goes out at most
// once, even when sending fails. A row whose customer has a turn, reminder or goodbye running
// is left for a later pass, so that work's own save of the history cannot drop the note.
// Raises on database errors while handling rows and on a stored history that is JSON but not
// a list (rows already taken stay taken); a failing reading query just ends the pass.
void EnviarAvisosLoja(TContexto& ctx);

}  // namespace zv
