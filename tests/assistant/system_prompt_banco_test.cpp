// The prompt over the sample store's real rows, with the rules and Pix key its loaders read.
#include <gtest/gtest.h>

#include "assistant/system_prompt.h"
#include "assistant/taxa_entrega.h"
#include "common/banco.h"
#include "common/texto.h"
#include "payments/pix_copia_e_cola.h"
#include "tests/support/banco_teste.h"

namespace zv {
namespace {

TEST(SystemPromptBanco, DadosDaLojaDeExemplo) {
    zvt::BancoTeste banco;
    Conexao& con = banco.Con();
    Resultado empresa = con.Abrir(
        "SELECT FIRST 1 CODIGO, CNPJ, FANTASIA, RAZAO, ENDERECO, NUMERO, BAIRRO, CIDADE, UF, FONE, ID_CIDADE, "
        "TAXA_ENTREGA_PADRAO, ZOZOZOVODIZ_TOKEN FROM EMPRESA ORDER BY CODIGO");
    Resultado config = con.Abrir("SELECT * FROM ATENDE_CONFIG WHERE CODIGO = 1");
    ASSERT_FALSE(empresa.Vazio());
    ASSERT_FALSE(config.Vazio());

    const int codigo = empresa.Campo("CODIGO").ComoInteiro();
    TEntradaPrompt e;
    e.Regras = CarregarRegrasEntrega(con, codigo);
    const TConfigPix pix = LerConfigPix(con, codigo);
    e.ChavePix = pix.Estatico ? pix.Chave : "";
    EXPECT_EQ(e.ChavePix, "34672189000180");

    const std::string p = MontarSystemPrompt(&empresa.Linha(), &config.Linha(),
                                             Aparar(config.Campo("FORMAS_PAGAMENTO").ComoTexto()), e);
    const size_t dados = p.find("Dados da loja:\r\n");
    ASSERT_NE(dados, std::string::npos);
    EXPECT_EQ(p.substr(dados),
              "Dados da loja:\r\n"
              "Nome: Drogaria São Benedito\r\n"
              "Endereço: Rua Barão de Jaguara, 1021 - Centro - Campinas/SP\r\n"
              "Telefone: (19) 3231-4455\r\n"
              "Horário de atendimento: Segunda a sexta das 7h às 22h; sábado das 8h às 20h; domingo e feriados das "
              "8h às 14h\r\n"
              "Entrega: Sim. Taxa de entrega por bairro: Barão Geraldo R$ 15,00; Cambuí R$ 6,00; Centro R$ 5,00; "
              "Jardim Chapadão R$ 7,50; Taquaral R$ 8,00; Vila Nova grátis. Outros bairros: R$ 7,00. Entrega grátis "
              "em pedidos a partir de R$ 150,00 em produtos. Pergunte o bairro do cliente antes de informar a taxa. "
              "Observação da loja sobre a área de entrega: Entregamos em Campinas; Barão Geraldo e Sousas sob "
              "consulta.. O cliente também pode retirar na loja, sem taxa. O valor final da taxa é o que a "
              "ferramenta registrar_pedido devolver.\r\n"
              "Formas de pagamento: Dinheiro, Pix, cartão de débito ou crédito (maquininha na entrega)\r\n"
              "Cartao na entrega ou na retirada: o cliente paga na maquininha.\r\n"
              "PIX: se o cliente escolher PIX, ao registrar o pedido o sistema envia sozinho o código PIX \"copia e "
              "cola\" com o valor exato, numa mensagem separada logo depois da sua. Avise o cliente para copiar o "
              "código, pagar no aplicativo do banco e mandar o comprovante. Nunca escreva você mesmo uma chave ou "
              "código PIX.\r\n"
              "Mensagem de boas-vindas (use como base na primeira resposta de uma conversa): Olá! Aqui é a Drogaria "
              "São Benedito. Em que posso ajudar?\r\n"
              "Observações da loja: Medicamentos controlados e antibióticos só com a receita original, na loja.\r\n");
}

}  // namespace
}  // namespace zv
