#pragma once
#include "engine/contexto.h"

namespace zv {

// Keeps ctx.FCon connected: finds the database through Banco.ini in the program's folder and
// tries the client libraries in order until one connects. Raises with one line per library
// (not found, not loadable, or the server's refusal) and, after a refusal, a line naming the
// server, port, database and user tried and the Banco.ini key to check. Safe to call from any
// thread with that thread's own environment and library choice.
void ConectarBanco(TAmbiente& ctx, TBibliotecaBanco& libs);
inline void ConectarBanco(TContexto& ctx) { ConectarBanco(ctx, ctx); }

}  // namespace zv
