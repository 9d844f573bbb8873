#include "engine/acompanhar_pagamentos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "common/texto.h"
#include "engine/config.h"
#include "tests/support/contexto_teste.h"
#include "tests/support/fake_pagamentos.h"
#include "tests/support/simulador.h"

using namespace zv;
using namespace zv::teste;

namespace {

const std::string kFone = "5519991113333";
const std::string kJid = kFone + "@s.whatsapp.net";
const int64_t kPedido = 9001;
const std::string kTx = "7978C0C97EA847E78E8849634473C1F1";
const std::string kRef = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

const std::string kPixId = "Client_Id_homolog_pix_51c0";
const std::string kPixSegredo = "Client_Secret_homolog_pix_0b9e";
const std::string kSenhaCert = "s3nh@ do certificado";
const std::string kChave = "pix@saobenedito.com.br";
const std::string kCartaoId = "Client_Id_cartao_8d21";
const std::string kCartaoSegredo = "Client_Secret_cartao_4f60";
const std::string kTokenPagBank = "token-pagbank-sandbox-93aa";
const std::string kTokenMp = "TEST-8877665544-mp-token-c3d2";

void NaoEsperar(int) {}

RespostaFake Resposta(int status, std::string corpo, std::string tipo = "application/json") {
    RespostaFake r;
    r.status = status;
    r.corpo = std::move(corpo);
    r.tipo = std::move(tipo);
    return r;
}

// The store with one order of R$ 57,90 (fee 5,00 + one item 52,90) in state 4, linked to a
// conversation, the gateway on loopback, and the settings loaded as the engine loads them.
class Pagamentos : public ::testing::Test {
public:  // the case tables reach the fixture through a reference
    Pagamentos() {
        t.EscreverIni(sim.TextoIni());
        t.ctx.Ajustar().FEnderecos.evolutionUrl = sim.UrlGateway();
        t.ctx.Ajustar().FEnderecos.evolutionApiKey = "chave-simulador";
        con().Executar("INSERT INTO DELIVERY (COD_DELIVERY, STATUS_ENTREGA, TAXA_ENTREGA, OBSERVACAO) "
                       "VALUES (:D, 4, 5.00, 'Cliente: Ana Fone: " + kFone + "')",
                       {{"D", kPedido}});
        con().Executar("INSERT INTO DELIVERY_ITENS (COD_DELIVERY, ID_PRODUTO, QTD, PRECO, TOTAL) "
                       "VALUES (:D, 1, 1, 52.90, 52.90)",
                       {{"D", kPedido}});
        con().Executar("INSERT INTO ATENDE_CONVERSA (CODIGO, REMOTE_JID, TELEFONE, NOME, SITUACAO, FK_DELIVERY) "
                       "VALUES (501, :J, :F, 'Ana', 'R', :D)",
                       {{"J", kJid}, {"F", kFone}, {"D", kPedido}});
    }
    ~Pagamentos() override {
        t.ctx.FHttp.reset();
        t.ctx.FHttpRapido.reset();
        // Nothing secret ever reaches the log or a notice (and a failure here names none either).
        std::string tudo;
        for (const auto& l : t.rel.Logs()) tudo += l + "\n";
        for (const auto& a : t.rel.Avisos()) tudo += a.first + a.second + "\n";
        const std::string segredos[] = {kPixId, kPixSegredo, kSenhaCert, kCartaoId, kCartaoSegredo, kTokenPagBank, kTokenMp};
        for (size_t i = 0; i < std::size(segredos); ++i)
            EXPECT_EQ(tudo.find(segredos[i]), std::string::npos) << "segredo nº " << i << " no log ou num aviso";
    }
    void Carregar() {
        CarregarConfig(t.ctx);
        ASSERT_TRUE(t.ctx.FConfigOk) << t.rel.UltimoStatus().first;
        t.ctx.CriarClientesHttp();
    }
    Conexao& con() { return t.db.Con(); }
    std::string Texto(const std::string& sql) { return Aparar(con().Escalar(sql).ComoTexto()); }
    std::vector<std::string> Enviados() { return sim.RespostasPara(kJid); }
    TDateTime Agora() const { return t.relogio.agora; }
    // The log lines of the worker (the configuration load logs nothing else of interest here).
    std::vector<std::string> LogsCom(const std::string& trecho) {
        std::vector<std::string> v;
        for (const auto& l : t.rel.Logs())
            if (l.find(trecho) != std::string::npos) v.push_back(l);
        return v;
    }

    zvt::ContextoTeste t;
    Simulador sim;
};

// --------------------------------------------------------------------------------- test Pix

class PixTeste : public Pagamentos {
public:  // the case tables reach the fixture through a reference
    PixTeste() {
        p12 = efi.CriarCertificadoCliente(kSenhaCert);
        con().Executar(
            "UPDATE EMPRESA SET API_PIX_BANCO = 1, USAAPIPIX_GERENCIANET = 'S', CHAVE_PIX_GERENCIANET = :K, "
            "API_PIX_TIPO_CHAVE_PIX = 5, API_PIX_AMBIENTE = 1, CERTIFICADO_GERENCIANET = :C, "
            "SENHA_CERT_GERENCIANET = :S, CLIENTID_GERENCIANET = :I, CLIENTSECRET_GERENCIANET = :X WHERE CODIGO = 1",
            {{"K", kChave}, {"C", p12}, {"S", kSenhaCert}, {"I", kPixId}, {"X", kPixSegredo}});
        con().Executar("UPDATE ATENDE_CONFIG SET PIX_BANCO = 'S'");
        t.ctx.Ajustar().FEnderecos.efiPixUrl = efi.Base() + "/";
        t.ctx.Ajustar().FEnderecos.caArquivo = efi.ArquivoCa();
        Carregar();
        EXPECT_TRUE(t.ctx.Cfg().FUsaPixBanco);
    }
    ~PixTeste() override { EXPECT_EQ(efi.Problemas(), std::vector<std::string>{}); }
    // A row as order registration inserts it, `idade` seconds ago.
    void InserirLinha(int idade = 0, const std::string& status = "G") {
        const TDateTime criado = SomarSegundos(Agora(), -idade);
        con().Executar(
            "INSERT INTO ATENDE_PIX (FK_DELIVERY, FK_CONVERSA, EMPRESA, TXID, VALOR, CRIADO_EM, PROXIMA, STATUS) "
            "VALUES (:D, 501, 1, :T, 57.90, :C, :P, :S)",
            {{"D", kPedido}, {"T", tx}, {"C", Valor::DataHora(criado)}, {"P", Valor::DataHora(criado)},
             {"S", status}});
    }
    // One step; the next one may run 5 s later.
    void Passo() { AcompanharPix(t.ctx, t.ctx.FPixBancoEm, NaoEsperar); }
    // The clock moves past the row's 30 s pause, and a step runs.
    void Depois(int segundos = 30) {
        t.relogio.Avancar(segundos);
        Passo();
    }
    std::string Status() { return Texto("SELECT STATUS FROM ATENDE_PIX"); }
    std::string Aviso() { return Texto("SELECT AVISO FROM ATENDE_PIX"); }
    std::string Observacao() {
        return con().Escalar("SELECT OBSERVACAO FROM DELIVERY WHERE COD_DELIVERY = :D", {{"D", kPedido}}).ComoTexto();
    }
    // The customer got the code: the row is "A" with the charge active at Efí.
    void ChegarAoAguardando() {
        InserirLinha();
        Passo();
        ASSERT_EQ(Status(), "A") << ::testing::PrintToString(t.rel.Logs());
    }

    EfiPixFake efi{kPixId, kPixSegredo, kChave};
    std::string p12;
    std::string tx = kTx;  // each case of a table gets a charge of its own
};

TEST_F(PixTeste, CobrancaCriadaCodigoEnviadoPagamentoConfirmadoEAvisado) {
    InserirLinha(100);
    Passo();
    // Created at once for what is left of the row's 15 minutes, read back and sent in the same look.
    const auto cobranca = efi.Cobranca(tx);
    ASSERT_TRUE(cobranca);
    EXPECT_EQ((*cobranca)["calendario"]["expiracao"], 800);
    EXPECT_EQ((*cobranca)["valor"]["original"], "57.90");
    EXPECT_EQ((*cobranca)["chave"], kChave);
    auto enviados = Enviados();
    ASSERT_EQ(enviados.size(), 1u);
    EXPECT_EQ(enviados[0], "Pedido 9001. Pix de teste Efi (homologacao):\r\n" + JsonTexto(*cobranca, "pixCopiaECola"));
    EXPECT_EQ(Status(), "A");
    EXPECT_EQ(con().Escalar("SELECT PROXIMA FROM ATENDE_PIX").ComoDataHora(), SomarSegundos(Agora(), 30));
    EXPECT_EQ(t.ctx.FPixBancoEm, SomarSegundos(Agora(), 5));

    // Within the row's 30 s nothing is asked; then the charge is read and is still open.
    Depois(25);
    EXPECT_EQ(efi.Chamadas("token"), 1);
    Depois(5);
    EXPECT_EQ(efi.Chamadas("token"), 2);
    EXPECT_EQ(efi.Chamadas("criar"), 1);
    EXPECT_EQ(Status(), "A");

    efi.Pagar(tx);
    Depois();
    EXPECT_EQ(Status(), "P");
    EXPECT_EQ(Aviso(), "N");
    EXPECT_EQ(Observacao(), "PIX TESTE EFI CONFIRMADO | Cliente: Ana Fone: " + kFone);
    EXPECT_EQ(Enviados().size(), 1u);  // the confirmation goes at the next look, not in this one

    Depois(5);
    enviados = Enviados();
    ASSERT_EQ(enviados.size(), 2u);
    EXPECT_EQ(enviados[1], "Pix de teste do pedido 9001 confirmado na homologacao. Aguarde a confirmacao da loja.");
    EXPECT_EQ(Aviso(), "S");

    for (int i = 0; i < 4; ++i) Depois();  // final: never looked at again
    EXPECT_EQ(Enviados().size(), 2u);
    EXPECT_EQ(efi.Chamadas("token"), 3);
    EXPECT_EQ(Observacao(), "PIX TESTE EFI CONFIRMADO | Cliente: Ana Fone: " + kFone);
    EXPECT_TRUE(t.rel.Avisos().empty());
    EXPECT_TRUE(LogsCom("Pix de teste").empty()) << ::testing::PrintToString(t.rel.Logs());
}

TEST_F(PixTeste, ConfirmacaoGuardaSoOsPrimeiros270CaracteresDaObservacao) {
    const std::string longa(280, 'x');
    con().Executar("UPDATE DELIVERY SET OBSERVACAO = :O", {{"O", longa}});
    ChegarAoAguardando();
    efi.Pagar(tx);
    Depois();
    EXPECT_EQ(Observacao(), "PIX TESTE EFI CONFIRMADO | " + longa.substr(0, 270));
}

// Each case ends in "R" with a notice to the store and the reason, never with a payment counted.
TEST_F(PixTeste, LinhasQueVaoParaRevisao) {
    struct Caso {
        const char* nome;
        std::function<void(PixTeste&)> preparar;  // with the row in "A" and the charge active
        const char* motivo;
    } casos[] = {
        {"cobrança ativa com 15 minutos", [](PixTeste& p) { p.t.relogio.Avancar(900 - 30); },
         "Cobranca de teste expirada ou inativa"},
        {"cobrança removida", [](PixTeste& p) { p.efi.DefinirStatus(p.tx, "REMOVIDA_PELO_PSP"); },
         "Cobranca de teste expirada ou inativa"},
        {"paga com outro valor", [](PixTeste& p) { p.efi.Pagar(p.tx, "57.91"); },
         "O retorno do banco diverge do identificador ou valor do pedido"},
        {"dois pagamentos", [](PixTeste& p) {
             Json c = *p.efi.Cobranca(p.tx);
             c["status"] = "CONCLUIDA";
             const Json pg = {{"txid", p.tx}, {"endToEndId", "E0000000020261216"}, {"valor", "57.90"}};
             c["pix"] = Json::array({pg, pg});
             p.efi.DefinirCobranca(p.tx, c);
         }, "O retorno do banco diverge do identificador ou valor do pedido"},
        {"devolvido: concluída sem pagamento", [](PixTeste& p) {
             Json c = *p.efi.Cobranca(p.tx);
             c["status"] = "CONCLUIDA";
             c["pix"] = Json::array();
             p.efi.DefinirCobranca(p.tx, c);
         }, "O retorno do banco diverge do identificador ou valor do pedido"},
        {"loja incluiu um item", [](PixTeste& p) {
             p.con().Executar("INSERT INTO DELIVERY_ITENS (COD_DELIVERY, ID_PRODUTO, QTD, TOTAL) VALUES (:D, 2, 1, 3.50)",
                              {{"D", kPedido}});
         }, "Pedido alterado ou cancelado"},
        {"pedido cancelado", [](PixTeste& p) { p.con().Executar("UPDATE DELIVERY SET STATUS_ENTREGA = 3"); },
         "Pedido alterado ou cancelado"},
        {"pedido apagado", [](PixTeste& p) { p.con().Executar("DELETE FROM DELIVERY"); },
         "Pedido alterado ou cancelado"},
        {"API Pix desligada", [](PixTeste& p) { p.t.ctx.Ajustar().FUsaPixBanco = false; }, "Pix bancario desativado"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        con().Executar("DELETE FROM ATENDE_PIX");
        tx = kTx.substr(0, 30) + std::to_string(10 + (&c - casos));
        efi.Normalizar();
        const size_t avisos = t.rel.Avisos().size();
        const std::string obs = Observacao();
        ChegarAoAguardando();
        c.preparar(*this);
        Depois();
        EXPECT_EQ(Status(), "R");
        ASSERT_EQ(t.rel.Avisos().size(), avisos + 1);
        EXPECT_EQ(t.rel.Avisos().back(),
                  std::make_pair(std::string("Revisar Pix de teste"), "Pedido 9001. " + std::string(c.motivo) + "."));
        if (std::string(c.nome) != "pedido apagado") {
            EXPECT_EQ(Observacao(), obs);
        }
        Depois(900);  // "R" is final
        EXPECT_EQ(t.rel.Avisos().size(), avisos + 1);
        // put the order back for the next case
        con().Executar("DELETE FROM DELIVERY_ITENS WHERE ID_PRODUTO = 2");
        con().Executar("UPDATE OR INSERT INTO DELIVERY (COD_DELIVERY, STATUS_ENTREGA, TAXA_ENTREGA, OBSERVACAO) "
                       "VALUES (:D, 4, 5.00, :O) MATCHING (COD_DELIVERY)",
                       {{"D", kPedido}, {"O", obs}});
        t.ctx.Ajustar().FUsaPixBanco = true;
        t.ctx.FPixBancoEm = 0;
    }
    EXPECT_EQ(Enviados().size(), std::size(casos));  // only the codes: no confirmation went out
}

TEST_F(PixTeste, ConfirmacaoQueFalhaNoBancoNaoMarcaOPedido) {
    ChegarAoAguardando();
    // The row's half of the confirmation fails: the order's half must not stay.
    con().ExecutarScript(
        "CREATE EXCEPTION E_TESTE_PIX 'falha de teste';\n"
        "SET TERM ^ ;\n"
        "CREATE TRIGGER T_TESTE_PIX FOR ATENDE_PIX BEFORE UPDATE AS BEGIN "
        "IF (NEW.STATUS = 'P') THEN EXCEPTION E_TESTE_PIX; END^\n"
        "SET TERM ; ^\n");
    const std::string obs = Observacao();
    efi.Pagar(tx);
    Depois();
    EXPECT_EQ(Status(), "A");
    EXPECT_EQ(Observacao(), obs);
    EXPECT_TRUE(t.rel.TemLog("Pix de teste do pedido 9001: falha ao consultar, gerar ou avisar (ErroBanco)."))
        << ::testing::PrintToString(t.rel.Logs());
    con().Executar("DROP TRIGGER T_TESTE_PIX");
    Depois();
    EXPECT_EQ(Status(), "P");
    EXPECT_EQ(Observacao(), "PIX TESTE EFI CONFIRMADO | " + obs);
}

TEST_F(PixTeste, PagoMasAlteradoDepoisVaiParaRevisaoSemConfirmar) {
    ChegarAoAguardando();
    efi.Pagar(tx);
    Depois();
    ASSERT_EQ(Status(), "P");
    con().Executar("INSERT INTO DELIVERY_ITENS (COD_DELIVERY, ID_PRODUTO, QTD, TOTAL) VALUES (:D, 2, 1, 3.50)",
                   {{"D", kPedido}});
    Depois(5);
    EXPECT_EQ(Status(), "R");
    EXPECT_EQ(Enviados().size(), 1u);
    ASSERT_EQ(t.rel.Avisos().size(), 1u);
    EXPECT_EQ(t.rel.Avisos()[0].second, "Pedido 9001. Pedido alterado ou cancelado.");
}

TEST_F(PixTeste, ApiDesligadaComPagamentoConfirmadoAindaAvisaOCliente) {
    ChegarAoAguardando();
    efi.Pagar(tx);
    Depois();
    ASSERT_EQ(Status(), "P");
    t.ctx.Ajustar().FUsaPixBanco = false;
    Depois(5);
    EXPECT_EQ(Aviso(), "S");
    EXPECT_EQ(Status(), "P");
    EXPECT_EQ(Enviados().size(), 2u);
}

TEST_F(PixTeste, PedidoJaConfirmadoPelaLojaNaoGeraCobrancaEExpiraNoPrazo) {
    con().Executar("UPDATE DELIVERY SET STATUS_ENTREGA = 1");
    InserirLinha();
    Passo();
    EXPECT_EQ(efi.Chamadas("criar"), 0);
    EXPECT_EQ(Status(), "G");
    Depois(900);
    EXPECT_EQ(Status(), "R");
    ASSERT_EQ(t.rel.Avisos().size(), 1u);
    EXPECT_EQ(t.rel.Avisos()[0].second, "Pedido 9001. Cobranca de teste nao encontrada no prazo.");
    EXPECT_TRUE(Enviados().empty());
}

// Faults of the provider, the certificate or the gateway: one log line with the error's class,
// the row stays as it was and is looked at again 30 s later.
TEST_F(PixTeste, FalhasDeixamALinhaParaDepois) {
    const std::string lixo = efi.Servidor().Pasta() + "/lixo.p12";
    zvt::EscreverArquivo(lixo, "isto nao e um PKCS#12");
    struct Caso {
        const char* nome;
        std::function<void(PixTeste&)> preparar;
        const char* classe;
    } casos[] = {
        {"token HTTP 500", [](PixTeste& p) { p.efi.Falhar("token", 500); }, "ErroHttpPagamento"},
        {"token sem access_token", [](PixTeste& p) { p.efi.Forcar("token", Resposta(200, "{\"token_type\":\"Bearer\"}"));  },
         "ErroRespostaPagamento"},
        {"consulta com lixo", [](PixTeste& p) { p.efi.Forcar("consultar", Resposta(200, "<html>oops</html>", "text/html"));  },
         "ErroRespostaPagamento"},
        {"consulta HTTP 400 de outro motivo",
         [](PixTeste& p) { p.efi.Falhar("consultar", 400, "{\"mensagem\":\"txid invalido\"}"); }, "ErroHttpPagamento"},
        {"criação HTTP 503", [](PixTeste& p) { p.efi.Falhar("criar", 503); }, "ErroHttpPagamento"},
        {"status de tipo errado", [](PixTeste& p) {
             p.efi.Forcar("consultar", Resposta(200, "{\"status\":{\"x\":1},\"txid\":\"" + p.tx + "\"}"), 2);
         }, "ErroRespostaPagamento"},
        {"sem copia e cola", [](PixTeste& p) {
             p.efi.Forcar("consultar", Resposta(200, "{\"status\":\"ATIVA\",\"txid\":\"" + p.tx + "\"}"), 2);
         }, "ErroRespostaPagamento"},
        {"certificado inexistente", [](PixTeste& p) {
             p.con().Executar("UPDATE EMPRESA SET CERTIFICADO_GERENCIANET = :C", {{"C", p.p12 + ".sumiu.p12"}});
         }, "ErroConfigPagamento"},
        {"certificado que não é PKCS#12", [&](PixTeste& p) {
             p.con().Executar("UPDATE EMPRESA SET CERTIFICADO_GERENCIANET = :C", {{"C", lixo}});
         }, "ErroTransportePagamento"},
        {"senha errada", [](PixTeste& p) {
             p.con().Executar("UPDATE EMPRESA SET SENHA_CERT_GERENCIANET = 'outra'");
         }, "ErroTransportePagamento"},
        {"produção selecionada", [](PixTeste& p) { p.con().Executar("UPDATE EMPRESA SET API_PIX_AMBIENTE = 2"); },
         "ErroConfigPagamento"},
        {"servidor fora do ar", [](PixTeste& p) { p.t.ctx.Ajustar().FEnderecos.efiPixUrl = "https://127.0.0.1:9/"; },
         "ErroTransportePagamento"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        con().Executar("DELETE FROM ATENDE_PIX");
        tx = kTx.substr(0, 30) + std::to_string(10 + (&c - casos));
        InserirLinha();
        c.preparar(*this);
        const size_t antes = LogsCom("Pix de teste do pedido").size();
        Depois(5);
        auto logs = LogsCom("Pix de teste do pedido");
        ASSERT_EQ(logs.size(), antes + 1) << ::testing::PrintToString(t.rel.Logs());
        EXPECT_EQ(logs.back(), "Pix de teste do pedido 9001: falha ao consultar, gerar ou avisar (" +
                                   std::string(c.classe) + ").");
        EXPECT_EQ(Status(), "G");
        EXPECT_TRUE(Enviados().empty());
        EXPECT_EQ(con().Escalar("SELECT PROXIMA FROM ATENDE_PIX").ComoDataHora(), SomarSegundos(Agora(), 30));
        Depois(5);
        EXPECT_EQ(LogsCom("Pix de teste do pedido").size(), antes + 1);  // not before 30 s
        // settings and provider back to normal
        con().Executar("UPDATE EMPRESA SET CERTIFICADO_GERENCIANET = :C, SENHA_CERT_GERENCIANET = :S, "
                       "API_PIX_AMBIENTE = 1",
                       {{"C", p12}, {"S", kSenhaCert}});
        t.ctx.Ajustar().FEnderecos.efiPixUrl = efi.Base() + "/";
        efi.Normalizar();
    }
    EXPECT_TRUE(t.rel.Avisos().empty());
    // The row comes back after its pause and goes on normally: one charge, one code.
    Depois(30);
    EXPECT_EQ(Status(), "A");
    EXPECT_EQ(Enviados().size(), 1u);
}

TEST_F(PixTeste, EnvioRecusadoTentaDeNovoSemSegundaCobranca) {
    sim.Gateway().Falhar(RotaEvolution::EnviarTexto, 3, 500);
    InserirLinha();
    Passo();
    EXPECT_EQ(Status(), "G");
    EXPECT_TRUE(Enviados().empty());
    Depois();
    EXPECT_EQ(Status(), "A");
    EXPECT_EQ(Enviados().size(), 1u);
    EXPECT_EQ(efi.Chamadas("criar"), 1);  // the charge made in the first look was found again

    efi.Pagar(tx);
    Depois();
    sim.Gateway().Falhar(RotaEvolution::EnviarTexto, 3, 500);
    Depois(5);
    EXPECT_EQ(Aviso(), "N");
    Depois();
    EXPECT_EQ(Aviso(), "S");
    EXPECT_EQ(Enviados().size(), 2u);
}

TEST_F(PixTeste, ModoDeTesteSimuladorEPassoDe5Segundos) {
    InserirLinha();
    for (auto mudar : {+[](TConfigLoja& c) { c.FNaoEnviar = true; }, +[](TConfigLoja& c) { c.FSimulador = true; },
                       +[](TConfigLoja& c) { c.FTemPixBanco = false; }}) {
        const TConfigLojaPtr antes = t.ctx.cfg;
        mudar(t.ctx.Ajustar());
        Passo();
        t.ctx.cfg = antes;
    }
    EXPECT_EQ(efi.Servidor().Requisicoes().size(), 0u);
    EXPECT_EQ(Status(), "G");
    EXPECT_EQ(t.ctx.FPixBancoEm, 0);

    t.ctx.FPixBancoEm = SomarSegundos(Agora(), 1);  // not yet
    Passo();
    EXPECT_EQ(efi.Servidor().Requisicoes().size(), 0u);
    t.relogio.Avancar(1);
    Passo();
    EXPECT_EQ(Status(), "A");
}

TEST_F(PixTeste, ErroAoEscolherALinhaVaiParaOLaçoPrincipal) {
    InserirLinha();
    t.ctx.FCon.reset();
    EXPECT_ANY_THROW(Passo());
}

// ------------------------------------------------------------------------- card payment links

class CartaoTeste : public Pagamentos {
public:  // the case tables reach the fixture through a reference
    void Configurar(const std::string& provedor) {
        Carregar();
        TConfigLoja& c = t.ctx.Ajustar();
        c.FCartaoProvedor = provedor;
        c.FCartaoId = provedor == "EFI" ? kCartaoId : "";
        c.FCartaoSegredo = provedor == "EFI" ? kCartaoSegredo : provedor == "PAGBANK" ? kTokenPagBank : kTokenMp;
        c.FEnderecos.efiCobrancasUrl = efi.Base();
        c.FEnderecos.pagBankUrl = pagBank.Base() + "/";
        c.FEnderecos.mercadoPagoUrl = mp.Base();
        c.FEnderecos.caArquivo = Fake(provedor).ArquivoCa();
        provedor_ = provedor;
    }
    ~CartaoTeste() override {
        for (ProvedorFake* f : {static_cast<ProvedorFake*>(&efi), static_cast<ProvedorFake*>(&pagBank),
                                static_cast<ProvedorFake*>(&mp)})
            EXPECT_EQ(f->Problemas(), std::vector<std::string>{});
    }
    ProvedorFake& Fake(const std::string& p) {
        if (p == "EFI") return efi;
        if (p == "PAGBANK") return pagBank;
        return mp;
    }
    ProvedorFake& Fake() { return Fake(provedor_); }
    // A row as order registration inserts it, `idade` seconds ago.
    void InserirLinha(int idade = 0, const std::string& provedor = {}) {
        con().Executar(
            "INSERT INTO ATENDE_CARTAO (EMPRESA, FK_DELIVERY, TENTATIVA, PROVEDOR, REFERENCIA, VALOR, ATUALIZADO_EM) "
            "VALUES (1, :D, 1, :P, :R, 57.90, :A)",
            {{"D", kPedido}, {"P", provedor.empty() ? provedor_ : provedor}, {"R", kRef},
             {"A", Valor::DataHora(SomarSegundos(Agora(), -idade))}});
    }
    void Passo() { AcompanharCartoes(t.ctx, NaoEsperar); }
    void Depois(int segundos = 15) {
        t.relogio.Avancar(segundos);
        Passo();
    }
    std::string Status() { return Texto("SELECT STATUS FROM ATENDE_CARTAO"); }
    std::string IdCobranca() { return Texto("SELECT ID_COBRANCA FROM ATENDE_CARTAO"); }
    std::string Url() { return Texto("SELECT URL_PAGAMENTO FROM ATENDE_CARTAO"); }
    std::string IdNoProvedor() {
        if (provedor_ == "EFI") return std::to_string(efi.IdDe(kRef));
        if (provedor_ == "PAGBANK") return pagBank.IdDe(kRef);
        return mp.IdDe(kRef);
    }
    void Pagar() {
        if (provedor_ == "EFI") efi.Pagar(kRef);
        else if (provedor_ == "PAGBANK") pagBank.Pagar(kRef);
        else mp.Pagar(kRef);
    }
    // The row claimed, its link created and stored.
    void ChegarAoEnviar() {
        InserirLinha(15);
        Passo();
        ASSERT_EQ(Status(), "ENVIAR") << ::testing::PrintToString(t.rel.Logs());
    }
    std::vector<std::string> LogsCartao() { return LogsCom("Cartao por link"); }

    EfiCobrancasFake efi{kCartaoId, kCartaoSegredo};
    PagBankFake pagBank{kTokenPagBank};
    MercadoPagoFake mp{kTokenMp};
    std::string provedor_;
};

class CartaoPorProvedor : public CartaoTeste, public ::testing::WithParamInterface<const char*> {};

TEST_P(CartaoPorProvedor, LinkCriadoEnviadoEPago) {
    Configurar(GetParam());
    InserirLinha(5);
    Passo();  // 5 s old: not yet
    EXPECT_EQ(Status(), "CRIANDO");
    EXPECT_EQ(Fake().Chamadas("criar"), 0);

    Depois(10);
    EXPECT_EQ(Status(), "ENVIAR");
    EXPECT_EQ(IdCobranca(), IdNoProvedor());
    EXPECT_TRUE(ComecaCom(Url(), "https://")) << Url();
    EXPECT_EQ(con().Escalar("SELECT ATUALIZADO_EM FROM ATENDE_CARTAO").ComoDataHora(), Agora());
    EXPECT_TRUE(Enviados().empty());

    Depois(14);  // the row's 15 s are not over
    EXPECT_EQ(Status(), "ENVIAR");
    Depois(1);
    EXPECT_EQ(Status(), "AGUARDANDO");
    ASSERT_EQ(Enviados().size(), 1u);
    EXPECT_EQ(Enviados()[0], "Link de TESTE do pedido 9001. Use somente dados de teste: " + Url());

    Depois();
    EXPECT_EQ(Status(), "AGUARDANDO");
    EXPECT_EQ(Fake().Chamadas("consultar"), 1);
    Pagar();
    Depois();
    EXPECT_EQ(Status(), "PAGO_TESTE");
    for (int i = 0; i < 3; ++i) Depois();  // final
    EXPECT_EQ(Fake().Chamadas("consultar"), 2);
    EXPECT_EQ(Fake().Chamadas("criar"), 1);
    EXPECT_EQ(Enviados().size(), 1u);  // no message for the payment
    EXPECT_TRUE(LogsCartao().empty()) << ::testing::PrintToString(t.rel.Logs());
}

INSTANTIATE_TEST_SUITE_P(Provedores, CartaoPorProvedor, ::testing::Values("EFI", "PAGBANK", "MERCADO_PAGO"));

// Every failure after the claim leaves the row "REVISAR" for good, with one request and at most
// one log line.
TEST_F(CartaoTeste, CriacaoQueNaoDaUmLinkFicaEmRevisar) {
    struct Caso {
        const char* provedor;
        const char* nome;
        RespostaFake resposta;
        const char* classe;  // "" when the answer is read but gives no link: no log line
    } casos[] = {
        {"EFI", "HTTP 500", Resposta(500, "{\"erro\":\"falha\"}"), "ErroHttpPagamento"},
        {"EFI", "charge_id 0", Resposta(200, R"({"code":200,"data":{"charge_id":0,"payment_url":"https://pay.example/x"}})"), ""},
        {"EFI", "sem data", Resposta(200, R"({"code":200})"), ""},
        {"EFI", "data de tipo errado", Resposta(200, R"({"code":200,"data":"x"})"), "ErroRespostaPagamento"},
        {"EFI", "charge_id decimal", Resposta(200, R"({"data":{"charge_id":12.5,"payment_url":"https://pay.example/x"}})"),
         "ErroRespostaPagamento"},
        {"EFI", "link sem TLS", Resposta(200, R"({"data":{"charge_id":77,"payment_url":"http://pay.example/x"}})"), ""},
        {"MERCADO_PAGO", "sem sandbox_init_point", Resposta(200, R"({"id":"123-abc","init_point":"https://mp.example/p"})"), ""},
        {"MERCADO_PAGO", "corpo que não é JSON", Resposta(200, "<html>erro</html>", "text/html"), "ErroRespostaPagamento"},
        {"MERCADO_PAGO", "lista em vez de objeto", Resposta(201, "[1,2]"), "ErroRespostaPagamento"},
        {"PAGBANK", "checkout inativo",
         Resposta(201, "{\"id\":\"CHEC_1\",\"reference_id\":\"" + kRef +
                           "\",\"status\":\"INACTIVE\",\"links\":[{\"rel\":\"PAY\",\"href\":\"https://pb.example/p\"}]}"),
         ""},
        {"PAGBANK", "outra referência",
         Resposta(201, R"({"id":"CHEC_1","reference_id":"outra","status":"ACTIVE","links":[{"rel":"PAY","href":"https://pb.example/p"}]})"),
         ""},
        {"PAGBANK", "HTTP 401", Resposta(401, "{\"error_messages\":[]}"), "ErroHttpPagamento"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.provedor) + ": " + c.nome);
        con().Executar("DELETE FROM ATENDE_CARTAO");
        Configurar(c.provedor);
        Fake().Forcar("criar", c.resposta);
        const int criar = Fake().Chamadas("criar");
        const size_t logs = LogsCartao().size();
        InserirLinha(15);
        Passo();
        EXPECT_EQ(Status(), "REVISAR");
        EXPECT_EQ(Fake().Chamadas("criar"), criar + 1);
        EXPECT_TRUE(IdCobranca().empty());
        if (*c.classe) {
            ASSERT_EQ(LogsCartao().size(), logs + 1);
            EXPECT_EQ(LogsCartao().back(), "Cartao por link: pedido 9001 em verificacao (" + std::string(c.classe) + ").");
        } else {
            EXPECT_EQ(LogsCartao().size(), logs);
        }
        for (int i = 0; i < 3; ++i) Depois();  // never picked again
        EXPECT_EQ(Fake().Chamadas("criar"), criar + 1);
        EXPECT_EQ(Status(), "REVISAR");
        Fake().Normalizar();
    }
    EXPECT_TRUE(Enviados().empty());
}

TEST_F(CartaoTeste, TempoEsgotadoNaCriacaoFicaEmRevisar) {
    Configurar("MERCADO_PAGO");
    mp.Atrasar("criar", 9500);  // past the client's 8 s: the link may exist, nobody knows
    InserirLinha(15);
    Passo();
    EXPECT_EQ(Status(), "REVISAR");
    EXPECT_EQ(LogsCartao(), std::vector<std::string>{"Cartao por link: pedido 9001 em verificacao (ErroTransportePagamento)."});
    Depois();
    EXPECT_EQ(mp.Chamadas("criar"), 1);
}

TEST_F(CartaoTeste, AReservaEstaGravadaAntesDoPedidoDoLink) {
    Configurar("PAGBANK");
    pagBank.Atrasar("criar", 1500);
    InserirLinha(15);
    auto outra = t.db.NovaConexao();  // another computer of the store, while the request is out
    std::atomic<bool> pronto{false};
    std::string visto;
    std::thread olhar([&] {
        while (pagBank.Chamadas("criar") == 0 && !pronto) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        visto = Aparar(outra->Escalar("SELECT STATUS FROM ATENDE_CARTAO").ComoTexto());
        // an order change now finds no row it may retire
        const int64_t n = outra->Executar(
            "UPDATE ATENDE_CARTAO SET STATUS = 'TROCADO', VAGA = TENTATIVA WHERE FK_DELIVERY = :D AND VAGA = 0 "
            "AND STATUS = 'CRIANDO' AND ID_COBRANCA IS NULL",
            {{"D", kPedido}});
        EXPECT_EQ(n, 0);
    });
    Passo();
    pronto = true;
    olhar.join();
    EXPECT_EQ(visto, "REVISAR");
    EXPECT_EQ(Status(), "ENVIAR");
}

TEST_F(CartaoTeste, MortoEntreAReservaEOLinkNuncaPedeOutro) {
    Configurar("EFI");
    InserirLinha(60);
    // What a kill right after the claim leaves behind.
    con().Executar("UPDATE ATENDE_CARTAO SET STATUS = 'REVISAR'");
    for (int i = 0; i < 3; ++i) Depois();
    EXPECT_EQ(efi.Servidor().Requisicoes().size(), 0u);
    EXPECT_EQ(Status(), "REVISAR");
}

TEST_F(CartaoTeste, TokenRecusadoNaoReservaETentaDepois) {
    Configurar("EFI");
    efi.Falhar("token", 500);
    InserirLinha(15);
    Passo();
    EXPECT_EQ(Status(), "CRIANDO");
    EXPECT_EQ(efi.Chamadas("criar"), 0);
    EXPECT_EQ(LogsCartao(), std::vector<std::string>{"Cartao por link: pedido 9001 em verificacao (ErroHttpPagamento)."});
    Depois();
    EXPECT_EQ(Status(), "ENVIAR");
    EXPECT_EQ(efi.Chamadas("criar"), 1);
}

TEST_F(CartaoTeste, LinhasQueNaoSaoSeguidas) {
    struct Caso {
        const char* nome;
        std::function<void(CartaoTeste&)> preparar;
    } casos[] = {
        {"trocada pela alteração do pedido", [](CartaoTeste& c) {
             c.con().Executar("UPDATE ATENDE_CARTAO SET STATUS = 'TROCADO', VAGA = TENTATIVA");
         }},
        {"pedido confirmado pela loja", [](CartaoTeste& c) { c.con().Executar("UPDATE DELIVERY SET STATUS_ENTREGA = 1"); }},
        {"pedido cancelado", [](CartaoTeste& c) { c.con().Executar("UPDATE DELIVERY SET STATUS_ENTREGA = 3"); }},
        {"conversa já em outro pedido", [](CartaoTeste& c) { c.con().Executar("UPDATE ATENDE_CONVERSA SET FK_DELIVERY = 9002"); }},
        {"outro provedor", [](CartaoTeste& c) { c.con().Executar("UPDATE ATENDE_CARTAO SET PROVEDOR = 'PAGBANK'"); }},
        {"outra empresa", [](CartaoTeste& c) { c.con().Executar("UPDATE ATENDE_CARTAO SET EMPRESA = 2"); }},
        {"provedor sem credenciais", [](CartaoTeste& c) { c.t.ctx.Ajustar().FCartaoSegredo = " "; }},
        {"token de produção", [](CartaoTeste& c) {
             c.t.ctx.Ajustar().FCartaoProvedor = "MERCADO_PAGO";
             c.t.ctx.Ajustar().FCartaoSegredo = "APP_USR-123";
             c.con().Executar("UPDATE ATENDE_CARTAO SET PROVEDOR = 'MERCADO_PAGO'");
         }},
        {"modo de teste", [](CartaoTeste& c) {
             c.con().Executar("UPDATE ATENDE_CONFIG SET CARTAO_LINK = 'S', CARTAO_PROVEDOR = 'EFI'");
             c.t.ctx.Ajustar().FNaoEnviar = true;
             CarregarConfig(c.t.ctx);
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        con().Executar("DELETE FROM ATENDE_CARTAO");
        con().Executar("UPDATE DELIVERY SET STATUS_ENTREGA = 4");
        con().Executar("UPDATE ATENDE_CONVERSA SET FK_DELIVERY = :D", {{"D", kPedido}});
        Configurar("EFI");
        InserirLinha(60);
        c.preparar(*this);
        Passo();
        Depois();
        EXPECT_EQ(efi.Servidor().Requisicoes().size() + pagBank.Servidor().Requisicoes().size() +
                      mp.Servidor().Requisicoes().size(),
                  0u);
        EXPECT_TRUE(Status() == "CRIANDO" || Status() == "TROCADO") << Status();
    }
}

// Answers that prove no payment, or that cannot be read: the row keeps waiting, and a reading
// fault is one log line.
TEST_F(CartaoTeste, PagamentoQueNaoContaDeixaAguardando) {
    struct Caso {
        const char* provedor;
        const char* nome;
        std::function<void(CartaoTeste&)> preparar;
        const char* classe;
    } casos[] = {
        {"PAGBANK", "dois pagamentos", [](CartaoTeste& c) { c.pagBank.Pagar(kRef); c.pagBank.Pagar(kRef); }, ""},
        {"PAGBANK", "reembolsado", [](CartaoTeste& c) { c.pagBank.Pagar(kRef, "PAID", "CREDIT_CARD", 5790); }, ""},
        {"PAGBANK", "pago com Pix", [](CartaoTeste& c) { c.pagBank.Pagar(kRef, "PAID", "PIX"); }, ""},
        {"PAGBANK", "recusado", [](CartaoTeste& c) { c.pagBank.Pagar(kRef, "DECLINED"); }, ""},
        {"PAGBANK", "orders de tipo errado", [](CartaoTeste& c) {
             c.pagBank.Forcar("consultar", Resposta(200, "{\"id\":\"" + c.IdCobranca() + "\",\"reference_id\":\"" + kRef +
                                                     "\",\"orders\":{}}"));
         }, "ErroRespostaPagamento"},
        {"MERCADO_PAGO", "cancelado", [](CartaoTeste& c) { c.mp.Pagar(kRef, "cancelled"); }, ""},
        {"MERCADO_PAGO", "devolvido", [](CartaoTeste& c) { c.mp.Pagar(kRef, "refunded"); }, ""},
        {"MERCADO_PAGO", "dois aprovados", [](CartaoTeste& c) { c.mp.Pagar(kRef); c.mp.Pagar(kRef); }, ""},
        {"MERCADO_PAGO", "débito", [](CartaoTeste& c) { c.mp.Pagar(kRef, "approved", "debit_card"); }, ""},
        {"MERCADO_PAGO", "valor de tipo errado", [](CartaoTeste& c) {
             c.mp.Forcar("consultar", Resposta(200, "{\"results\":[{\"status\":\"approved\",\"external_reference\":\"" + kRef +
                                                       "\",\"currency_id\":\"BRL\",\"payment_type_id\":\"credit_card\","
                                                       "\"transaction_amount\":{}}],\"paging\":{\"total\":1}}"));
         }, "ErroRespostaPagamento"},
        {"MERCADO_PAGO", "sem membros", [](CartaoTeste& c) { c.mp.Forcar("consultar", Resposta(200, "{}")); }, ""},
        {"EFI", "aguardando", [](CartaoTeste&) {}, ""},
        {"EFI", "total com decimais", [](CartaoTeste& c) {
             c.efi.Forcar("consultar", Resposta(200, "{\"data\":{\"charge_id\":" + c.IdCobranca() +
                                                 ",\"status\":\"paid\",\"total\":5790.0,\"metadata\":{\"custom_id\":\"" +
                                                 kRef + "\"}}}"));
         }, "ErroRespostaPagamento"},
        {"EFI", "HTTP 502", [](CartaoTeste& c) { c.efi.Falhar("consultar", 502); }, "ErroHttpPagamento"},
        {"EFI", "fora do ar", [](CartaoTeste& c) { c.t.ctx.Ajustar().FEnderecos.efiCobrancasUrl = "https://127.0.0.1:9"; },
         "ErroTransportePagamento"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.provedor) + ": " + c.nome);
        con().Executar("DELETE FROM ATENDE_CARTAO");
        Configurar(c.provedor);
        ChegarAoEnviar();
        Depois();
        ASSERT_EQ(Status(), "AGUARDANDO");
        const size_t logs = LogsCartao().size();
        c.preparar(*this);
        Depois();
        EXPECT_EQ(Status(), "AGUARDANDO");
        if (*c.classe) {
            ASSERT_EQ(LogsCartao().size(), logs + 1);
            EXPECT_EQ(LogsCartao().back(), "Cartao por link: pedido 9001 em verificacao (" + std::string(c.classe) + ").");
        } else {
            EXPECT_EQ(LogsCartao().size(), logs);
        }
        Fake().Normalizar();
    }
}

TEST_F(CartaoTeste, EnvioRecusadoTentaNaProximaOlhada) {
    Configurar("MERCADO_PAGO");
    ChegarAoEnviar();
    sim.Gateway().Falhar(RotaEvolution::EnviarTexto, 3, 500);
    Depois();
    EXPECT_EQ(Status(), "ENVIAR");
    EXPECT_TRUE(Enviados().empty());
    Depois();
    EXPECT_EQ(Status(), "AGUARDANDO");
    EXPECT_EQ(Enviados().size(), 1u);
    EXPECT_EQ(mp.Chamadas("criar"), 1);
}

TEST_F(CartaoTeste, UmaLinhaPorPassoAMaisAntigaPrimeiro) {
    Configurar("PAGBANK");
    InserirLinha(20);
    con().Executar("INSERT INTO DELIVERY (COD_DELIVERY, STATUS_ENTREGA, TAXA_ENTREGA) VALUES (9002, 4, 10.00)");
    con().Executar("INSERT INTO ATENDE_CONVERSA (CODIGO, REMOTE_JID, TELEFONE, SITUACAO, FK_DELIVERY) "
                   "VALUES (502, '5519991114444@s.whatsapp.net', '5519991114444', 'R', 9002)");
    con().Executar(
        "INSERT INTO ATENDE_CARTAO (EMPRESA, FK_DELIVERY, TENTATIVA, PROVEDOR, REFERENCIA, VALOR, ATUALIZADO_EM) "
        "VALUES (1, 9002, 1, 'PAGBANK', 'B0000000-0000-0000-0000-000000000002', 10.00, :A)",
        {{"A", Valor::DataHora(SomarSegundos(Agora(), -40))}});
    Passo();
    EXPECT_EQ(Texto("SELECT STATUS FROM ATENDE_CARTAO WHERE FK_DELIVERY = 9002"), "ENVIAR");
    EXPECT_EQ(Texto("SELECT STATUS FROM ATENDE_CARTAO WHERE FK_DELIVERY = 9001"), "CRIANDO");
    Passo();
    EXPECT_EQ(Texto("SELECT STATUS FROM ATENDE_CARTAO WHERE FK_DELIVERY = 9001"), "ENVIAR");
    EXPECT_EQ(pagBank.Chamadas("criar"), 2);
}

}  // namespace
