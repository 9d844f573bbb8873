#pragma once
// The order tools: registrar_pedido writes a WhatsApp order into the ERP's delivery tables;
// consultar_pedidos, alterar_pedido, cancelar_pedido and transferir_atendente follow it up.
// Refusals come back as result texts for the model; database errors are exceptions.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "assistant/pedidos_regras.h"
#include "common/json.h"
#include "core/ambiente.h"
#include "core/turno.h"

namespace zv {

// Checks every element of the "itens" array against PRODUTO: one TItemPedido per element,
// in order, and the problem lines (empty when all is well).
std::vector<TItemPedido> ConferirItens(TAmbiente& ctx, const Json& itens, std::string& problemas);

// `erro` is true for every refusal and false only when the order was registered.
std::string RegistrarPedido(TAmbiente& ctx, TTurno& turno, const Json& entrada, bool& erro);
std::string ConsultarPedidos(TAmbiente& ctx, const TTurno& turno);
// `erro` is true except on success.
std::string AlterarPedido(TAmbiente& ctx, TTurno& turno, const Json& entrada, bool& erro);
std::string CancelarPedido(TAmbiente& ctx, const TTurno& turno, const Json& entrada);
std::string TransferirAtendente(TAmbiente& ctx, TTurno& turno, const Json& entrada);

// The order has a live card-link row (false when the database has no ATENDE_CARTAO).
bool PedidoTemCartao(TAmbiente& ctx, int64_t numero);
// The order has a bank test Pix row in any state (false when the store has no PIX_BANCO).
bool PedidoTemPixBanco(TAmbiente& ctx, int64_t numero);

// Runs between alterar_pedido's or cancelar_pedido's read of the order and the transaction
// that writes it; tests use it to play the back office. Empty function: none.
void DefinirGanchoAntesDeGravar(std::function<void(int64_t numero)> gancho);

}  // namespace zv
