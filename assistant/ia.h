#pragma once
// The AI relay client: one customer turn's exchange with the model, with its retries and the
// tool-use loop (up to 6 requests).
#include <functional>
#include <string>

#include "core/ambiente.h"
#include "core/turno.h"

namespace zv {

// Runs one tool for the model: result text, and the error flag.
using TExecutarFerramenta = std::function<std::string(const std::string& nome, const Json* entrada, bool& erro)>;

struct TEsperasIA {
    int aposTentativa1Ms = 3000;
    int aposTentativa2Ms = 6000;
};

struct TRespostaIA {
    std::string resposta;  // text for the customer; empty when none
    std::string erro;      // empty when the call worked
    std::string parada;    // the last answer's stop_reason
    std::string conteudo;  // the last answer's content, compact (for a log line when it held no text)
};

// Sends FSystemPrompt, FTools and the history to the relay and extends the history in place.
// Sets turno.Transferiu when the conversation must go to a person. Never raises for relay or
// model failures: they become the error text.
TRespostaIA ChamarIA(TAmbiente& ctx, TTurno& turno, Json& historico, const TExecutarFerramenta& executar,
                     const TEsperasIA& esperas = {});

}  // namespace zv
