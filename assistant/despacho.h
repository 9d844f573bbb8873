#pragma once
// Routes the model's tool calls to their handlers and turns every failure into a result the
// model can read, so a tool's error never ends the conversation turn.
#include <string>

#include "common/json.h"
#include "core/ambiente.h"
#include "core/turno.h"

namespace zv {

// Runs the tool `nome` (compared exactly) with the "input" object of the model's tool-use
// block (null or not an object: "entrada vazia"). Sets `erro` for unknown tools, handler
// errors and the refusals of registrar_pedido and alterar_pedido. Never raises.
std::string ExecutarFerramenta(TAmbiente& ctx, TTurno& turno, const std::string& nome, const Json* entrada, bool& erro);

}  // namespace zv
