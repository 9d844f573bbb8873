#pragma once
// Pieces of the Linux implementation that tests look at directly.
#include <string>

namespace zv::linux_ {

// The XDG autostart entry of an application: $XDG_CONFIG_HOME/autostart/<nomeApp>.desktop
// ($HOME/.config when XDG_CONFIG_HOME is unset or not absolute).
std::string ArquivoAutoInicio(const std::string& nomeApp);
// The entry's text: Exec runs the program, quoted, without arguments.
std::string TextoAutoInicio(const std::string& nomeApp, const std::string& programa);
// The program path as one quoted argument of a desktop entry's Exec key.
std::string ExecCitado(const std::string& programa);

}  // namespace zv::linux_
