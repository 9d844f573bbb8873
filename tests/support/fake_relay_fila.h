#pragma once
// A fake of the relay server's inbound queue, "fila.php": GET with the query "cnpj" and
// "desde" and the store token in "X-Drav-Token"; answers
//   {"agora": "yyyy-mm-dd hh:nn:ss", "mensagens": [ ... ]}
// with the queued messages whose id is above "desde", in id order. Messages are never removed
// (the relay keeps them; the engine's position and duplicate rule do the skipping).
//
// It mounts on an existing ServidorFake, so the other relay endpoints and the gateway can
// live on the same server. The fake must outlive the server it is mounted on.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/datahora.h"
#include "common/json.h"
#include "tests/support/servidor_fake.h"

namespace zv::teste {

// One queued message, as the relay reports it.
struct MensagemFila {
    int64_t id = 0;            // 0: the next id of the queue
    std::string remoteJid;     // empty: telefone + "@s.whatsapp.net"
    std::string telefone;
    std::string nome;
    std::string tipo = "texto";  // texto, audio, imagem, documento, video, localizacao, or any other
    std::string texto;
    std::string msgId;         // empty: a fresh gateway-like id
    std::string recebidoEm;    // empty: the relay's clock when enqueued ("yyyy-mm-dd hh:nn:ss")
    bool fromMe = false;       // sent from the store's own WhatsApp
    // Variants of the wire format the engine must accept.
    Json fromMeComo;           // when not null, sent as "from_me" instead of the boolean ("1", "true")
    bool idComoTexto = false;  // "id" as a string
};

class FakeRelayFila {
public:
    FakeRelayFila(std::string cnpj, std::string token);

    // Registers GET base + "fila.php" on the server (base starts and ends with "/").
    void Montar(ServidorFake& servidor, const std::string& base = "/");
    // The answer to one request (also usable from another server's handler).
    RespostaFake Responder(const RequisicaoRecebida& req);

    // --- queue: each returns the message as queued (with its id and msg_id)
    MensagemFila Enfileirar(MensagemFila m);
    MensagemFila Texto(const std::string& telefone, const std::string& texto, const std::string& nome = "");
    MensagemFila Audio(const std::string& telefone, const std::string& nome = "");
    // tipo: "imagem", "documento" or "video"; legenda may be empty.
    MensagemFila Arquivo(const std::string& telefone, const std::string& tipo, const std::string& legenda = "",
                         const std::string& nome = "");
    // texto: "lat,lng Place" as the relay writes a shared location, or any text.
    MensagemFila Localizacao(const std::string& telefone, const std::string& texto, const std::string& nome = "");
    // A message sent from the store's number to the customer (by the engine or by a person).
    MensagemFila DaLoja(const std::string& telefone, const std::string& texto, const std::string& msgId = "");
    // Any JSON value as an element (garbage, null, a number); ordered after what is queued.
    int64_t EnfileirarBruto(Json elemento);
    // The next id given out (ids only grow; a lower value is ignored).
    void ProximoId(int64_t id);
    void Limpar();  // empties the queue (ids keep growing)
    std::vector<MensagemFila> Mensagens() const;

    // --- clock of the relay ("agora", and "recebido_em" of what is enqueued)
    void UsarRelogio(std::function<TDateTime()> relogio);  // default: the system clock
    void OmitirAgora(bool omitir);                          // answers without "agora"

    // --- forced answers, used before the queue (in the order forced)
    // vezes < 0: every answer until LimparForcados.
    void Forcar(int status, const std::string& corpo, int vezes = 1);
    void LimparForcados();
    // At most this many messages per answer (0: all).
    void LimitarPorResposta(size_t n);

    // --- what was asked
    size_t Consultas() const;       // requests answered, any outcome
    int64_t UltimoDesde() const;    // "desde" of the last accepted request (-1 when none)

    static std::string JidDe(const std::string& telefone) { return telefone + "@s.whatsapp.net"; }

private:
    struct Item {
        int64_t id;
        Json elemento;
    };
    struct Forcado {
        int status;
        std::string corpo;
        int vezes;
    };
    TDateTime Agora() const;
    std::string NovoMsgId();

    const std::string cnpj_, token_;
    mutable std::mutex m_;
    std::vector<Item> fila_;  // kept in id order
    std::vector<MensagemFila> mensagens_;
    std::deque<Forcado> forcados_;
    std::function<TDateTime()> relogio_;
    bool omitirAgora_ = false;
    size_t limite_ = 0;
    int64_t proximoId_ = 1;
    int64_t seqMsgId_ = 0;
    size_t consultas_ = 0;
    int64_t ultimoDesde_ = -1;
};

}  // namespace zv::teste
