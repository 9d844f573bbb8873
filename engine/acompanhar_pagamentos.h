#pragma once
// The follow-up of test payments, long after the turn that registered the order: test Pix
// charges at Efí (ATENDE_PIX) and test card payment links (ATENDE_CARTAO). Each call is one step
// of one worker and looks at one row at most; the main loop calls both on every pass, paused or
// not. Inside a row every error is caught and logged by its class name only (never its text,
// which could carry a provider's detail), and the row is looked at again later; errors while
// picking or pushing back a row go to the caller, like any other database error of a pass.
#include "core/ambiente.h"
#include "whatsapp/gateway.h"

namespace zv {

constexpr int kPixIntervaloSeg = 5;      // the Pix worker runs at most this often
constexpr int kPixRevisitaSeg = 30;      // and looks at one row at most this often
constexpr int kPixValidadeSeg = 900;     // a charge lives this long from the row's creation
constexpr int kCartaoRevisitaSeg = 15;   // the card worker looks at one row at most this often
constexpr int kCartaoValidadeHoras = 24; // a card link expires this long after its creation

// One step of the test Pix charges: create the charge at Efí, send its copy-and-paste code,
// confirm the payment on the order, tell the customer, or hand the row to the store for review.
// `proximaEm` is the earliest time of the next run (the main loop's FPixBancoEm); the step
// moves it on when it runs. `esperar` paces the gateway's send attempts (empty: amb.Esperar).
void AcompanharPix(TAmbiente& amb, TDateTime& proximaEm, const EsperaEnvio& esperar = {});

// One step of the card payment links: claim a new row and create its link (the claim is
// committed before the request, so one row never gets two links), send the link, and ask the
// provider until the test payment shows up.
void AcompanharCartoes(TAmbiente& amb, const EsperaEnvio& esperar = {});

}  // namespace zv
