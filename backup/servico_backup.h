#pragma once
// The server side of a backup: the Firebird services API asked for one backup, whose bytes
// come back to Cofrix over the service connection. The server never writes a file of ours,
// so it needs no access to the backup folder, whoever it runs as.
#include <cstddef>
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
    std::string banco;  // database path as the server sees it
};

// Each block of the backup file, in order; throwing from it ends the backup.
using ReceberDados = std::function<void(const char* dados, size_t tamanho)>;
using ReceberLinha = std::function<void(const std::string&)>;

class IServicoBackup {
public:
    virtual ~IServicoBackup() = default;
    // Returns when the server has sent the whole backup; throws std::runtime_error with the
    // server's message (an ErroBanco with the server's status code when the server refused). Progress lines (for the window's view only) go to progresso.
    virtual void Executar(const PedidoBackup& p, const ReceberDados& dados, const ReceberLinha& progresso) = 0;
};

// Through the service manager of p.host/p.porta: isc_action_svc_backup into "stdout", read
// back with isc_info_svc_to_eof.
std::shared_ptr<IServicoBackup> CriarServicoBackupFirebird();

// "host/port:service_mgr", with an IPv6 address in brackets.
std::string TextoServiceManager(const std::string& host, int porta);

// One answer of a service query, read item by item. The data of isc_info_svc_to_eof goes to
// dados and the lines of isc_info_svc_line to linhas. Returns true while the server may still
// send more: it said so (isc_info_truncated, isc_info_data_not_ready, isc_info_svc_timeout)
// or this answer carried data, since an answer that fills the buffer as the service ends
// says nothing about what is left.
bool LerRespostaServico(const unsigned char* buf, size_t tamanho, const ReceberDados& dados,
                        const ReceberLinha& linhas);

// Progress text every this many bytes received.
constexpr size_t kPassoProgresso = 16u << 20;

}  // namespace zv
