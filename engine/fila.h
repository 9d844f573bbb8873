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
// An element whose id is outside 1 .. kMaiorIdFila is logged once and skipped: never answered,
// never the position. While the position read at start was refused (FPosicaoRecusada), the
// relay is not asked and the status says what to do.
void LerFila(TContexto& ctx);
// The status while the saved position is refused; `lida` is the ini's text.
std::string TextoPosicaoRecusada(const std::string& lida);

// Hands each batch quiet for 4 s whose contact has no turn running to `iniciar`, oldest batch
// first, while `temVaga` says a worker is free; stops at once on pause or termination, leaving
// the rest pending. A handed batch moves to FEmAndamento until ConcluirLote.
void DespacharPendentes(TContexto& ctx, const std::function<bool()>& temVaga,
                        const std::function<void(const TPendente&)>& iniciar);

// The turn of a contact ended. `repetir`: it failed on the database before anything was sent,
// so the batch goes back to the pending list, ahead of whatever the contact wrote meanwhile.
// Messages from the store's phone held while it ran are decided now (the engine's own, or a
// person taking the chat). Saves the queue position.
void ConcluirLote(TContexto& ctx, const std::string& remoteJid, bool repetir);

// Answers every due batch one after another on this thread through `atenderConversa` (the
// same road with a single worker). An error of one batch is logged and drops that batch;
// ErroRepetirLote puts it back and is raised again so the pass ends.
void AtenderPendentes(TContexto& ctx, const TAtenderConversa& atenderConversa);

// A person typed on the store's WhatsApp: the chat's pending batch is discarded, the
// conversation goes to "A" for FPausaMin minutes and the text is stored with origin "A".
void AtendenteAssumiu(TContexto& ctx, const std::string& remoteJid, const std::string& telefone,
                      const std::string& msgId, const std::string& texto);

// Writes [Fila] UltimoId to the engine ini: FUltimoId, but never past the first message of a
// batch still pending or being answered. Errors are ignored.
void SalvarUltimoId(TContexto& ctx);

}  // namespace zv
