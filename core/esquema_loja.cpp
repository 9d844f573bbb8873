#include "core/esquema_loja.h"

#include <memory>

#include "common/texto.h"

namespace zv {

bool TEsquemaLoja::Tem(const std::string& tabela, const std::string& coluna) const {
    return colunas.count(tabela + "." + coluna) > 0;
}

TEsquemaLoja SondarEsquema(Conexao& con) {
    TEsquemaLoja e;
    Resultado r = con.Abrir(
        "SELECT RDB$RELATION_NAME AS TABELA, RDB$FIELD_NAME AS COLUNA FROM RDB$RELATION_FIELDS "
        "WHERE RDB$RELATION_NAME IN ('ATENDE_MENSAGEM', 'ATENDE_CONVERSA', 'DELIVERY', 'EMPRESA', "
        "'TAXA_ENTREGA_BAIRRO')");
    for (; !r.Fim(); r.Proximo())
        e.colunas.insert(Aparar(r.Campo("TABELA").ComoTexto()) + "." + Aparar(r.Campo("COLUNA").ComoTexto()));
    e.MensagemMsgId = e.Tem("ATENDE_MENSAGEM", "MSG_ID");
    e.PedidoNome = e.Tem("DELIVERY", "NOME_PEDIDO");
    e.PedidoLocalizacao = e.Tem("DELIVERY", "LOCALIZACAO");
    e.ConversaLocalizacao = e.Tem("ATENDE_CONVERSA", "LOCALIZACAO");
    e.ConversaPedidoMsgId = e.Tem("ATENDE_CONVERSA", "PEDIDO_MSG_ID");
    e.EntregaRegras = e.Tem("EMPRESA", "ENTREGA_GRATIS") && e.Tem("EMPRESA", "ENTREGA_GRATIS_ACIMA") &&
                      e.Tem("EMPRESA", "ENTREGA_SO_BAIRROS");
    e.TaxaPorBairro = e.Tem("TAXA_ENTREGA_BAIRRO", "BAIRRO") && e.Tem("TAXA_ENTREGA_BAIRRO", "TAXA");
    e.PixEmpresa = e.Tem("EMPRESA", "API_PIX_BANCO");
    return e;
}

const TEsquemaLoja& EsquemaLoja(Conexao& con) {
    std::shared_ptr<const void>& m = con.Memoria();
    if (!m) m = std::make_shared<const TEsquemaLoja>(SondarEsquema(con));
    return *static_cast<const TEsquemaLoja*>(m.get());
}

}  // namespace zv
