#pragma once
// A small rule-based stand-in for the language model, for the demo and the end-to-end tests.
// It reads the request as the real model would (the history and the tool results) and uses
// the real tools, following a short script:
//   - product words in a message ("Oi, boa noite! Vocês têm paracetamol?") are searched, and
//     the first options are listed;
//   - an option chosen by position ("o segundo", "a primeira opção", "opção 3") with the
//     quantity, pick-up or delivery (address and "bairro ..."), the name ("meu nome é ...")
//     and the payment (Pix, cartão, dinheiro) is registered; whatever is missing is asked for,
//     and answers in later messages are put together with the choice;
//   - "como está meu pedido 1204?" looks the customer's orders up; "quero cancelar o pedido
//     1204" cancels it (neither ever registers an order);
//   - asking for a person hands the conversation over;
//   - anything else is answered with a plain "não entendi" and what it can do.
#include "tests/support/fake_relay_ia.h"

namespace zv::teste {

class AssistenteDemo : public IModeloIA {
public:
    RespostaModelo Responder(const Json& pedido) override;
};

// What the reply to a registered order says about the Pix, from the order tool's result:
// empty when it has no "pix".
std::string FrasePixDoPedido(const Json& resultado);

}  // namespace zv::teste
