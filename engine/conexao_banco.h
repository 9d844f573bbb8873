#pragma once
#include "engine/contexto.h"

namespace zv {

// Keeps ctx.FCon connected: finds the database through Banco.ini in the program's folder and
// tries the client libraries in order until one connects. Raises with the per-library errors.
void ConectarBanco(TAmbiente& ctx, TBibliotecaBanco& libs);
inline void ConectarBanco(TContexto& ctx) { ConectarBanco(ctx, ctx); }

}  // namespace zv
