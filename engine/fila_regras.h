#pragma once
// The rules of the inbound queue that need no database or network: reading one queue
// element, turning a customer message into the text of its part, the location pattern,
// the age rule and the position that is safe to persist.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/datahora.h"
#include "common/json.h"
#include "common/regex.h"
#include "core/tipos.h"

namespace zv {

// One element of the relay queue's "mensagens", every member read as text.
struct TMensagemFila {
    int64_t id = 0;
    std::string remoteJid, telefone, nome, tipo, texto, msgId, recebidoEm;
    bool fromMe = false;
};

// Raises std::runtime_error when the element is not a JSON object.
TMensagemFila LerMensagemFila(const Json& elemento);

// Latitude, longitude and the free text after them ("lat,lng Rua X").
extern const Padrao kPadraoLocalizacao;
struct TLocalizacaoLida {
    std::string latitude, longitude, lugar;  // lugar trimmed
};
std::optional<TLocalizacaoLida> LerLocalizacao(const std::string& texto);

// The text a message adds to its batch; a location with coordinates also gives
// "lat,lng" for the batch's Localizacao (empty otherwise).
struct TParte {
    std::string texto;        // stored as the message
    std::string paraIA;       // what the model reads: nothing the customer typed looks like a note
    std::string localizacao;
};

// A customer's text as the model reads it: square brackets become parentheses, so nothing the
// customer types can pass for one of the system's bracketed notes.
std::string SemColchetes(const std::string& texto);
TParte ConverterParte(const std::string& tipo, const std::string& texto);

// What an audio message leaves in its batch (the turn recognises it).
inline const std::string kMarcaAudio = "#AUDIO";

// The text after "<< Name: " in the log line of a received message.
std::string TextoRecebidoParaLog(const std::string& tipo, const std::string& texto);

// True when both times are set and more than 30 whole minutes lie between them.
bool MensagemAntiga(TDateTime agora, TDateTime recebido);

// Limits that keep a contact who never pauses from pinning the queue and memory: a batch takes
// at most kMaxPartesLote messages and kMaxCaracteresLote characters (one longer message is cut
// to that), it is answered after kIdadeMaximaLoteSeg seconds even if the contact never goes
// quiet, and at most kMaxContatosPendentes contacts wait at once. A message that does not fit
// stays unread in the relay (the position does not pass it) until its batch has room.
constexpr size_t kMaxPartesLote = 20;
constexpr size_t kMaxCaracteresLote = 4000;
constexpr int kIdadeMaximaLoteSeg = 60;
constexpr size_t kMaxContatosPendentes = 200;
// The log quotes at most this many characters of a received message.
constexpr size_t kMaxTextoRecebidoLog = 500;

// Characters (code points) in the batch's parts.
size_t CaracteresDoLote(const TPendente& lote);
// A part of `caracteres` characters does not fit in the batch any more. An empty batch always
// takes one (cut to kMaxCaracteresLote).
bool LoteSemEspaco(const TPendente& lote, size_t caracteres);
// The batch is answered now: quiet for `segundosSilencio`, as old as kIdadeMaximaLoteSeg, or
// holding kMaxPartesLote parts.
bool LoteDevido(const TPendente& lote, TDateTime agora, int segundosSilencio);

// The queue position that never passes a message of a batch not yet answered.
int64_t PosicaoSegura(int64_t ultimoId, const std::vector<int64_t>& primeirosIds);

// A relay's queue ids are positive integers below 2^53 (what any JSON reader holds exactly).
// An element with another id is never taken: taken, it would become the position, and a
// position near the top of 64 bits asks the relay for nothing ever again.
inline constexpr int64_t kMaiorIdFila = (int64_t{1} << 53) - 1;
inline bool IdFilaValido(int64_t id) { return id >= 1 && id <= kMaiorIdFila; }
// [Fila] UltimoId as written in the ini: 0 (nothing read yet, also for an empty value) up to
// kMaiorIdFila; nullopt for anything else.
std::optional<int64_t> LerPosicaoFila(const std::string& texto);

}  // namespace zv
