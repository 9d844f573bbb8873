#pragma once
// A small rule-based stand-in for the language model, for the demo and the end-to-end tests.
// It reads the request as the real model would (the history and the tool results) and uses
// the real tools: it searches what the customer asks for, registers a pick-up order paid by
// Pix when the customer says they want it, and hands over when a person is asked for.
#include "tests/support/fake_relay_ia.h"

namespace zv::teste {

class AssistenteDemo : public IModeloIA {
public:
    RespostaModelo Responder(const Json& pedido) override;
};

}  // namespace zv::teste
