#pragma once
// Which optional columns and tables a store database has. Stores run different versions of the
// ERP, so some columns the engine uses may be missing; the engine asks the system tables once
// per connection and picks each statement from the answer. A failing statement is then a real
// fault (a lost connection, a lock conflict) and is raised, never retried in an older form.
#include <set>
#include <string>

#include "common/banco.h"

namespace zv {

struct TEsquemaLoja {
    bool MensagemMsgId = false;        // ATENDE_MENSAGEM.MSG_ID: the duplicate key of a message
    bool PedidoNome = false;           // DELIVERY.NOME_PEDIDO
    bool PedidoLocalizacao = false;    // DELIVERY.LOCALIZACAO
    bool ConversaLocalizacao = false;  // ATENDE_CONVERSA.LOCALIZACAO
    bool ConversaPedidoMsgId = false;  // ATENDE_CONVERSA.PEDIDO_MSG_ID: the batch that registered FK_DELIVERY
    bool EntregaRegras = false;        // EMPRESA.ENTREGA_GRATIS, ENTREGA_GRATIS_ACIMA, ENTREGA_SO_BAIRROS
    bool TaxaPorBairro = false;        // table TAXA_ENTREGA_BAIRRO (BAIRRO, TAXA)
    bool PixEmpresa = false;           // EMPRESA.API_PIX_BANCO

    // Any column of the tables the engine writes or reads settings from, "TABELA.COLUNA".
    bool Tem(const std::string& tabela, const std::string& coluna) const;
    std::set<std::string> colunas;
};

// Asks the system tables of this connection's database.
TEsquemaLoja SondarEsquema(Conexao& con);
// The answer for this connection: asked on first use, then kept with the connection. An error
// of the probe itself (no connection) is raised.
const TEsquemaLoja& EsquemaLoja(Conexao& con);

}  // namespace zv
