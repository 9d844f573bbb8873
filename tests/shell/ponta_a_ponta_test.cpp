// The real `zelvora -servico` against a store database on the local Firebird server, the
// relay and gateway simulated on loopback. Every check reads what the program wrote through a
// second connection or what reached the gateway.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "assistant/historico.h"
#include "common/ini.h"
#include "common/texto.h"
#include "payments/pagamentos_comum.h"
#include "tests/support/assistente_demo.h"
#include "tests/support/banco_teste.h"
#include "tests/support/processo.h"
#include "tests/support/simulador.h"

using namespace zv;
using namespace zv::teste;
using namespace std::chrono_literals;

namespace {

// Answers like the demo assistant, after a pause that can be set (to catch the engine mid-turn).
class ModeloLento : public IModeloIA {
public:
    RespostaModelo Responder(const Json& pedido) override {
        chamadas++;
        const int agora = ++emCurso;
        for (int max = maxEmCurso.load(); agora > max && !maxEmCurso.compare_exchange_weak(max, agora);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(atrasoMs.load()));
        --emCurso;
        return demo.Responder(pedido);
    }
    AssistenteDemo demo;
    std::atomic<int> atrasoMs{0};
    std::atomic<int> chamadas{0};
    std::atomic<int> emCurso{0}, maxEmCurso{0};  // model calls in progress at once
};

class PontaAPonta : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvt::ServidorDisponivel()) GTEST_SKIP() << "sem servidor Firebird local";
        db = std::make_unique<zvt::BancoTeste>(true, true, zvt::BancoTeste::Modo::Servidor);
        OpcoesSimulador o;
        o.modelo = modelo;
        sim = std::make_unique<Simulador>(o);
        pasta = db->Pasta() + "/programa/";
        zvt::EscreverArquivo(pasta + "Banco.ini", db->TextoBancoIni());
        zvt::EscreverArquivo(pasta + "Zelvora.ini", sim->TextoIni());
        // The whole suite also runs with a single worker (ctest's "UmAUm." copies).
        if (const char* n = std::getenv("ZV_TESTE_SIMULTANEOS"))
            ArquivoIni(pasta + "Zelvora.ini").EscreverTexto("Atendimento", "Simultaneos", n);
    }
    int Simultaneos() const {
        const char* n = std::getenv("ZV_TESTE_SIMULTANEOS");
        return n ? std::atoi(n) : 16;
    }
    void TearDown() override {
        zelvora.Matar();
        sim.reset();
        db.reset();
    }
    void Iniciar() {
        // One engine per computer: each test gets a lock of its own.
        zelvora.Iniciar(std::string(ZV_BIN) + "/zelvora", {"-servico"},
                        {"ZELVORA_PASTA=" + pasta, "ZELVORA_TRAVA=" + db->Pasta()}, pasta + "saida.txt");
    }
    Conexao& con() { return db->Con(); }
    // Waits until a number received n messages from the store.
    std::vector<std::string> Esperar(const std::string& fone, size_t n, std::chrono::seconds limite = 90s) {
        auto fim = std::chrono::steady_clock::now() + limite;
        while (std::chrono::steady_clock::now() < fim) {
            auto r = sim->RespostasPara(fone);
            if (r.size() >= n) return r;
            std::this_thread::sleep_for(100ms);
        }
        return sim->RespostasPara(fone);
    }
    bool EsperarQue(const std::function<bool()>& cond, std::chrono::seconds limite = 60s) {
        auto fim = std::chrono::steady_clock::now() + limite;
        while (std::chrono::steady_clock::now() < fim) {
            if (cond()) return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }
    std::string LogDoDia() {
        std::string s;
        for (const auto& e : std::filesystem::directory_iterator(pasta + "Logs")) s += zvt::LerArquivo(e.path().string());
        return s;
    }
    int Contar(const std::string& sql, const Parametros& p = {}) { return con().Escalar(sql, p).ComoInteiro(); }
    std::string Log() { return zvt::LerArquivo(pasta + "saida.txt"); }

    std::shared_ptr<ModeloLento> modelo = std::make_shared<ModeloLento>();
    std::unique_ptr<zvt::BancoTeste> db;
    std::unique_ptr<Simulador> sim;
    std::string pasta;
    zvt::Processo zelvora;
};

const std::string kAna = "5519991110001";
const std::string kBeto = "5519991110002";

}  // namespace

TEST_F(PontaAPonta, TresMensagensUmTurnoEDoisRemetentes) {
    Iniciar();
    sim->Fila().Texto(kAna, "Oi", "Ana");
    sim->Fila().Texto(kAna, "bom dia", "Ana");
    sim->Fila().Texto(kAna, "vocês têm dipirona?", "Ana");
    sim->Fila().Texto(kBeto, "tem omeprazol?", "Beto 😀");
    auto ana = Esperar(kAna, 1);
    auto beto = Esperar(kBeto, 1);
    ASSERT_EQ(ana.size(), 1u) << Log();
    EXPECT_NE(ana[0].find("DIPIRONA"), std::string::npos) << ana[0];
    ASSERT_EQ(beto.size(), 1u);
    EXPECT_NE(beto[0].find("OMEPRAZOL"), std::string::npos) << beto[0];
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(sim->RespostasPara(kAna).size(), 1u);  // one turn for the three messages
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM ATENDE_MENSAGEM WHERE ORIGEM = 'C'"), 4);
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM ATENDE_CONVERSA"), 2);
    EXPECT_EQ(con().Escalar("SELECT NOME FROM ATENDE_CONVERSA WHERE TELEFONE = :T", {{"T", kBeto}}).ComoTexto(), "Beto ?");
    // The service holds the token, the apikey and the database password: no core file, and
    // the day's log (customer texts) only for its owner.
    const std::string limites = zvt::LerArquivo("/proc/" + std::to_string(zelvora.Pid()) + "/limits");
    const size_t linha = limites.find("Max core file size");
    ASSERT_NE(linha, std::string::npos) << limites;
    std::istringstream campos(limites.substr(linha + 18, limites.find('\n', linha) - linha - 18));
    std::string suave, rigido;
    campos >> suave >> rigido;
    EXPECT_EQ(suave + " " + rigido, "0 0") << limites;
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(pasta + "Logs").permissions() & fs::perms::all, fs::perms::owner_all);
    for (const auto& e : fs::directory_iterator(pasta + "Logs"))
        EXPECT_EQ(e.status().permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(zelvora.Terminar(5s), 0);
}

TEST_F(PontaAPonta, PedidoComPixSegundaMensagemEReinicioSemResponderDeNovo) {
    Iniciar();
    sim->ClienteEscreve(kAna, "Ana", "Olá! Vocês têm dipirona?");
    ASSERT_EQ(Esperar(kAna, 1).size(), 1u) << Log();
    sim->ClienteEscreve(kAna, "Ana", "Quero 2 da primeira opção, meu nome é Ana, retiro na loja e pago no Pix");
    auto r = Esperar(kAna, 3);
    ASSERT_EQ(r.size(), 3u) << Log();
    EXPECT_NE(r[1].find("Pedido nº "), std::string::npos) << r[1];
    EXPECT_TRUE(ComecaCom(r[2], "000201")) << r[2];
    Resultado d = con().Abrir("SELECT * FROM DELIVERY WHERE COD_DELIVERY = (SELECT FK_DELIVERY FROM ATENDE_CONVERSA)");
    ASSERT_FALSE(d.Vazio());
    EXPECT_EQ(d.Campo("STATUS_ENTREGA").ComoInteiro(), 4);
    EXPECT_NE(d.Campo("OBSERVACAO").ComoTexto().find("Fone: " + kAna), std::string::npos);
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM DELIVERY_ITENS WHERE COD_DELIVERY = :C",
                     {{"C", d.Campo("COD_DELIVERY").ComoInt64()}}),
              1);

    // Stop and start again: the queue position is kept, nothing is answered twice, and the
    // engine's own replies coming back from the relay are not mistaken for a person's.
    EXPECT_EQ(zelvora.Terminar(5s), 0);
    for (const auto& e : sim->Gateway().EnviadosPara(kAna))
        sim->Fila().DaLoja(kAna, e.texto, e.id);
    Iniciar();
    std::this_thread::sleep_for(10s);
    EXPECT_EQ(sim->RespostasPara(kAna).size(), 3u);
    EXPECT_EQ(con().Escalar("SELECT SITUACAO FROM ATENDE_CONVERSA").ComoTexto(), "R") << Log();
    sim->ClienteEscreve(kAna, "Ana", "obrigada!");
    EXPECT_EQ(Esperar(kAna, 4).size(), 4u) << Log();
}

TEST_F(PontaAPonta, PessoaDaLojaAssumeEDepoisDoPrazoORoboVolta) {
    Iniciar();
    sim->Fila().DaLoja(kAna, "Oi Ana, aqui é a Carla da farmácia");
    ASSERT_TRUE(EsperarQue([&] { return Contar("SELECT COUNT(*) FROM ATENDE_MENSAGEM WHERE ORIGEM = 'A'") == 1; }))
        << Log();
    EXPECT_TRUE(EsperarQue([&] { return con().Escalar("SELECT SITUACAO FROM ATENDE_CONVERSA").ComoTexto() == "A"; }));
    sim->Fila().Texto(kAna, "oi Carla, tem dipirona?", "Ana");
    ASSERT_TRUE(EsperarQue([&] { return Contar("SELECT COUNT(*) FROM ATENDE_MENSAGEM WHERE ORIGEM = 'C'") == 1; }));
    std::this_thread::sleep_for(7s);
    EXPECT_TRUE(sim->RespostasPara(kAna).empty());
    EXPECT_NE(Log().find("(atendente cuidando desta conversa até "), std::string::npos);

    con().Executar("UPDATE ATENDE_CONVERSA SET PAUSADO_ATE = DATEADD(-1 MINUTE TO CURRENT_TIMESTAMP)");
    sim->Fila().Texto(kAna, "alguém?", "Ana");
    EXPECT_EQ(Esperar(kAna, 1).size(), 1u) << Log();
    EXPECT_TRUE(EsperarQue([&] { return con().Escalar("SELECT SITUACAO FROM ATENDE_CONVERSA").ComoTexto() == "R"; }));
}

TEST_F(PontaAPonta, AudioLocalizacaoEMensagemVelha) {
    Iniciar();
    sim->Fila().Audio(kAna, "Ana");
    auto r = Esperar(kAna, 1);
    ASSERT_EQ(r.size(), 1u) << Log();
    EXPECT_EQ(r[0], "Oi! Ainda não consigo ouvir áudios por aqui. Pode me escrever o que você precisa?");
    EXPECT_EQ(modelo->chamadas.load(), 0);

    sim->Fila().Localizacao(kBeto, "-22.9064, -47.0616 Rua Barão de Jaguara, 1021", "Beto");
    ASSERT_EQ(Esperar(kBeto, 1).size(), 1u) << Log();
    EXPECT_EQ(con().Escalar("SELECT LOCALIZACAO FROM ATENDE_CONVERSA WHERE TELEFONE = :T", {{"T", kBeto}}).ComoTexto(),
              "-22.9064,-47.0616");

    // A message the relay received more than 30 minutes ago is not answered.
    MensagemFila velha;
    velha.telefone = "5519991110003";
    velha.texto = "ainda tem?";
    velha.recebidoEm = FormatarDataHora("yyyy-mm-dd hh:nn:ss", SomarMinutos(AgoraSistema(), -31));
    sim->Fila().Enfileirar(velha);
    std::this_thread::sleep_for(8s);
    EXPECT_TRUE(sim->RespostasPara("5519991110003").empty());
}

TEST_F(PontaAPonta, FalhaDaIAComRetentativasEEntregador) {
    auto roteiro = std::make_shared<RoteiroIA>();
    sim->IA().TrocarModelo(roteiro);
    roteiro->Status(503, "ocupado");
    roteiro->Status(503, "ocupado");
    roteiro->Texto("Agora sim, oi!");  // the third attempt works
    con().Executar("UPDATE ENTREGADOR SET WHATSAPP = :W WHERE CODIGO = 1", {{"W", kBeto}});
    con().Executar("INSERT INTO DELIVERY (COD_DELIVERY, COD_ENTREGADOR, STATUS_ENTREGA, OBSERVACAO) "
                   "VALUES (7001, 1, 1, 'Cliente: X Fone: 5519990000000')");
    Iniciar();
    sim->Fila().Texto(kAna, "oi", "Ana");
    sim->Fila().Texto(kBeto, "7001 entregue", "Carlos");
    auto beto = Esperar(kBeto, 1);
    ASSERT_EQ(beto.size(), 1u) << Log();
    EXPECT_EQ(beto[0], "✅ Pedido 7001 marcado como entregue. Obrigado!");
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM ATENDE_ENVIO WHERE FK_DELIVERY = 7001"), 1);
    auto ana = Esperar(kAna, 1, 90s);
    ASSERT_EQ(ana.size(), 1u) << Log();
    EXPECT_EQ(ana[0], "Agora sim, oi!");
    std::string log = Log();
    EXPECT_NE(log.find("(IA indisponível - 503, tentativa 1)"), std::string::npos);
    EXPECT_NE(log.find("(IA indisponível - 503, tentativa 2)"), std::string::npos);

    // Three failures: the customer gets the failure text and a person gets the chat.
    for (int i = 0; i < 3; ++i) roteiro->Status(502, "gateway");
    sim->Fila().Texto(kAna, "e o preço?", "Ana");
    ana = Esperar(kAna, 2, 90s);
    ASSERT_EQ(ana.size(), 2u) << Log();
    EXPECT_EQ(ana[1], "Desculpe, estou com uma instabilidade agora. Um atendente da loja vai te responder em instantes.");
    // the conversation is saved right after the reply is sent
    EXPECT_TRUE(EsperarQue([&] {
        return con().Escalar("SELECT SITUACAO FROM ATENDE_CONVERSA WHERE TELEFONE = :T", {{"T", kAna}}).ComoTexto() == "A";
    }));
}

TEST_F(PontaAPonta, MortoNoMeioDoTurnoRespondeUmaVezDepoisDeReiniciar) {
    modelo->atrasoMs = 8000;
    Iniciar();
    sim->Fila().Texto(kAna, "tem dipirona?", "Ana");
    ASSERT_TRUE(EsperarQue([&] { return modelo->chamadas.load() >= 1; })) << Log();
    zelvora.Matar();  // SIGKILL while the model is thinking
    modelo->atrasoMs = 0;
    Iniciar();
    auto r = Esperar(kAna, 1, 60s);
    ASSERT_EQ(r.size(), 1u) << Log();
    std::this_thread::sleep_for(8s);
    EXPECT_EQ(sim->RespostasPara(kAna).size(), 1u);  // answered once
}

TEST_F(PontaAPonta, ConexaoDerrubadaNoMeioSeRecupera) {
    Iniciar();
    sim->Fila().Texto(kAna, "oi", "Ana");
    ASSERT_EQ(Esperar(kAna, 1).size(), 1u) << Log();
    // the first turn is over (its message marked handled) before the server goes
    ASSERT_TRUE(EsperarQue([&] {
        return Contar("SELECT COUNT(*) FROM ATENDE_MENSAGEM WHERE ORIGEM = 'C' AND MSG_ID IS NOT NULL") == 1;
    })) << Log();
    // The server drops every other attachment, as a restart would.
    auto admin = db->NovaConexao();
    admin->Executar("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
    sim->Fila().Texto(kAna, "tem dipirona?", "Ana");
    EXPECT_EQ(Esperar(kAna, 2, 120s).size(), 2u) << Log();
    EXPECT_TRUE(zelvora.Vivo());
}

// Without Banco.ini every pass fails the same way: the day log says so at once (and then at most
// once a minute, which the main loop's own tests follow pass by pass), and a stop still ends the
// program within its 5 s.
TEST_F(PontaAPonta, SemBancoIniRegistraOErroESaiComSigterm) {
    std::remove((pasta + "Banco.ini").c_str());
    Iniciar();
    const std::string erro = "  ERRO: Banco.ini não encontrado em " + pasta + " (o Zelvora precisa ficar na pasta do sistema).";
    ASSERT_TRUE(EsperarQue([&] { return Log().find(erro) != std::string::npos; }, 40s)) << Log();
    auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(zelvora.Terminar(6s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 5s);
}

// --- turns of different contacts side by side

TEST_F(PontaAPonta, ClientesDiferentesSaoAtendidosAoMesmoTempo) {
    modelo->atrasoMs = 3000;
    Iniciar();
    const std::vector<std::string> fones = {kAna, kBeto, "5519991110003", "5519991110004"};
    const std::vector<std::string> pedidos = {"tem dipirona?", "tem omeprazol?", "tem losartana?", "tem ibuprofeno?"};
    for (size_t i = 0; i < fones.size(); ++i) sim->Fila().Texto(fones[i], pedidos[i], "Cliente " + std::to_string(i));
    for (size_t i = 0; i < fones.size(); ++i) {
        auto r = Esperar(fones[i], 1);
        ASSERT_EQ(r.size(), 1u) << fones[i] << "\n" << Log();
        // each customer gets the answer to their own question
        const std::string produto = Maiusculas(pedidos[i].substr(4, pedidos[i].size() - 5));
        EXPECT_NE(r[0].find(produto), std::string::npos) << r[0];
    }
    if (Simultaneos() == 1)
        EXPECT_EQ(modelo->maxEmCurso.load(), 1);
    else
        EXPECT_GE(modelo->maxEmCurso.load(), 2) << "the turns never overlapped";
    std::this_thread::sleep_for(3s);
    for (const auto& f : fones) EXPECT_EQ(sim->RespostasPara(f).size(), 1u) << f;
    EXPECT_EQ(zelvora.Terminar(5s), 0);
}

TEST_F(PontaAPonta, MensagemDuranteOTurnoViraOProximoTurnoUmaVezSo) {
    modelo->atrasoMs = 4000;
    Iniciar();
    sim->Fila().Texto(kAna, "tem dipirona?", "Ana");
    ASSERT_TRUE(EsperarQue([&] { return modelo->chamadas.load() >= 1; })) << Log();
    sim->Fila().Texto(kAna, "e omeprazol?", "Ana");
    auto r = Esperar(kAna, 2);
    ASSERT_EQ(r.size(), 2u) << Log();
    EXPECT_NE(r[0].find("DIPIRONA"), std::string::npos) << r[0];
    EXPECT_NE(r[1].find("OMEPRAZOL"), std::string::npos) << r[1];
    EXPECT_EQ(modelo->maxEmCurso.load(), 1);  // one turn per contact at a time
    std::this_thread::sleep_for(6s);
    EXPECT_EQ(sim->RespostasPara(kAna).size(), 2u);
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM ATENDE_MENSAGEM WHERE ORIGEM = 'C'"), 2);
}

TEST_F(PontaAPonta, MortoComTurnosEmCursoCadaMensagemRespondidaUmaVez) {
    modelo->atrasoMs = 2500;
    Iniciar();
    std::vector<std::string> fones;
    for (int i = 0; i < 6; ++i) fones.push_back("55199911120" + std::to_string(10 + i));
    // three customers answered and their turns recorded...
    for (int i = 0; i < 3; ++i) sim->Fila().Texto(fones[i], "tem dipirona?", "Cliente");
    ASSERT_TRUE(EsperarQue([&] { return Contar("SELECT COUNT(*) FROM ATENDE_MENSAGEM WHERE MSG_ID IS NOT NULL "
                                               "AND ORIGEM = 'C'") == 3; }, 90s)) << Log();
    const int antes = modelo->chamadas.load();
    // ...then killed while three more are with the model
    for (int i = 3; i < 6; ++i) sim->Fila().Texto(fones[i], "tem dipirona?", "Cliente");
    ASSERT_TRUE(EsperarQue([&] { return modelo->chamadas.load() > antes; })) << Log();
    zelvora.Matar();
    modelo->atrasoMs = 0;
    Iniciar();
    for (const auto& f : fones) EXPECT_EQ(Esperar(f, 1, 60s).size(), 1u) << f << "\n" << Log();
    std::this_thread::sleep_for(8s);
    for (const auto& f : fones) EXPECT_EQ(sim->RespostasPara(f).size(), 1u) << f << "\n" << Log();
}

TEST_F(PontaAPonta, SigtermComTurnoEmCursoNaoRespondeENoReinicioRespondeUmaVez) {
    modelo->atrasoMs = 20000;
    Iniciar();
    sim->Fila().Texto(kAna, "tem dipirona?", "Ana");
    ASSERT_TRUE(EsperarQue([&] { return modelo->chamadas.load() >= 1; })) << Log();
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(zelvora.Terminar(6s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 5s);
    EXPECT_TRUE(sim->RespostasPara(kAna).empty()) << "the turn cut short must send nothing";
    EXPECT_EQ(Log().find("instabilidade"), std::string::npos);
    modelo->atrasoMs = 0;
    Iniciar();
    EXPECT_EQ(Esperar(kAna, 1, 60s).size(), 1u) << Log();
    std::this_thread::sleep_for(6s);
    EXPECT_EQ(sim->RespostasPara(kAna).size(), 1u);
}

TEST_F(PontaAPonta, EcoDaRespostaAntesDoGatewayResponderNaoPassaAConversaAUmaPessoa) {
    // The gateway reports each sent message to the relay at once and answers the send 5 s later.
    sim->EcoarEnvios(5000);
    Iniciar();
    sim->Fila().Texto(kAna, "tem dipirona?", "Ana");
    ASSERT_EQ(Esperar(kAna, 1).size(), 1u) << Log();
    // the echo is read while the turn still waits for the gateway; the turn then ends
    ASSERT_TRUE(EsperarQue([&] {
        return sim->Fila().UltimoDesde() >= 2 &&
               Contar("SELECT COUNT(*) FROM ATENDE_MENSAGEM WHERE ORIGEM = 'C' AND MSG_ID IS NOT NULL") == 1;
    }, 60s)) << Log();
    sim->Fila().Texto(kAna, "e omeprazol?", "Ana");
    auto r = Esperar(kAna, 2);
    ASSERT_EQ(r.size(), 2u) << "the chat went to nobody\n" << Log();
    EXPECT_NE(r[1].find("OMEPRAZOL"), std::string::npos) << r[1];
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM ATENDE_MENSAGEM WHERE ORIGEM = 'A'"), 0);
    EXPECT_TRUE(EsperarQue([&] {
        return Contar("SELECT COUNT(*) FROM ATENDE_MENSAGEM WHERE ORIGEM = 'R' AND MSG_ID IS NOT NULL") == 2;
    }));
    EXPECT_EQ(con().Escalar("SELECT SITUACAO FROM ATENDE_CONVERSA").ComoTexto(), "R");
    EXPECT_TRUE(con().Escalar("SELECT PAUSADO_ATE FROM ATENDE_CONVERSA").EhNulo());
    EXPECT_EQ(Log().find("Atendente assumiu"), std::string::npos);
}

TEST_F(PontaAPonta, AvisoSemJanelaVaiParaOLogDoDiaEParaASaida) {
    con().Executar("UPDATE ENTREGADOR SET WHATSAPP = :W WHERE CODIGO = 1", {{"W", kBeto}});
    con().Executar("INSERT INTO DELIVERY (COD_DELIVERY, COD_ENTREGADOR, STATUS_ENTREGA, OBSERVACAO) "
                   "VALUES (7002, 1, 1, 'Cliente: X Fone: 5519990000000')");
    Iniciar();
    sim->Fila().Texto(kBeto, "7002 entregue", "Carlos");
    ASSERT_EQ(Esperar(kBeto, 1).size(), 1u) << Log();
    ASSERT_TRUE(EsperarQue([&] { return LogDoDia().find("  AVISO Entrega confirmada: ") != std::string::npos; }))
        << LogDoDia();
    EXPECT_TRUE(EsperarQue([&] { return Log().find("  AVISO Entrega confirmada: ") != std::string::npos; }));
    EXPECT_EQ(Log().find("[aviso]"), std::string::npos);
    EXPECT_EQ(zelvora.Terminar(6s), 0);
}

TEST_F(PontaAPonta, MotorQueNaoParaEm5sSaiComErroRegistrado) {
    // A model call is cut short by a stop; a database lock wait is not. The conversation row is
    // held by another connection, so the turn's save waits for it.
    con().Executar("INSERT INTO ATENDE_CONVERSA (CODIGO, REMOTE_JID, TELEFONE, NOME, INICIO, ULTIMA_MSG, SITUACAO, "
                   "HISTORICO) VALUES (GEN_ID(GEN_ATENDE_CONVERSA, 1), :J, :T, 'Ana', CURRENT_TIMESTAMP, "
                   "CURRENT_TIMESTAMP, 'R', '[]')",
                   {{"J", kAna + "@s.whatsapp.net"}, {"T", kAna}});
    auto outra = db->NovaConexao();
    Transacao trava = outra->Iniciar();
    trava.Executar("UPDATE ATENDE_CONVERSA SET NOME = 'Ana' WHERE TELEFONE = :T", {{"T", kAna}});
    Iniciar();
    sim->Fila().Texto(kAna, "tem dipirona?", "Ana");
    ASSERT_EQ(Esperar(kAna, 1).size(), 1u) << Log();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(zelvora.Terminar(10s), 1);
    EXPECT_NE(LogDoDia().find("  ERRO: o motor não parou em 5 s; o Zelvora saiu sem esperar por ele"),
              std::string::npos);
    EXPECT_NE(Log().find("ERRO: o motor não parou em 5 s"), std::string::npos);
    trava.Desfazer();
}

TEST_F(PontaAPonta, SegundoServicoNaoIniciaEDizPorque) {
    Iniciar();
    ASSERT_TRUE(EsperarQue([&] { return Log().find("Motor iniciado") != std::string::npos; })) << Log();
    zvt::Processo outro;
    outro.Iniciar(std::string(ZV_BIN) + "/zelvora", {"-servico"},
                  {"ZELVORA_PASTA=" + pasta, "ZELVORA_TRAVA=" + db->Pasta()}, pasta + "outro.txt");
    EXPECT_EQ(outro.Esperar(10s), 1);
    EXPECT_NE(zvt::LerArquivo(pasta + "outro.txt").find("outro Zelvora já está rodando neste computador"),
              std::string::npos);
    EXPECT_TRUE(zelvora.Vivo());
    EXPECT_EQ(zelvora.Terminar(6s), 0);
}

// --- store notices and idle conversations

TEST_F(PontaAPonta, EntregadorConfirmaEOClienteRecebeOAgradecimento) {
    Iniciar();
    sim->ClienteEscreve(kAna, "Ana", "Olá! Vocês têm dipirona?");
    ASSERT_EQ(Esperar(kAna, 1).size(), 1u) << Log();
    sim->ClienteEscreve(kAna, "Ana", "Quero 2 da primeira opção, meu nome é Ana, retiro na loja e pago no Pix");
    ASSERT_EQ(Esperar(kAna, 3).size(), 3u) << Log();
    const int64_t pedido = con().Escalar("SELECT FK_DELIVERY FROM ATENDE_CONVERSA WHERE TELEFONE = :T", {{"T", kAna}}).ComoInt64();
    ASSERT_GT(pedido, 0);
    // the store dispatches the order with courier 1, who writes from his own phone
    con().Executar("UPDATE ENTREGADOR SET WHATSAPP = :W WHERE CODIGO = 1", {{"W", kBeto}});
    con().Executar("UPDATE DELIVERY SET STATUS_ENTREGA = 1, COD_ENTREGADOR = 1 WHERE COD_DELIVERY = :D", {{"D", pedido}});

    sim->ClienteEscreve(kBeto, "Carlos", "entregue");
    const std::string p = std::to_string(pedido);
    auto beto = Esperar(kBeto, 1);
    ASSERT_EQ(beto.size(), 1u) << Log();
    EXPECT_EQ(beto[0], "✅ Pedido " + p + " marcado como entregue. Obrigado!");
    const std::string obrigado =
        "Seu pedido nº " + p + " foi entregue. Obrigado pela preferência! Precisando, é só chamar por aqui.";
    auto ana = Esperar(kAna, 4);
    ASSERT_EQ(ana.size(), 4u) << Log();
    EXPECT_EQ(ana[3], obrigado);
    EXPECT_TRUE(EsperarQue([&] { return Log().find(">> (aviso da loja para " + kAna + ") Seu pedido nº " + p) != std::string::npos; }))
        << Log();
    EXPECT_TRUE(EsperarQue([&] {
        return Contar("SELECT COUNT(*) FROM ATENDE_ENVIO WHERE FK_DELIVERY = :D AND ENVIADO_EM IS NOT NULL", {{"D", pedido}}) == 1;
    }));
    // the customer's conversation has the notice, and the model reads it with her next text
    EXPECT_TRUE(EsperarQue([&] {
        return Contar("SELECT COUNT(*) FROM ATENDE_MENSAGEM M JOIN ATENDE_CONVERSA C ON C.CODIGO = M.FK_CONVERSA "
                      "WHERE C.TELEFONE = :T AND M.ORIGEM = 'R'",
                      {{"T", kAna}}) == 4;
    })) << Log();
    sim->ClienteEscreve(kAna, "Ana", "obrigada!");
    ASSERT_EQ(Esperar(kAna, 5).size(), 5u) << Log();
    const Json mensagens = sim->IA().Pedidos().back()["messages"];
    std::string turno;  // the user turn that carries her text
    for (const Json& m : mensagens)
        if (m["role"] == "user" && m.dump().find("obrigada!") != std::string::npos) turno = m.dump();
    ASSERT_FALSE(turno.empty()) << mensagens.dump();
    EXPECT_NE(turno.find("[Mensagem que a loja enviou ao cliente em "), std::string::npos) << turno;
    EXPECT_NE(turno.find(obrigado.substr(0, 20)), std::string::npos) << turno;
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(sim->RespostasPara(kAna).size(), 5u);  // the thank-you went out once
}

namespace {

// The demo assistant, and a short reminder when the engine tells it the customer went quiet.
class ModeloQueLembra : public IModeloIA {
public:
    RespostaModelo Responder(const Json& pedido) override {
        const std::string ultimo = pedido["messages"].back().dump();
        if (ultimo.find("[Aviso do sistema") == std::string::npos) return demo.Responder(pedido);
        ++lembretes;
        Json m = {{"id", "msg_lembrete"},
                  {"type", "message"},
                  {"role", "assistant"},
                  {"content", Json::array({{{"type", "text"}, {"text", "Ana, ainda quer a dipirona? É só dizer quantas."}}})},
                  {"stop_reason", "end_turn"}};
        return {200, m.dump()};
    }
    AssistenteDemo demo;
    std::atomic<int> lembretes{0};
};

// Outside the "PontaAPonta." filter: the minute cadence makes it long, so it runs once.
class PontaAPontaInativos : public PontaAPonta {};

}  // namespace

TEST_F(PontaAPontaInativos, LembreteEDepoisADespedidaUmaVez) {
    auto lembra = std::make_shared<ModeloQueLembra>();
    sim->IA().TrocarModelo(lembra);
    ArquivoIni ini(pasta + "Zelvora.ini");
    ini.EscreverTexto("Atendimento", "LembreteMin", "1");
    ini.EscreverTexto("Atendimento", "EncerrarMin", "1");
    Iniciar();
    sim->ClienteEscreve(kAna, "Ana", "Olá! Vocês têm dipirona?");
    ASSERT_EQ(Esperar(kAna, 1).size(), 1u) << Log();
    ASSERT_TRUE(EsperarQue([&] {
        return Contar("SELECT COUNT(*) FROM ATENDE_CONVERSA WHERE CHAR_LENGTH(HISTORICO) > 2 AND TELEFONE = :T", {{"T", kAna}}) == 1;
    })) << Log();
    // Ana stops answering. Restarted with her last save two minutes back, the first check of
    // the new run finds her at once instead of a minute later.
    EXPECT_EQ(zelvora.Terminar(5s), 0);
    con().Executar("UPDATE ATENDE_CONVERSA SET ULTIMA_MSG = :U WHERE TELEFONE = :T",
                   {{"U", Valor::DataHora(SomarMinutos(AgoraSistema(), -2))}, {"T", kAna}});
    const auto inicio = std::chrono::steady_clock::now();
    Iniciar();
    auto r = Esperar(kAna, 2, 30s);
    ASSERT_EQ(r.size(), 2u) << Log();
    EXPECT_EQ(r[1], "Ana, ainda quer a dipirona? É só dizer quantas.");
    EXPECT_TRUE(EsperarQue([&] { return Log().find(">> (lembrete para Ana) Ana, ainda quer a dipirona?") != std::string::npos; }))
        << Log();
    EXPECT_TRUE(EsperarQue([&] {
        return !con().Escalar("SELECT LEMBRETE_EM FROM ATENDE_CONVERSA WHERE TELEFONE = :T", {{"T", kAna}}).EhNulo();
    }, 10s));

    // a minute after the reminder, at a later check, the goodbye
    r = Esperar(kAna, 3, 150s);
    ASSERT_EQ(r.size(), 3u) << Log();
    EXPECT_EQ(r[2], "Como não tivemos resposta, vou encerrar este atendimento por aqui e o pedido não foi registrado. "
                    "Quando quiser, é só mandar uma mensagem que a gente te atende! 😊");
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, 60s);
    EXPECT_TRUE(EsperarQue([&] { return Log().find(">> (atendimento encerrado por falta de resposta: Ana)") != std::string::npos; }))
        << Log();
    EXPECT_EQ(lembra->lembretes.load(), 1);
    EXPECT_TRUE(EsperarQue([&] {
        return con().Escalar("SELECT SITUACAO FROM ATENDE_CONVERSA WHERE TELEFONE = :T", {{"T", kAna}}).ComoTexto() == "F";
    }));
    EXPECT_TRUE(con().Escalar("SELECT LEMBRETE_EM FROM ATENDE_CONVERSA WHERE TELEFONE = :T", {{"T", kAna}}).EhNulo());
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(sim->RespostasPara(kAna).size(), 3u);
    EXPECT_EQ(zelvora.Terminar(5s), 0);
}

// --- test payments: bank test Pix charges and card payment links, with the providers' fakes

namespace {

class PontaAPontaPagamentos : public PontaAPonta {
protected:
    void SetUp() override {
        PontaAPonta::SetUp();
        if (IsSkipped()) return;
        OpcoesSimulador o;
        o.modelo = modelo;
        o.pagamentos = true;
        sim = std::make_unique<Simulador>(o);
        zvt::EscreverArquivo(pasta + "Zelvora.ini", sim->TextoIni());
        if (const char* n = std::getenv("ZV_TESTE_SIMULTANEOS"))
            ArquivoIni(pasta + "Zelvora.ini").EscreverTexto("Atendimento", "Simultaneos", n);
    }
    ProvedoresSimulados& pg() { return *sim->Pagamentos(); }
    void IniciarComPagamentos() {
        std::vector<std::string> amb = pg().Ambiente();
        amb.push_back("ZELVORA_PASTA=" + pasta);
        amb.push_back("ZELVORA_TRAVA=" + db->Pasta());  // a lock of its own, as Iniciar() gives
        zelvora.Iniciar(std::string(ZV_BIN) + "/zelvora", {"-servico"}, amb, pasta + "saida.txt");
    }
    std::string Texto(const std::string& sql) { return Aparar(con().Escalar(sql).ComoTexto()); }
    // No client id, secret, token or certificate password in the program's output or log file.
    void SemSegredos() {
        std::string tudo = Log() + LogDoDia();
        const std::vector<std::string> segredos = {pg().pixClientId,       pg().pixClientSecret, pg().senhaCertificado,
                                                   pg().cartaoClientId,    pg().cartaoClientSecret, pg().tokenPagBank,
                                                   pg().tokenMercadoPago};
        // On failure only which one is said, never the secret itself.
        for (size_t i = 0; i < segredos.size(); ++i)
            EXPECT_EQ(tudo.find(segredos[i]), std::string::npos) << "segredo nº " << i << " no log";
    }
    // The engine's own log files: written line by line, unlike the buffered standard output.
    std::string LogDoDia() {
        std::string tudo;
        std::error_code erro;
        for (const auto& e : std::filesystem::directory_iterator(pasta + "Logs", erro))
            tudo += zvt::LerArquivo(e.path().string());
        return tudo;
    }
    const std::string jidAna = kAna + "@s.whatsapp.net";
};

}  // namespace

TEST_F(PontaAPontaPagamentos, PixBancarioDeTesteCobradoPagoEConfirmado) {
    pg().PrepararLoja(con(), "");
    IniciarComPagamentos();
    sim->ClienteEscreve(kAna, "Ana", "Olá! Vocês têm dipirona?");
    ASSERT_EQ(Esperar(kAna, 1).size(), 1u) << Log();
    sim->ClienteEscreve(kAna, "Ana", "Quero 2 da primeira opção, meu nome é Ana, retiro na loja e pago no Pix");
    ASSERT_EQ(Esperar(kAna, 2).size(), 2u) << Log();
    ASSERT_TRUE(EsperarQue([&] { return Contar("SELECT COUNT(*) FROM ATENDE_PIX") == 1; })) << Log();
    const std::string pedido = Texto("SELECT FK_DELIVERY FROM ATENDE_PIX");
    const std::string txid = Texto("SELECT TXID FROM ATENDE_PIX");
    EXPECT_EQ(pedido, Texto("SELECT FK_DELIVERY FROM ATENDE_CONVERSA"));

    // The worker creates the charge and sends its code to the chat.
    auto r = Esperar(jidAna, 1, 60s);
    ASSERT_EQ(r.size(), 1u) << Log();
    const auto cobranca = pg().efiPix.Cobranca(txid);
    ASSERT_TRUE(cobranca);
    EXPECT_EQ(r[0], "Pedido " + pedido + ". Pix de teste Efi (homologacao):\r\n" + JsonTexto(*cobranca, "pixCopiaECola"));
    EXPECT_EQ(JsonTexto((*cobranca)["valor"], "original"),
              FormatarValorPonto(con().Escalar("SELECT VALOR FROM ATENDE_PIX").ComoMoeda()));
    EXPECT_TRUE(EsperarQue([&] { return Texto("SELECT STATUS FROM ATENDE_PIX") == "A"; }));
    EXPECT_EQ(sim->RespostasPara(kAna).size(), 2u);  // no static code besides the reply

    pg().efiPix.Pagar(txid);
    r = Esperar(jidAna, 2, 90s);
    ASSERT_EQ(r.size(), 2u) << Log();
    EXPECT_EQ(r[1], "Pix de teste do pedido " + pedido + " confirmado na homologacao. Aguarde a confirmacao da loja.");
    EXPECT_TRUE(EsperarQue([&] { return Texto("SELECT STATUS || AVISO FROM ATENDE_PIX") == "PS"; }));
    EXPECT_TRUE(ComecaCom(Texto("SELECT OBSERVACAO FROM DELIVERY WHERE COD_DELIVERY = " + pedido),
                          "PIX TESTE EFI CONFIRMADO | "));
    EXPECT_EQ(pg().efiPix.Chamadas("criar"), 1);
    EXPECT_EQ(pg().efiPix.Problemas(), std::vector<std::string>{});
    EXPECT_EQ(LogDoDia().find("Pix de teste do pedido " + pedido + ": falha"), std::string::npos) << LogDoDia();
    EXPECT_EQ(zelvora.Terminar(5s), 0);
    SemSegredos();
}

TEST_F(PontaAPontaPagamentos, ParadaLogoDepoisDeRegistrarOPedidoNaoRegistraOutroNoReinicio) {
    pg().PrepararLoja(con(), "");
    // The model call that follows registrar_pedido hangs until the stop.
    struct Estado {
        std::atomic<bool> travar{true};
        std::atomic<int> depoisDoRegistro{0};
    };
    auto estado = std::make_shared<Estado>();
    sim->IA().TrocarModelo(std::make_shared<ModeloComEspera>(modelo, [estado](const Json& pedido) {
        const std::string ultimo = pedido["messages"].back().dump();
        if (ultimo.find("tool_result") == std::string::npos || ultimo.find("registrado") == std::string::npos) return 0;
        ++estado->depoisDoRegistro;
        return estado->travar ? 120000 : 0;
    }));
    const Parametros daAna{{"F", "Fone: " + kAna}};
    IniciarComPagamentos();
    sim->ClienteEscreve(kAna, "Ana", "Olá! Vocês têm dipirona?");
    ASSERT_EQ(Esperar(kAna, 1).size(), 1u) << Log();
    sim->ClienteEscreve(kAna, "Ana", "Quero 2 da primeira opção, meu nome é Ana, retiro na loja e pago no Pix");
    ASSERT_TRUE(EsperarQue([&] { return estado->depoisDoRegistro.load() >= 1; }, 90s)) << Log();
    ASSERT_EQ(Contar("SELECT COUNT(*) FROM DELIVERY WHERE OBSERVACAO CONTAINING :F", daAna), 1);

    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(zelvora.Terminar(6s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 5s);
    EXPECT_EQ(sim->RespostasPara(kAna).size(), 1u);
    estado->travar = false;
    IniciarComPagamentos();
    auto r = Esperar(kAna, 2);
    ASSERT_EQ(r.size(), 2u) << Log();
    const std::string pedido = Texto("SELECT FK_DELIVERY FROM ATENDE_CONVERSA");
    EXPECT_NE(r[1].find("Pedido nº " + pedido), std::string::npos) << r[1];
    // the one order's test charge reaches the chat
    ASSERT_EQ(Esperar(jidAna, 1, 60s).size(), 1u) << Log();
    ASSERT_TRUE(EsperarQue([&] { return Texto("SELECT STATUS FROM ATENDE_PIX") == "A"; })) << Log();
    std::this_thread::sleep_for(6s);  // a second order's charge would go out meanwhile
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM DELIVERY WHERE OBSERVACAO CONTAINING :F", daAna), 1);
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM ATENDE_PIX"), 1);
    EXPECT_EQ(pg().efiPix.Chamadas("criar"), 1);
    EXPECT_EQ(sim->RespostasPara(jidAna).size(), 1u);
    EXPECT_EQ(sim->RespostasPara(kAna).size(), 2u);
    EXPECT_EQ(zelvora.Terminar(5s), 0);
}

class PontaAPontaCartao : public PontaAPontaPagamentos, public ::testing::WithParamInterface<const char*> {};

TEST_P(PontaAPontaCartao, LinkDeTesteDoPedidoAtePago) {
    const std::string provedor = GetParam();
    pg().PrepararLoja(con(), provedor);
    IniciarComPagamentos();
    sim->ClienteEscreve(kAna, "Ana", "Olá! Vocês têm dipirona?");
    ASSERT_EQ(Esperar(kAna, 1).size(), 1u) << Log();
    sim->ClienteEscreve(kAna, "Ana", "Quero 1 da primeira opção, meu nome é Ana, retiro na loja e pago no cartão pelo link");
    ASSERT_EQ(Esperar(kAna, 2).size(), 2u) << Log();
    ASSERT_TRUE(EsperarQue([&] { return Contar("SELECT COUNT(*) FROM ATENDE_CARTAO") == 1; })) << Log();
    const std::string pedido = Texto("SELECT FK_DELIVERY FROM ATENDE_CARTAO");
    const std::string ref = Texto("SELECT REFERENCIA FROM ATENDE_CARTAO");
    EXPECT_EQ(Texto("SELECT PROVEDOR FROM ATENDE_CARTAO"), provedor);

    // Every state the row goes through, as another computer of the store would see it.
    std::vector<std::string> estados;
    bool pago = false;
    const auto fim = std::chrono::steady_clock::now() + 150s;
    while (std::chrono::steady_clock::now() < fim) {
        const std::string e = Texto("SELECT STATUS FROM ATENDE_CARTAO");
        if (estados.empty() || estados.back() != e) estados.push_back(e);
        if (e == "PAGO_TESTE") break;  // "REVISAR" is also seen while the link is being made
        if (e == "AGUARDANDO" && !pago) {
            if (provedor == "EFI") pg().efiCobrancas.Pagar(ref);
            else if (provedor == "PAGBANK") pg().pagBank.Pagar(ref);
            else pg().mercadoPago.Pagar(ref);
            pago = true;
        }
        std::this_thread::sleep_for(200ms);
    }
    std::vector<std::string> esperados = {"CRIANDO", "ENVIAR", "AGUARDANDO", "PAGO_TESTE"};
    // The claim lasts as long as the create request: seen only when that one is slow.
    const auto revisar = std::find(estados.begin(), estados.end(), "REVISAR");
    if (revisar != estados.end() && revisar != estados.begin() && revisar + 1 != estados.end() &&
        *(revisar - 1) == "CRIANDO" && *(revisar + 1) == "ENVIAR")
        estados.erase(revisar);
    EXPECT_EQ(estados, esperados) << LogDoDia();

    const std::string url = Texto("SELECT URL_PAGAMENTO FROM ATENDE_CARTAO");
    EXPECT_TRUE(ComecaCom(url, "https://127.0.0.1:")) << url;
    EXPECT_EQ(sim->RespostasPara(jidAna),
              std::vector<std::string>{"Link de TESTE do pedido " + pedido + ". Use somente dados de teste: " + url});
    ProvedorFake& fake = provedor == "EFI" ? static_cast<ProvedorFake&>(pg().efiCobrancas)
                         : provedor == "PAGBANK" ? static_cast<ProvedorFake&>(pg().pagBank)
                                                 : static_cast<ProvedorFake&>(pg().mercadoPago);
    EXPECT_EQ(fake.Chamadas("criar"), 1);
    EXPECT_EQ(fake.Problemas(), std::vector<std::string>{});
    EXPECT_EQ(LogDoDia().find("Cartao por link"), std::string::npos) << LogDoDia();
    EXPECT_EQ(zelvora.Terminar(5s), 0);
    SemSegredos();
}

INSTANTIATE_TEST_SUITE_P(Provedores, PontaAPontaCartao, ::testing::Values("EFI", "PAGBANK", "MERCADO_PAGO"));

TEST_F(PontaAPontaPagamentos, MortoEsperandoOLinkNuncaPedeOutroEDeixaParaRevisar) {
    pg().PrepararLoja(con(), "MERCADO_PAGO");
    pg().mercadoPago.Atrasar("criar", 6000);
    IniciarComPagamentos();
    sim->ClienteEscreve(kAna, "Ana", "Olá! Vocês têm dipirona?");
    ASSERT_EQ(Esperar(kAna, 1).size(), 1u) << Log();
    sim->ClienteEscreve(kAna, "Ana", "Quero 1 da primeira opção, meu nome é Ana, retiro na loja e pago no cartão pelo link");
    ASSERT_EQ(Esperar(kAna, 2).size(), 2u) << Log();
    // SIGKILL while the provider is making the link.
    ASSERT_TRUE(EsperarQue([&] { return pg().mercadoPago.Chamadas("criar") == 1; }, 60s)) << Log();
    zelvora.Matar();
    EXPECT_EQ(Texto("SELECT STATUS FROM ATENDE_CARTAO"), "REVISAR");
    IniciarComPagamentos();
    std::this_thread::sleep_for(35s);  // two of the row's 15 s turns
    EXPECT_TRUE(zelvora.Vivo());
    EXPECT_EQ(Texto("SELECT STATUS FROM ATENDE_CARTAO"), "REVISAR");
    EXPECT_EQ(pg().mercadoPago.Chamadas("criar"), 1);
    EXPECT_TRUE(Texto("SELECT COALESCE(ID_COBRANCA, '') FROM ATENDE_CARTAO").empty());
    EXPECT_TRUE(sim->RespostasPara(jidAna).empty());
    EXPECT_EQ(zelvora.Terminar(5s), 0);
    SemSegredos();
}
