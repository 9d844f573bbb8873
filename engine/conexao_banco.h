#pragma once
#include "engine/contexto.h"

namespace zv {

// Keeps ctx.FCon connected: finds the database through Banco.ini in the program's folder and
// tries the client libraries in order until one connects. When a library loaded and the server
// refused, raises with the cause and the Banco.ini key to check first, where the connection went,
// then the server's own words; when none loaded, with one line per library (not found, not
// loadable). Safe to call from any thread with that thread's own environment and library choice.
void ConectarBanco(TAmbiente& ctx, TBibliotecaBanco& libs);
inline void ConectarBanco(TContexto& ctx) { ConectarBanco(ctx, ctx); }

}  // namespace zv
