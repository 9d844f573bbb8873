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
// $XDG_DATA_HOME/<nomeApp>/ ($HOME/.local/share when XDG_DATA_HOME is unset or not absolute);
// empty without either.
std::string PastaDadosUsuario(const std::string& nomeApp);
// An installed program: this user cannot write its folder (a non-root user and /usr/bin), or
// it sits in <prefix>/bin with its desktop entry <prefix>/share/applications/<name>.desktop
// beside, where the package and `cmake --install` put it (root included, who may write
// anywhere). A build tree's bin/ has no such entry.
bool Instalado(const std::string& programa);
// The program path as one quoted argument of a desktop entry's Exec key.
std::string ExecCitado(const std::string& programa);

// The address of NOTIFY_SOCKET: a path, or an abstract name written with a leading "@".
// False for anything else (the variable is then ignored).
bool EnderecoNotificacao(const std::string& nome, sockaddr_un& a, socklen_t& tamanho);
// The watchdog time of WATCHDOG_USEC in microseconds, 0 when unset, not a positive number, or
// meant for another process (WATCHDOG_PID set to another pid).
long long VigiaMicrossegundos(const char* usec, const char* pid, long long meuPid);

}  // namespace zv::linux_
