#pragma once
// Conversations where the customer went quiet after the assistant spoke: once a minute each
// one either gets a short reminder written by the model (when an order was being put
// together) or is closed quietly; one still unanswered some minutes after its reminder is
// closed with a goodbye.
#include <functional>
#include <string>

#include "core/ambiente.h"
#include "engine/contexto.h"

namespace zv {

// At most this many reminders and goodbyes are handled per check.
constexpr int kLembretesPorVez = 5;
constexpr int kEncerramentosPorVez = 10;
// A conversation last saved longer ago than this never gets a reminder.
constexpr int kMinutosConversaVelha = 180;

// The note added to the history before the model is asked for a reminder.
std::string AvisoDeInatividade(int lembreteMin);
// The model's answer meaning "there was no order under way".
bool RespostaSemLembrete(const std::string& resposta);
extern const char* const kTextoEncerramento;

// Runs some work of one contact away from the main loop, on an environment of its own; false
// when it cannot be taken now.
using TTarefaContato = std::function<void(TAmbiente&)>;
using TExecutarContato = std::function<bool(const std::string& remoteJid, TTarefaContato tarefa)>;

// One check. Contacts with a batch pending or being answered are left for a later check.
// Each reminder and goodbye runs through `executar`, with its contact marked busy in
// FEmAndamento (ConcluirLote frees it, as for a batch); without `executar` they run here, one
// after the other. Stops before the next conversation on pause or termination, and then
// closes nothing. Raises on a stored history that is JSON but not a list and when the closing
// query fails; a failing reminder query only makes it wait for the next check.
void VerificarInativos(TContexto& ctx, const TExecutarContato& executar = {});

}  // namespace zv
