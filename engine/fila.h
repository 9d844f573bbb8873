#pragma once
// The inbound queue: polling the relay's "fila.php", grouping each contact's messages in a
// pending batch, handing the batches that went quiet to the conversation turn, noticing a
// person who answers from the store's own WhatsApp, and persisting the queue position.
#include <functional>
#include <string>

#include "engine/contexto.h"

namespace zv {

// A batch is answered once its latest message is this many whole seconds old.
constexpr int kSegundosSilencio = 4;
// After a refusal or no answer from the relay, the main loop rests this long.
constexpr int kEsperaFilaMs = 30000;

// The conversation turn that answers one batch.
using TAtenderConversa = std::function<void(TPendente&)>;

// One poll of the relay queue. Raises on database errors of the person-answered path and
// when an element of "mensagens" is not an object (after handling the other elements and
// saving the position, so one bad element cannot hold back the ones after it).
void LerFila(TContexto& ctx);

// Answers every batch quiet for 4 s through `atenderConversa`; stops at once on pause or
// termination, leaving the rest pending. An error of one batch is logged and drops that batch.
void AtenderPendentes(TContexto& ctx, const TAtenderConversa& atenderConversa);

// A person typed on the store's WhatsApp: the chat's pending batch is discarded, the
// conversation goes to "A" for FPausaMin minutes and the text is stored with origin "A".
void AtendenteAssumiu(TContexto& ctx, const std::string& remoteJid, const std::string& telefone,
                      const std::string& msgId, const std::string& texto);

// Writes [Fila] UltimoId to the engine ini: FUltimoId, but never past the first message of a
// batch still pending. Errors are ignored.
void SalvarUltimoId(TContexto& ctx);

}  // namespace zv
