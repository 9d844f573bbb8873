#pragma once
// Courier commands: couriers write "ENTREGUE" or "PROBLEMA" (with or without the order number)
// to the store's WhatsApp; the engine confirms deliveries and records problems instead of
// answering with the model.
#include <cstdint>
#include <functional>
#include <string>

#include "common/regex.h"
#include "core/ambiente.h"
#include "core/turno.h"

namespace zv {

// What a courier's message asks for (pure reading of the text).
struct TComandoEntregador {
    bool valido = false;
    std::string comando;  // "ENTREGUE" or "PROBLEMA"
    int64_t numero = 0;   // 0 when the message names no order
    std::string detalhe;  // PROBLEMA only: the courier's words, "sem detalhes" when none
};
TComandoEntregador LerComandoEntregador(const std::string& texto);
// The command with the word first, with the number first, and the command part cut from a
// problem's text to leave its detail.
extern const Padrao kPadraoComandoPalavraPrimeiro;
extern const Padrao kPadraoComandoNumeroPrimeiro;
extern const Padrao kPadraoCabecaProblema;

struct TEntregador {
    int codigo = 0;
    std::string nome;  // empty: the phone is no courier's
};
// Compared by MesmoTelefone (the whole number where both carry an area code); any database
// error means no courier.
TEntregador EntregadorPorTelefone(TAmbiente& ctx, const std::string& telefone);

// responder sends a reply to the courier (and records it when the gateway accepted it).
void ComandoEntregador(TAmbiente& ctx, int64_t conversa, int entregador, const std::string& texto,
                       const std::string& destino, const std::string& nome,
                       const std::function<void(const std::string&)>& responder);

}  // namespace zv
