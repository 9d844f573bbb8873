#pragma once
// The conversation store: ATENDE_CONVERSA (one row per conversation) and ATENDE_MENSAGEM
// (one row per message). Every statement commits by itself on the engine's connection.
#include <cstdint>
#include <string>

#include "core/ambiente.h"

namespace zv {

// Most characters written to each column.
constexpr size_t kTamJid = 100;
constexpr size_t kTamTelefone = 20;
constexpr size_t kTamNome = 100;
constexpr size_t kTamTextoMensagem = 4000;
constexpr size_t kTamMsgId = 100;

// A conversation stays open while it is not closed ("F") and was saved less than this ago.
constexpr int kHorasConversaAberta = 3;

// The open conversation of the chat, created (situation "R", history "[]") when there is none.
// Database errors are raised.
TConversa AbrirConversa(TAmbiente& ctx, const std::string& remoteJid, const std::string& telefone,
                        const std::string& nome);

// Writes situation, pause (NULL when 0), history and now as ULTIMA_MSG. FkCliente is not written.
void SalvarConversa(TAmbiente& ctx, const TConversa& c);

// Inserts one message row and returns its CODIGO. Databases without MSG_ID still get the row.
int64_t GravarMensagem(TAmbiente& ctx, int64_t conversa, const std::string& origem, const std::string& msgId,
                       const std::string& texto);
// The same insert inside the caller's transaction, committed with whatever else it holds.
int64_t GravarMensagem(TAmbiente& ctx, Transacao& tr, int64_t conversa, const std::string& origem,
                       const std::string& msgId, const std::string& texto);

// True when a message row with this gateway id exists; false for an empty id and on any error.
bool MensagemJaGravada(TAmbiente& ctx, const std::string& msgId);

}  // namespace zv
