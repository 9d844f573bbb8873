#pragma once
// Plain types that the queue, the conversation store, the turn and the tools all speak.
#include <cstdint>
#include <string>
#include <vector>

#include "common/datahora.h"

namespace zv {

// A conversation row held in memory.
struct TConversa {
    int64_t Codigo = 0;
    std::string Situacao;
    TDateTime PausadoAte = 0;
    std::string Historico;
    int64_t FkCliente = 0;
};

// The pending inbound batch of one contact.
struct TPendente {
    std::string RemoteJid, Telefone, Nome;
    std::vector<std::string> Partes;  // one text per message, in arrival order
    std::vector<std::string> MsgIds;  // gateway id of each message, same order
    // What the model reads of each part, same order: the customer's own words with their
    // square brackets neutralised. When empty, the model reads Partes as they are.
    std::vector<std::string> ParaIA;
    TDateTime Ultima = 0;
    TDateTime Primeira = 0;           // when the batch was started
    int64_t PrimeiroId = 0;
    std::string Localizacao;
};

// The three report channels towards the window. Implementations are called from the main
// loop and from every turn worker at once.
class IRelatorio {
public:
    virtual ~IRelatorio() = default;
    virtual void Log(const std::string& s) = 0;
    virtual void Status(const std::string& texto, bool ok) = 0;
    virtual void Aviso(const std::string& titulo, const std::string& texto) = 0;
};

}  // namespace zv
