#pragma once
// Pieces of the Windows implementation that tests look at directly.
#include <string>

namespace zv::windows_ {

// The name of a mutex or event in the namespace every session of the computer shares.
std::string NomeGlobal(const std::string& nome);
// The Run value's data: the program's full path in double quotes, no arguments.
std::string ValorAutoInicio(const std::string& programa);

}  // namespace zv::windows_
