#pragma once
// The AI history: a JSON array of turns {"role", "content": [blocks]}, oldest first.
// Pure rules, no I/O.
#include <string>

#include "common/json.h"

namespace zv {

// Adds a user text: joins the last turn when it is a user turn with a content array, so two
// user turns never follow each other; otherwise starts a new user turn.
void AcrescentarTextoUsuario(Json& historico, const std::string& texto);

// Over 80 turns: cut to the last 60, then drop turns from the front until the first one is a
// user turn free of tool results (the history never starts with an orphan tool result).
void PodarHistorico(Json& historico);

// The stored text of a history ("[]" style, pure ASCII); a text that is not a JSON array
// reads as an empty history.
Json LerHistorico(const std::string& texto);

}  // namespace zv
