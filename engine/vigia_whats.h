#pragma once
// The WhatsApp session watchdog. On the main loop's passes it asks the gateway for the
// session's state every 30 seconds, creates the instance when the gateway does not know it,
// tells the window about state changes, asks for the QR code when the session stays down,
// keeps the webhook pointed at the relay while the session is open, and restarts (twice) and
// then logs out a session that is open but has gone silent inside the watch hours.
// Only https relays are watched: a plain-http relay is a test server.
#include "engine/contexto.h"

namespace zv {

// What the watchdog tells the window. Both are queued to the window's thread in order with the
// log lines, and never waited for.
class IJanelaWhats {
public:
    virtual ~IJanelaWhats() = default;
    // The session's state changed; the window reads WhatsEstado when its closure runs.
    virtual void WhatsMudou() = 0;
    // The QR code must be read. When the engine itself logged the session out, MotivoQr is
    // already set when this is queued.
    virtual void PrecisaQr() = 0;
};

// The state check, paced to once every 30 seconds (at once after ForcarVerificacaoWhats or a
// restart). Never raises: an error inside is logged and the check is made again later.
void VerificarWhatsApp(TContexto& ctx, IJanelaWhats& janela);

// The stuck-session check; called by VerificarWhatsApp while the session is open.
void VigiarSessaoPresa(TContexto& ctx, IJanelaWhats& janela);

}  // namespace zv
