#pragma once
// The server side of a backup: the Firebird services API asked to write one backup file.
#include <functional>
#include <memory>
#include <string>

namespace zv {

struct PedidoBackup {
    std::string biblioteca;  // client library path; empty for the system's
    std::string host;
    int porta = 3050;
    std::string usuario;
    std::string senha;
    std::string banco;    // database path as the server sees it
    std::string arquivo;  // backup file path as the server sees it
};

class IServicoBackup {
public:
    virtual ~IServicoBackup() = default;
    // Returns when the server has finished; throws std::runtime_error with the server's message.
    virtual void Executar(const PedidoBackup& p, const std::function<void(const std::string&)>& progresso) = 0;
};

// Through the service manager of p.host/p.porta (isc_action_svc_backup, verbose lines as progress).
std::shared_ptr<IServicoBackup> CriarServicoBackupFirebird();

// The client library names tried when none lies beside the program.
const char* const kBibliotecasSistema[] = {"libfbclient.so.2", "libfbclient.so"};

// "host/port:service_mgr", with an IPv6 address in brackets.
std::string TextoServiceManager(const std::string& host, int porta);

}  // namespace zv
