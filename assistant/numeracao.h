#pragma once
// What the ERP keeps for a new order: codes from its NUMERADOR counters, the customer of the
// current turn in PESSOA and the placeholder courier "A DEFINIR".
#include <cstdint>
#include <string>

#include "common/banco.h"
#include "core/ambiente.h"
#include "core/turno.h"

namespace zv {

// The next code of `tabela`, taken inside the caller's transaction: the NUMERADOR row is
// locked until that transaction ends, and the number is never at or below the table's
// current maximum of `chave`. Both names go into the SQL text, so they must be plain
// identifiers (std::invalid_argument otherwise).
int64_t ProximoNumero(Transacao& tr, const std::string& tabela, const std::string& chave);

// The same in a transaction of its own, committed before it returns. A lost race with
// another writer of NUMERADOR (lock conflict, two first rows at once) is retried.
int64_t ProximoNumero(Conexao& con, const std::string& tabela, const std::string& chave);

// PESSOA.CODIGO of the customer of the current turn (`telefone`), matched by the
// whole phone number among active customers (MesmoTelefone); a new customer is registered when none matches.
int64_t ObterCliente(TAmbiente& ctx, const std::string& telefone, const std::string& nome, const std::string& endereco,
                     const std::string& bairro);

// ENTREGADOR.CODIGO of the placeholder courier, created when missing.
int64_t EntregadorADefinir(TAmbiente& ctx);

}  // namespace zv
