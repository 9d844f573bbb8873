#pragma once
#include <string>

namespace zv {

// Creates <pasta>/loja.fdb from the store scripts (embedded Firebird) and a Banco.ini for it.
// Returns the database file.
std::string CriarBancoAmostra(const std::string& pasta, const std::string& pastaScripts);

}  // namespace zv
