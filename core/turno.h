#pragma once
// One turn of one conversation: who is being answered and what the tools decided. The turn,
// the AI loop and every tool receive it explicitly; each worker answers its own.
#include <string>

#include "core/tipos.h"

namespace zv {

struct TTurno {
    TConversa Conversa;     // the conversation being answered (tools may link an order to it)
    std::string Telefone;   // the customer's phone as the relay gave it
    std::string Nome;       // the customer's WhatsApp name
    // The gateway id of the batch's first message (empty for a reminder): an order registered
    // in this turn is kept under it, so the same batch answered again after a stop finds that
    // order instead of registering a second one.
    std::string LoteMsgId;
    bool Transferiu = false;         // the conversation must go to a person
    std::string PixParaEnviar;       // a Pix copy-and-paste code to send after the reply
};

}  // namespace zv
