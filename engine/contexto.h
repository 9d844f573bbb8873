#pragma once
// The main loop's state: its own thread environment (settings snapshot, connection, HTTP
// clients, report channels), plus what only the main loop keeps: the client library that
// connected, the inbound queue and its batches, the WhatsApp session watch and the timing of
// the periodic tasks. Each part is a struct of its own, so an operation can take just the part
// it uses; tests build one of these over a test database and fake peers and call the
// operations directly.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ambiente.h"
#include "core/tipos.h"
#include "plataforma/so.h"
#include "whatsapp/gateway.h"

namespace zv {

// A turn failed on the database before anything was sent to the customer: the batch is kept
// and answered once the connection is back, instead of being dropped.
class ErroRepetirLote : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The client library that connected, and the ones to try when Banco.ini names none.
struct TBibliotecaBanco {
    std::string FLibOk;
    // Bare names are taken from the program's folder; a name without a folder that is not found
    // there is left to the dynamic loader only when listed in FLibsDoSistema. Each system's
    // names come from plataforma/so.h.
    std::vector<std::string> FLibsPadrao = so::BibliotecasFirebird();
    std::vector<std::string> FLibsDoSistema = so::BibliotecasFirebirdDoSistema();
};

// The inbound queue: position, the batches waiting to go quiet and the ones being answered.
struct TEstadoFila {
    int64_t FUltimoId = 0;
    // [Fila] UltimoId as read at start when it is no queue position (empty when it is one):
    // the queue is not read until it is mended, and the status says how.
    std::string FPosicaoRecusada;
    // Elements of the relay's answer skipped for their id, already logged (id and msg_id).
    std::set<std::string> FIdsRecusados;
    std::map<std::string, std::unique_ptr<TPendente>> FPendentes;  // by RemoteJid
    // Batches a worker is answering now, by RemoteJid: one turn per contact at a time, and
    // the saved position never passes them.
    std::map<std::string, TPendente> FEmAndamento;
    // Messages from the store's own WhatsApp read while their contact's turn or job was running,
    // by RemoteJid in arrival order. The relay may report the engine's reply before the gateway
    // has answered the send (so before its id is in the register of sent ids): whether a person
    // typed them is decided only once the turn ended, against that register and the stored
    // messages. The saved position never passes them.
    struct TDaLojaRetida {
        int64_t id = 0;  // relay queue id
        std::string telefone, msgId, texto;
    };
    std::map<std::string, std::vector<TDaLojaRetida>> FDaLojaRetidas;
    TDateTime FAtividadeEm = 0;
    int FVigiaReinicios = 0;
};

// The WhatsApp session watch, and the three values the window reads.
struct TVigiaWhats : TMarcasWebhook {
    TDateTime FWhatsVerificadoEm = 0, FQrAvisoEm = 0, FNaoAbertoDesde = 0;
    int FWhatsFalhas = 0;
    std::atomic<bool> FSemQrAuto{false};
    std::atomic<bool> FForcarWhats{false};  // set by the window: check the session on the next pass

    // Read by the window thread: always through these accessors.
    std::string Instancia() const;
    void DefinirInstancia(const std::string& s);
    std::string WhatsEstado() const;
    void DefinirWhatsEstado(const std::string& s);
    TDateTime UltimaMsgEm() const;
    void DefinirUltimaMsgEm(TDateTime t);
    std::string MotivoQr() const;
    void DefinirMotivoQr(const std::string& s);

private:
    mutable std::mutex mtxJanela_;
    std::string FInstancia_, FWhatsEstado_, FMotivoQr_;
    TDateTime FUltimaMsgEm_ = 0;
};

struct TContexto : TAmbiente, TBibliotecaBanco, TEstadoFila, TVigiaWhats {
    // --- main loop timing
    TDateTime FEsperarAte = 0;  // no periodic task before this time (relay back-off)
    TDateTime FInativosEm = 0, FPixBancoEm = 0;
    TDateTime FConfigEm = 0;
    bool FConfigOk = false;
};

}  // namespace zv
