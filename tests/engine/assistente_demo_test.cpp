// The demo's stand-in for the model, answering a customer through the real turn and the real
// store tools over the sample store: what it understands and what it says when it does not.
#include "tests/support/assistente_demo.h"

#include <gtest/gtest.h>

#include "assistant/pedidos_regras.h"
#include "common/ini.h"
#include "common/texto.h"
#include "engine/config.h"
#include "engine/turno.h"
#include "tests/support/contexto_teste.h"
#include "tests/support/simulador.h"

using namespace zv;
using namespace zv::teste;

namespace {

const std::string kFone = "5519993330001";

class AssistenteDemoTurno : public ::testing::Test {
protected:
    AssistenteDemoTurno() {
        t.relogio.agora = CodificarDataHora(2026, 12, 16, 20, 0, 0);
        t.EscreverIni(sim.TextoIni());
        t.ctx.Ajustar().FEnderecos.evolutionUrl = sim.UrlGateway();
        t.ctx.Ajustar().FEnderecos.evolutionApiKey = "chave-simulador";
        CarregarConfig(t.ctx);
        EXPECT_TRUE(t.ctx.FConfigOk) << t.rel.UltimoStatus().first;
        t.ctx.CriarClientesHttp();
    }
    ~AssistenteDemoTurno() override {
        t.ctx.FHttp.reset();
        t.ctx.FHttpRapido.reset();
    }
    // The customer writes one message; the store's first answer to it.
    std::string Cliente(const std::string& texto) {
        size_t antes = sim.RespostasPara(kFone).size();
        TPendente p;
        p.RemoteJid = kFone + "@s.whatsapp.net";
        p.Telefone = kFone;
        p.Nome = "Joana";
        p.MsgIds = {"DEMO" + std::to_string(++ids)};
        p.Partes = {texto};
        AtenderConversa(t.ctx, p);
        t.relogio.Avancar(60);
        auto r = sim.RespostasPara(kFone);
        return r.size() > antes ? r[antes] : "(sem resposta)";
    }
    // The tools the model called while answering the last message, with their inputs.
    std::vector<std::pair<std::string, Json>> Ferramentas(size_t desdePedido) {
        std::vector<std::pair<std::string, Json>> v;
        auto pedidos = sim.IA().Pedidos();
        if (pedidos.empty()) return v;
        const Json& m = pedidos.back()["messages"];
        for (size_t i = desdePedido; i < m.size(); ++i)
            if (m[i]["role"] == "assistant")
                for (const Json& b : m[i]["content"])
                    if (b.value("type", "") == "tool_use") v.emplace_back(b["name"], b["input"]);
        return v;
    }
    size_t TurnosNoHistorico() {
        auto pedidos = sim.IA().Pedidos();
        return pedidos.empty() ? 0 : pedidos.back()["messages"].size();
    }
    int Pedidos() { return t.db.Con().Escalar("SELECT COUNT(*) FROM DELIVERY").ComoInteiro(); }

    zvt::ContextoTeste t;
    Simulador sim;  // with no model given, the stand-in answers
    int ids = 0;
};

// "2) DESCRICAO - R$ 5,90" gives "DESCRICAO".
std::string Opcao(const std::string& lista, int n) {
    for (const auto& l : Dividir(lista, '\n'))
        if (ComecaCom(l, std::to_string(n) + ") ")) return l.substr(3, l.rfind(" - R$") - 3);
    return "";
}

}  // namespace

TEST_F(AssistenteDemoTurno, ProcuraEscolhePelaPosicaoEntregaConsultaECancela) {
    // product words picked out of a greeting
    std::string r = Cliente("Oi, boa noite! Vocês têm paracetamol?");
    auto f = Ferramentas(0);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].first, "buscar_produtos");
    EXPECT_EQ(f[0].second["texto"], "paracetamol");
    EXPECT_TRUE(ComecaCom(r, "Encontrei estas opções:\n1) PARACETAMOL")) << r;
    const std::string segundo = Opcao(r, 2);
    ASSERT_NE(segundo.find("PARACETAMOL"), std::string::npos) << r;
    const int64_t codigoSegundo =
        t.db.Con().Escalar("SELECT CODIGO FROM PRODUTO WHERE DESCRICAO = :D", {{"D", segundo}}).ComoInt64();

    // chosen by position, for delivery to the neighbourhood given; what is missing is asked for
    size_t turnos = TurnosNoHistorico();
    r = Cliente("Quero 2 do segundo, para entregar na Rua Maria Monteiro, 120, bairro Cambuí");
    EXPECT_TRUE(Ferramentas(turnos).empty());
    EXPECT_EQ(r, "Anotei: 2 x " + segundo +
                     ", para entregar no bairro Cambuí. Para registrar o pedido, me diga seu nome e como vai pagar "
                     "(Pix, cartão ou dinheiro).");
    EXPECT_EQ(Pedidos(), 3);

    turnos = TurnosNoHistorico();
    r = Cliente("Meu nome é Joana Lima, pago no Pix");
    f = Ferramentas(turnos);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].first, "registrar_pedido");
    EXPECT_TRUE(ComecaCom(r, "Pedido nº 1204 registrado! 2 x " + segundo)) << r;
    EXPECT_NE(r.find("Entrega em Rua Maria Monteiro, 120 - Cambuí, taxa de entrega: R$ 6,00."), std::string::npos) << r;
    EXPECT_NE(r.find("o pedido sai para entrega"), std::string::npos) << r;
    Resultado d = t.db.Con().Abrir("SELECT * FROM DELIVERY WHERE COD_DELIVERY = 1204");
    ASSERT_FALSE(d.Vazio());
    EXPECT_EQ(d.Campo("STATUS_ENTREGA").ComoInteiro(), 4);
    EXPECT_NE(Maiusculas(d.Campo("ENDERECO_ENTREGA").ComoTexto()).find("CAMBU"), std::string::npos);
    EXPECT_EQ(d.Campo("TAXA_ENTREGA").ComoTexto(), "6.00");
    Resultado i = t.db.Con().Abrir("SELECT ID_PRODUTO, QTD FROM DELIVERY_ITENS WHERE COD_DELIVERY = 1204");
    ASSERT_EQ(i.Quantidade(), 1u);
    EXPECT_EQ(i.Campo("ID_PRODUTO").ComoInt64(), codigoSegundo);
    EXPECT_EQ(i.Campo("QTD").ComoInteiro(), 2);

    // status through consultar_pedidos: no search, no new order
    turnos = TurnosNoHistorico();
    r = Cliente("Como está meu pedido 1204?");
    f = Ferramentas(turnos);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].first, "consultar_pedidos");
    EXPECT_TRUE(ComecaCom(r, "Pedido 1204 (feito em 16/12 20:02): ")) << r;
    r = Cliente("Como está meu pedido 1201?");  // someone else's
    EXPECT_EQ(r, "Não encontrei o pedido 1201 entre os seus pedidos dos últimos 3 dias.");

    // cancel through cancelar_pedido, again without registering anything
    turnos = TurnosNoHistorico();
    r = Cliente("Quero cancelar o pedido 1204");
    f = Ferramentas(turnos);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].first, "cancelar_pedido");
    EXPECT_EQ(f[0].second["numero_pedido"], 1204);
    EXPECT_EQ(r, "Pronto, o pedido 1204 foi cancelado.");
    EXPECT_EQ(t.db.Con().Escalar("SELECT STATUS_ENTREGA FROM DELIVERY WHERE COD_DELIVERY = 1204").ComoInteiro(), 3);
    r = Cliente("Quero cancelar o pedido 1204");
    EXPECT_EQ(r, "Esse pedido já estava cancelado.");
    EXPECT_EQ(Pedidos(), 4);

    // said plainly when it did not understand
    turnos = TurnosNoHistorico();
    r = Cliente("Pode ser então?");
    EXPECT_TRUE(Ferramentas(turnos).empty());
    EXPECT_TRUE(ComecaCom(r, "Desculpe, não entendi.")) << r;
    EXPECT_EQ(Pedidos(), 4);
}

TEST_F(AssistenteDemoTurno, RetiradaComPixNumaMensagemSoEPessoaDaLoja) {
    std::string r = Cliente("Olá! Vocês têm dipirona?");
    const std::string primeiro = Opcao(r, 1);
    ASSERT_NE(primeiro.find("DIPIRONA"), std::string::npos) << r;
    r = Cliente("Quero 2 da primeira opção. Meu nome é Maria Souza, vou retirar na loja e pago no Pix.");
    EXPECT_TRUE(ComecaCom(r, "Pedido nº 1204 registrado! 2 x " + primeiro)) << r;
    EXPECT_NE(r.find("pode vir retirar"), std::string::npos) << r;
    EXPECT_NE(r.find("código Pix copia e cola na próxima mensagem"), std::string::npos) << r;
    auto enviadas = sim.RespostasPara(kFone);
    EXPECT_TRUE(ComecaCom(enviadas.back(), "000201")) << enviadas.back();  // the Pix code follows
    EXPECT_EQ(t.db.Con().Escalar("SELECT ENDERECO_ENTREGA FROM DELIVERY WHERE COD_DELIVERY = 1204").ComoTexto(),
              "RETIRADA NA LOJA");

    // a choice out of the list shown is asked again, not guessed
    Cliente("Tem paracetamol?");
    r = Cliente("Quero o quinto");
    EXPECT_TRUE(ComecaCom(r, "Qual das opções você quer? Responda com o número dela (de 1 a ")) << r;

    r = Cliente("Quero falar com uma pessoa");
    EXPECT_EQ(r, "Certo, já chamei uma pessoa da loja para falar com você. É só aguardar um pouco.");
    bool avisou = false;
    for (const auto& [titulo, texto] : t.rel.Avisos()) avisou |= titulo == "Atendimento WhatsApp: cliente esperando";
    EXPECT_TRUE(avisou);
}

TEST(SimuladorIni, AcertaAsChavesNumZelvoraIniQueJaExiste) {
    std::string pasta = zvt::PastaTemporaria("sim") + "/";
    zvt::EscreverArquivo(pasta + "Zelvora.ini",
                         "[Fila]\r\nUltimoId=42\r\n[Servidor]\r\nURL=https://antigo.example/relay/\r\n"
                         "[Atendimento]\r\nLembreteMin=30\r\n");
    Simulador sim;
    sim.EscreverIni(pasta + "Zelvora.ini");
    std::string texto = zvt::LerArquivo(pasta + "Zelvora.ini");
    size_t primeira = texto.find("[Servidor]");
    EXPECT_EQ(texto.find("[Servidor]", primeira + 1), std::string::npos) << texto;
    ArquivoIni ini(pasta + "Zelvora.ini");
    EXPECT_EQ(ini.LerTexto("Servidor", "URL"), sim.UrlRelay());
    EXPECT_EQ(ini.LerTexto("Evolution", "URL"), sim.UrlGateway());
    EXPECT_EQ(ini.LerTexto("Evolution", "ApiKey"), "chave-simulador");
    EXPECT_EQ(ini.LerTexto("Fila", "UltimoId"), "42");
    EXPECT_EQ(ini.LerInteiro("Atendimento", "LembreteMin", 0), 30);
    zvt::ApagarPasta(pasta);
}

// What the stand-in promises about the Pix follows when the order tool says it goes out: a
// bank test charge is sent right away, so it must not say the store sends it after confirming.
TEST(AssistenteDemoPix, FraseSegueOQueAFerramentaDiz) {
    struct Caso {
        TPagamento pagamento;
        std::string forma, frase;
    } casos[] = {
        {TPagamento::PixCopiaECola, "PIX", "Vou te mandar o código Pix copia e cola na próxima mensagem"},
        {TPagamento::PixBanco, "PIX", "Vou te mandar a cobrança Pix de teste em seguida"},
        {TPagamento::Comum, "PIX", "A loja te manda o Pix depois de confirmar o pedido"},
        {TPagamento::Comum, "DINHEIRO", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.forma + " " + std::to_string(static_cast<int>(c.pagamento)));
        TPedidoRegistrado p;
        p.Numero = 1204;
        p.Forma = c.forma;
        p.Pagamento = c.pagamento;
        const std::string frase = FrasePixDoPedido(Json::parse(ResultadoRegistro(p)));
        if (c.frase.empty()) EXPECT_EQ(frase, "");
        else EXPECT_TRUE(ComecaCom(frase, c.frase)) << frase;
    }
}
