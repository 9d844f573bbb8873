#include "assistant/entregador.h"

#include <gtest/gtest.h>

#include "common/texto.h"
#include "tests/support/contexto_teste.h"

using namespace zv;

TEST(LerComandoEntregador, AsDuasFormasEOsDetalhes) {
    struct Caso {
        const char* texto;
        bool valido;
        const char* comando;
        int64_t numero;
        const char* detalhe;
    } casos[] = {
        {"entregue", true, "ENTREGUE", 0, ""},
        {"ENTREGUEI 123", true, "ENTREGUE", 123, ""},
        {"Entregue nº 77", true, "ENTREGUE", 77, ""},
        {"123 entregue", true, "ENTREGUE", 123, ""},
        {"Nº 123 ENTREGUE", true, "ENTREGUE", 123, ""},
        {"Problema: cliente não atende", true, "PROBLEMA", 0, "cliente não atende"},
        {"problema 45 - portão fechado", true, "PROBLEMA", 45, "portão fechado"},
        {"45 problema endereço errado", true, "PROBLEMA", 45, "endereço errado"},
        {"PROBLEMA", true, "PROBLEMA", 0, "sem detalhes"},
        {"bom dia", false, "", 0, ""},
        {"entregues todos", false, "", 0, ""},  // \b: another word
        {"", false, "", 0, ""},
    };
    for (const auto& c : casos) {
        TComandoEntregador r = LerComandoEntregador(c.texto);
        EXPECT_EQ(r.valido, c.valido) << c.texto;
        EXPECT_EQ(r.comando, c.comando) << c.texto;
        EXPECT_EQ(r.numero, c.numero) << c.texto;
        EXPECT_EQ(r.detalhe, c.detalhe) << c.texto;
    }
}

// Long runs of blanks before a line break once made the patterns try every way of sharing the
// blanks among their parts: the courier's batch was lost to the error, or the turn took seconds.
TEST(LerComandoEntregador, BrancosLongosNemDerrubamNemMudamALeitura) {
    const std::string brancos(3980, ' ');
    struct Caso {
        std::string texto;
        bool valido;
        const char* comando;
        int64_t numero;
        std::string detalhe;
    } casos[] = {
        {"ENTREGUE" + std::string(128, ' ') + "\r\nobrigado\r\nboa noite", false, "", 0, ""},
        {"ENTREGUE" + std::string(128, ' ') + "\r\n123", true, "ENTREGUE", 123, ""},
        {"N" + brancos + "119 PROBLÉMA", true, "PROBLEMA", 119, "N" + brancos + "119 PROBLÉMA"},
        {"N" + brancos + "119 problema portão", true, "PROBLEMA", 119, "portão"},
        {"problema" + brancos + "\nportão\nfechado", false, "", 0, ""},  // the free text is one line
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto.substr(0, 12));
        TComandoEntregador r = LerComandoEntregador(c.texto);
        EXPECT_EQ(r.valido, c.valido);
        EXPECT_EQ(r.comando, c.comando);
        EXPECT_EQ(r.numero, c.numero);
        EXPECT_EQ(r.detalhe, c.detalhe);
    }
}

namespace {

class Entregador : public ::testing::Test {
protected:
    Entregador() {
        con().Executar("UPDATE ENTREGADOR SET WHATSAPP = '5519998765432', NOME = ' Carlos ' WHERE CODIGO = 1");
    }
    Conexao& con() { return t.db.Con(); }
    void Pedido(int cod, int status, const std::string& obs = "", int entregador = 1) {
        con().Executar(
            "INSERT INTO DELIVERY (COD_DELIVERY, COD_ENTREGADOR, STATUS_ENTREGA, OBSERVACAO) VALUES (:C, :E, :S, :O)",
            {{"C", cod}, {"E", entregador}, {"S", status}, {"O", obs}});
    }
    void Comando(const std::string& texto) {
        ComandoEntregador(t.ctx, 1, 1, texto, "5519998765432", "Carlos",
                          [this](const std::string& s) { respostas.push_back(s); });
    }
    int Envios() { return con().Escalar("SELECT COUNT(*) FROM ATENDE_ENVIO").ComoInteiro(); }
    zvt::ContextoTeste t;
    std::vector<std::string> respostas;
};

}  // namespace

TEST_F(Entregador, ReconhecidoPeloNumeroInteiro) {
    EXPECT_EQ(EntregadorPorTelefone(t.ctx, "+55 (19) 99876-5432").nome, "Carlos");
    EXPECT_EQ(EntregadorPorTelefone(t.ctx, "5519998765432").codigo, 1);
    EXPECT_EQ(EntregadorPorTelefone(t.ctx, "8765432").nome, "");  // 7 digits
    EXPECT_EQ(EntregadorPorTelefone(t.ctx, "5519911112222").nome, "");
    // Same last 8 digits in another area code: a customer, not the courier.
    EXPECT_EQ(EntregadorPorTelefone(t.ctx, "5521998765432").nome, "");
    EXPECT_EQ(EntregadorPorTelefone(t.ctx, "551998765432").nome, "Carlos");  // without the mobile 9
    con().Executar("INSERT INTO ENTREGADOR (CODIGO, NOME, WHATSAPP) VALUES (2, 'Bia', '5521998765432')");
    EXPECT_EQ(EntregadorPorTelefone(t.ctx, "5521998765432").nome, "Bia");
    EXPECT_EQ(EntregadorPorTelefone(t.ctx, "5519998765432").nome, "Carlos");
    con().Executar("DELETE FROM ENTREGADOR WHERE CODIGO = 2");
    con().Executar("UPDATE ENTREGADOR SET WHATSAPP = '19 9987-65432'");  // punctuation in the last 8
    EXPECT_EQ(EntregadorPorTelefone(t.ctx, "5519998765432").nome, "");
}

TEST_F(Entregador, EntregueComUmPedidoEmRotaAgradeceOCliente) {
    Pedido(500, 1, "Cliente: ANA Fone: 5519991110000 Pagamento: PIX");
    Pedido(501, 0);  // not out for delivery
    Comando("entregue");
    ASSERT_EQ(respostas, std::vector<std::string>{"✅ Pedido 500 marcado como entregue. Obrigado!"});
    Resultado r = con().Abrir("SELECT ENTREGUE_EM, STATUS_ENTREGA FROM DELIVERY WHERE COD_DELIVERY = 500");
    EXPECT_DOUBLE_EQ(r.Campo("ENTREGUE_EM").ComoDataHora(), t.relogio.agora);
    EXPECT_EQ(r.Campo("STATUS_ENTREGA").ComoInteiro(), 1);  // the store concludes it
    Resultado e = con().Abrir("SELECT TELEFONE, TEXTO, FK_DELIVERY FROM ATENDE_ENVIO");
    ASSERT_FALSE(e.Vazio());
    EXPECT_EQ(e.Campo("TELEFONE").ComoTexto(), "5519991110000");
    EXPECT_EQ(e.Campo("TEXTO").ComoTexto(),
              "Seu pedido nº 500 foi entregue. Obrigado pela preferência! Precisando, é só chamar por aqui.");
    EXPECT_EQ(t.rel.Avisos().back(), std::make_pair(std::string("Entrega confirmada"),
                                                    std::string("Carlos entregou o pedido 500. Confira no Gerenciar Deliveries.")));
    EXPECT_TRUE(t.rel.TemLog("   ENTREGADOR Carlos confirmou a entrega do pedido 500"));
    // delivered: no longer in route
    respostas.clear();
    Comando("entregue");
    EXPECT_EQ(respostas, std::vector<std::string>{"Não encontrei pedido em rota com você. Confira o número com a loja."});
}

TEST_F(Entregador, TelefoneDaConversaTemPreferenciaESemTelefoneNaoHaAgradecimento) {
    Pedido(600, 1, "Cliente: JOSE Fone: 5519000000000");
    con().Executar("INSERT INTO ATENDE_CONVERSA (CODIGO, REMOTE_JID, TELEFONE, FK_DELIVERY) VALUES (9, 'x', ' 5519977776666 ', 600)");
    Pedido(601, 1, "Cliente: SEM FONE");
    Comando("ENTREGUEI 600");
    EXPECT_EQ(con().Escalar("SELECT TELEFONE FROM ATENDE_ENVIO").ComoTexto(), "5519977776666");
    Comando("601 entregue");
    EXPECT_EQ(Envios(), 1);
    EXPECT_EQ(respostas.back(), "✅ Pedido 601 marcado como entregue. Obrigado!");
}

TEST_F(Entregador, ProblemaAnotaOcorrenciaComHoraENome) {
    Pedido(700, 1);
    Comando("Problema: cliente não atende");
    EXPECT_EQ(con().Escalar("SELECT OCORRENCIA FROM DELIVERY WHERE COD_DELIVERY = 700").ComoTexto(),
              "10:00 Carlos: cliente não atende");
    EXPECT_EQ(respostas.back(), "⚠ Problema no pedido 700 anotado. A loja vai entrar em contato com o cliente.");
    EXPECT_EQ(t.rel.Avisos().back().second, "Pedido 700 - Carlos: cliente não atende");
    Comando("PROBLEMA");
    EXPECT_EQ(con().Escalar("SELECT OCORRENCIA FROM DELIVERY WHERE COD_DELIVERY = 700").ComoTexto(),
              "10:00 Carlos: sem detalhes");
    // ENTREGUE clears the problem
    Comando("entregue 700");
    EXPECT_TRUE(con().Escalar("SELECT OCORRENCIA FROM DELIVERY WHERE COD_DELIVERY = 700").EhNulo());
}

TEST_F(Entregador, DoisPedidosOuNumeroErradoNaoMudamNada) {
    Pedido(801, 1);
    Pedido(802, 1);
    Pedido(803, 1, "", 2);  // another courier's
    Comando("ENTREGUE");
    Comando("entregue 803");
    Comando("bom dia");
    std::vector<std::string> esperado = {
        "Você tem mais de um pedido em rota (801, 802). Responda com o número, ex.: *ENTREGUE 801*",
        "O pedido 803 não está em rota com você. Seus pedidos em rota: 801, 802.",
    };
    EXPECT_EQ(respostas, esperado);
    EXPECT_TRUE(t.rel.TemLog("   (entregador Carlos - mensagem só registrada)"));
    EXPECT_EQ(con().Escalar("SELECT COUNT(*) FROM DELIVERY WHERE ENTREGUE_EM IS NOT NULL AND COD_DELIVERY BETWEEN 801 AND 803").ComoInteiro(), 0);
    respostas.clear();
    con().Executar("DELETE FROM DELIVERY WHERE COD_ENTREGADOR = 1");
    Comando("entregue 12");
    EXPECT_EQ(respostas, std::vector<std::string>{"Não encontrei pedido em rota com você com o número 12. Confira o número com a loja."});
}

TEST_F(Entregador, BancoSemEntregueEm) {
    Pedido(900, 1);
    con().Executar("ALTER TABLE DELIVERY DROP ENTREGUE_EM");
    Comando("entregue");
    EXPECT_TRUE(respostas.empty());
    EXPECT_TRUE(t.rel.TemLog("   (entregador Carlos: banco sem ENTREGUE_EM - atualize a Dozazodire)"));
}
