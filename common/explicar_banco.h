#pragma once
// What a failed connection to the store database means for the person who keeps Banco.ini:
// where it went, spelled out, and which key to look at. Both programs explain their failures
// with these words.
#include <string>

namespace zv {

struct ConfigBanco;

// Firebird status codes (isc_arg_gds) that point at one setting of Banco.ini.
constexpr int kIscIoError = 335544344;       // the server could not open the file
constexpr int kIscLogin = 335544472;         // user name and password not accepted
constexpr int kIscNetworkError = 335544721;  // nothing answered at that host and port

// "servidor H, porta P, banco "X", usuário U"; without a host, the local file through the
// embedded library. The server's own texts name only "host/port:path", and an empty Path or a
// port written inside IP are easy to miss there.
std::string DestinoBanco(const std::string& host, const std::string& porta, const std::string& banco,
                         const std::string& usuario);
// The same for Banco.ini as read (a port written in IP after "/" wins over Port).
std::string DestinoBanco(const ConfigBanco& cfg);

// What to change in Banco.ini after the server refused with that status code (0: unknown).
std::string DicaBanco(const std::string& banco, int codigo);

// Whether a status code is one that DicaBanco explains by itself.
bool CodigoExplicado(int codigo);

}  // namespace zv
