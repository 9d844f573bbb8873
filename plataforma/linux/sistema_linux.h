#pragma once
// Pieces of the Linux implementation that tests look at directly.
#include <sys/socket.h>
#include <sys/un.h>

#include <string>

namespace zv::linux_ {

// The XDG autostart entry of an application: $XDG_CONFIG_HOME/autostart/<nomeApp>.desktop
// ($HOME/.config when XDG_CONFIG_HOME is unset or not absolute).
std::string ArquivoAutoInicio(const std::string& nomeApp);
// The entry's text: Exec runs the program, quoted, without arguments.
std::string TextoAutoInicio(const std::string& nomeApp, const std::string& programa);
// The program path as one quoted argument of a desktop entry's Exec key.
std::string ExecCitado(const std::string& programa);

// The address of NOTIFY_SOCKET: a path, or an abstract name written with a leading "@".
// False for anything else (the variable is then ignored).
bool EnderecoNotificacao(const std::string& nome, sockaddr_un& a, socklen_t& tamanho);
// The watchdog time of WATCHDOG_USEC in microseconds, 0 when unset, not a positive number, or
// meant for another process (WATCHDOG_PID set to another pid).
long long VigiaMicrossegundos(const char* usec, const char* pid, long long meuPid);

}  // namespace zv::linux_
