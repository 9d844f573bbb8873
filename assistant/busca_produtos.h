#pragma once
// The handler of the buscar_produtos tool: the customer's text (a name, a dosage, a barcode)
// or an active ingredient turned into a ranked list of the store's products with their
// current price, promotion, availability, prescription flag and category.
#include <string>

#include "common/json.h"
#include "core/ambiente.h"
#include "core/turno.h"

namespace zv {

// Reads "texto", "categoria" and, when the store searches by ingredient, "principio_ativo"
// (a missing or null key reads as empty) and returns the compact JSON result. The
// conversation turn looks a barcode up with an input that holds only "texto". Database
// errors are raised to the caller.
std::string BuscarProdutos(TAmbiente& ctx, const Json& entrada);

}  // namespace zv
