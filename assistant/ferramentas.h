#pragma once
// The tool catalogue sent with every AI request: six tools with their input schemas.
#include "common/json.h"

namespace zv {

// The catalogue as a JSON array; with `buscaPrincipio` buscar_produtos also takes
// principio_ativo. Throws std::runtime_error "Definição das ferramentas inválida" when the
// built-in text does not parse as an array.
Json CarregarFerramentas(bool buscaPrincipio);

}  // namespace zv
