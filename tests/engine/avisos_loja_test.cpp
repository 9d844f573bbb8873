#include "engine/avisos_loja.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "assistant/historico.h"
#include "common/texto.h"
#include "engine/config.h"
#include "engine/inativos.h"
#include "engine/motor.h"
#include "tests/support/contexto_teste.h"
#include "tests/support/simulador.h"

using namespace zv;
using namespace zv::teste;

namespace {

const std::string kFone = "5519991114444";

class AvisosLoja : public ::testing::Test {
protected:
    AvisosLoja() {
        t.EscreverIni(sim.TextoIni());
        t.ctx.Ajustar().FEnderecos.evolutionUrl = sim.UrlGateway();
        t.ctx.Ajustar().FEnderecos.evolutionApiKey = "chave-simulador";
        CarregarConfig(t.ctx);
        EXPECT_TRUE(t.ctx.FConfigOk) << t.rel.UltimoStatus().first;
        t.ctx.CriarClientesHttp();
    }
    ~AvisosLoja() override {
        t.ctx.FHttp.reset();
        t.ctx.FHttpRapido.reset();
    }
    Conexao& con() { return t.db.Con(); }
    TDateTime Agora() const { return t.relogio.agora; }

    // A notice queued `minutos` ago; with an explicit code when given.
    int64_t Aviso(const std::string& telefone, const std::string& texto, const std::string& local = "",
                  int minutos = 5, int64_t codigo = 0) {
        if (codigo == 0) codigo = con().Escalar("SELECT GEN_ID(GEN_ATENDE_ENVIO, 1) FROM RDB$DATABASE").ComoInt64();
        con().Executar("INSERT INTO ATENDE_ENVIO (CODIGO, TELEFONE, TEXTO, CRIADO_EM, LOCALIZACAO) VALUES (:C, :T, :X, :H, :L)",
                       {{"C", codigo},
                        {"T", telefone.empty() ? Valor::Nulo(TipoValor::Texto) : Valor(telefone)},
                        {"X", texto.empty() ? Valor::Nulo(TipoValor::Texto) : Valor(texto)},
                        {"H", Valor::DataHora(SomarMinutos(Agora(), -minutos))},
                        {"L", local.empty() ? Valor::Nulo(TipoValor::Texto) : Valor(local)}});
        return codigo;
    }
    bool Marcado(int64_t codigo) {
        return !con().Abrir("SELECT ENVIADO_EM FROM ATENDE_ENVIO WHERE CODIGO = :C", {{"C", codigo}}).Campo("ENVIADO_EM").EhNulo();
    }
    int64_t Conversa(const std::string& telefone, const std::string& historico) {
        const int64_t c = con().Escalar("SELECT GEN_ID(GEN_ATENDE_CONVERSA, 1) FROM RDB$DATABASE").ComoInt64();
        con().Executar("INSERT INTO ATENDE_CONVERSA (CODIGO, REMOTE_JID, TELEFONE, NOME, ULTIMA_MSG, SITUACAO, HISTORICO) "
                       "VALUES (:C, :J, :T, 'Rita', :U, 'F', :H)",
                       {{"C", c}, {"J", telefone + "@s.whatsapp.net"}, {"T", telefone},
                        {"U", Valor::DataHora(SomarMinutos(Agora(), -600))}, {"H", Valor::Blob(historico)}});
        return c;
    }
    std::string Historico(int64_t c) {
        return con().Escalar("SELECT HISTORICO FROM ATENDE_CONVERSA WHERE CODIGO = :C", {{"C", c}}).ComoTexto();
    }
    std::vector<std::string> Mensagens(int64_t c) {
        std::vector<std::string> v;
        Resultado r = con().Abrir("SELECT ORIGEM, TEXTO FROM ATENDE_MENSAGEM WHERE FK_CONVERSA = :C ORDER BY CODIGO", {{"C", c}});
        for (; !r.Fim(); r.Proximo()) v.push_back(r.Campo("ORIGEM").ComoTexto() + ":" + r.Campo("TEXTO").ComoTexto());
        return v;
    }

    zvt::ContextoTeste t;
    Simulador sim;
};

}  // namespace

TEST_F(AvisosLoja, NumeroENota) {
    struct Caso {
        const char* telefone;
        const char* numero;
    } casos[] = {
        {"(19) 99111-4444", "5519991114444"},       // area code and nine digits: 11
        {"(19) 3232-1111", "551932321111"},         // a landline: 10
        {"+55 (19) 99111-4444", "5519991114444"},   // already with the country code: 13
        {"55 19 3232-1111", "551932321111"},        // 12
        {"", ""},
        {"sem número", ""},
    };
    for (const auto& c : casos) EXPECT_EQ(NumeroDoAviso(c.telefone), c.numero) << c.telefone;
    EXPECT_EQ(NotaDoAviso("Seu pedido saiu para entrega", CodificarDataHora(2026, 3, 5, 9, 7, 0)),
              "[Mensagem que a loja enviou ao cliente em 05/03 09:07: \"Seu pedido saiu para entrega\"]");
}

TEST_F(AvisosLoja, QuinzeAvisosDezPorPassadaEmOrdemDoCodigo) {
    // inserted out of order: the code decides
    for (int i = 15; i >= 1; --i) Aviso("19 99111-" + std::to_string(4400 + i), "aviso " + std::to_string(i), "", 5, 100 + i);
    EnviarAvisosLoja(t.ctx);
    auto enviados = sim.Gateway().Enviados();
    ASSERT_EQ(enviados.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(enviados[i].texto, "aviso " + std::to_string(i + 1));
        EXPECT_EQ(enviados[i].numero, "551999111" + std::to_string(4401 + i));
        EXPECT_TRUE(Marcado(101 + i));
    }
    for (int i = 11; i <= 15; ++i) EXPECT_FALSE(Marcado(100 + i));
    EXPECT_TRUE(t.rel.TemLog(">> (aviso da loja para 5519991114401) aviso 1"));

    EnviarAvisosLoja(t.ctx);
    enviados = sim.Gateway().Enviados();
    ASSERT_EQ(enviados.size(), 15u);
    for (int i = 10; i < 15; ++i) EXPECT_EQ(enviados[i].texto, "aviso " + std::to_string(i + 1));
    EnviarAvisosLoja(t.ctx);
    EXPECT_EQ(sim.Gateway().Enviados().size(), 15u);  // each once
}

TEST_F(AvisosLoja, SemTelefoneOuTextoSoMarca) {
    const int64_t semTexto = Aviso(kFone, "");
    const int64_t semFone = Aviso("", "Seu pedido saiu");
    const int64_t foneSemDigitos = Aviso("não informado", "Seu pedido saiu");
    EnviarAvisosLoja(t.ctx);
    EXPECT_TRUE(Marcado(semTexto));
    EXPECT_TRUE(Marcado(semFone));
    EXPECT_TRUE(Marcado(foneSemDigitos));
    EXPECT_TRUE(sim.Gateway().Enviados().empty());
    EXPECT_TRUE(t.rel.Logs().empty());
}

TEST_F(AvisosLoja, TextoAntesDoPinoELocalIlegivelSoTexto) {
    Aviso(kFone, "Seu pedido saiu para entrega", " -22.9064,-47.0616 ");
    Aviso("5519991115555", "Seu pedido saiu para entrega", "perto da praça");
    EnviarAvisosLoja(t.ctx);
    auto para = sim.Gateway().EnviadosPara(kFone);
    ASSERT_EQ(para.size(), 2u);
    EXPECT_EQ(para[0].tipo, "texto");
    EXPECT_EQ(para[1].tipo, "localizacao");
    EXPECT_DOUBLE_EQ(para[1].latitude, -22.9064);
    EXPECT_DOUBLE_EQ(para[1].longitude, -47.0616);
    EXPECT_EQ(para[1].nome, "Local de entrega");
    auto outro = sim.Gateway().EnviadosPara("5519991115555");
    ASSERT_EQ(outro.size(), 1u);
    EXPECT_EQ(outro[0].tipo, "texto");
}

TEST_F(AvisosLoja, GatewayRecusaMarcaUmErroSemPinoNemConversa) {
    const int64_t c = Conversa(kFone, "[]");
    const int64_t a = Aviso(kFone, "Seu pedido saiu", "-22.9064,-47.0616");
    sim.Gateway().RecusarNumero(kFone);
    EnviarAvisosLoja(t.ctx);
    EXPECT_TRUE(Marcado(a));
    EXPECT_TRUE(t.rel.TemLog("ERRO ao enviar aviso da loja para " + kFone));
    EXPECT_EQ(sim.Gateway().Chamadas(RotaEvolution::EnviarLocalizacao), 0);
    EXPECT_TRUE(Mensagens(c).empty());
    EXPECT_EQ(Historico(c), "[]");
    EnviarAvisosLoja(t.ctx);  // taken once: not tried again
    // a refusal (4xx) shows the gateway did not take it: one request, no resend
    EXPECT_EQ(sim.Gateway().Chamadas(RotaEvolution::EnviarTexto), 1);
}

TEST_F(AvisosLoja, NotaEntraNoHistoricoPelaRegraDoTextoDoUsuario) {
    const std::string outro = "5519991116666";
    // the latest conversation of the phone gets it
    const int64_t antiga = Conversa(kFone, "[]");
    const int64_t terminaComAssistente = Conversa(
        kFone, R"([{"role":"user","content":[{"type":"text","text":"oi"}]},{"role":"assistant","content":[{"type":"text","text":"Olá!"}]}])");
    const int64_t terminaComUsuario = Conversa(outro, R"([{"role":"user","content":[{"type":"text","text":"oi"}]}])");
    Aviso("(19) 99111-4444", "Seu pedido saiu para entrega");
    Aviso(outro, "Pedido pronto para retirar");
    EnviarAvisosLoja(t.ctx);

    EXPECT_TRUE(Mensagens(antiga).empty());
    EXPECT_EQ(Mensagens(terminaComAssistente), std::vector<std::string>{"R:Seu pedido saiu para entrega"});
    Json h = LerHistorico(Historico(terminaComAssistente));
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[2], (Json{{"role", "user"},
                          {"content", Json::array({{{"type", "text"},
                                                    {"text", NotaDoAviso("Seu pedido saiu para entrega", Agora())}}})}}));
    h = LerHistorico(Historico(terminaComUsuario));
    ASSERT_EQ(h.size(), 1u);
    ASSERT_EQ(h[0]["content"].size(), 2u);
    EXPECT_EQ(h[0]["content"][1]["text"], "[Mensagem que a loja enviou ao cliente em 16/12 10:00: \"Pedido pronto para retirar\"]");
    // the reply row keeps the gateway's id, as every message the engine sends
    EXPECT_EQ(con().Escalar("SELECT MSG_ID FROM ATENDE_MENSAGEM WHERE FK_CONVERSA = :C", {{"C", terminaComUsuario}}).ComoTexto(),
              sim.Gateway().EnviadosPara(outro).back().id);
}

TEST_F(AvisosLoja, HistoricoVazioOuIlegivelFicaComoEstava) {
    const std::vector<std::string> historicos = {"", "não é json"};
    for (size_t i = 0; i < historicos.size(); ++i) {
        const std::string fone = "551999111700" + std::to_string(i);
        const int64_t c = Conversa(fone, historicos[i]);
        Aviso(fone, "Seu pedido saiu");
        EnviarAvisosLoja(t.ctx);
        EXPECT_EQ(sim.RespostasPara(fone).size(), 1u);
        EXPECT_EQ(Mensagens(c).size(), 1u);
        EXPECT_EQ(Historico(c), historicos[i]);
    }
}

TEST_F(AvisosLoja, HistoricoQueNaoEListaEncerraAPassadaComALinhaTomada) {
    const int64_t c = Conversa(kFone, R"({"role":"user"})");
    const int64_t a = Aviso(kFone, "Seu pedido saiu");
    const int64_t depois = Aviso("5519991118888", "Outro aviso");
    EXPECT_THROW(EnviarAvisosLoja(t.ctx), std::runtime_error);
    EXPECT_TRUE(Marcado(a));
    EXPECT_EQ(Mensagens(c).size(), 1u);
    EXPECT_FALSE(Marcado(depois));
    EnviarAvisosLoja(t.ctx);  // the next pass goes on with the rest
    EXPECT_TRUE(Marcado(depois));
    EXPECT_EQ(sim.RespostasPara(kFone).size(), 1u);
}

TEST_F(AvisosLoja, BancoSemLocalizacaoEnviaSemPino) {
    con().Executar("ALTER TABLE ATENDE_ENVIO DROP LOCALIZACAO");
    for (int i = 0; i < 3; ++i)
        con().Executar("INSERT INTO ATENDE_ENVIO (CODIGO, TELEFONE, TEXTO, CRIADO_EM) VALUES (GEN_ID(GEN_ATENDE_ENVIO, 1), :T, :X, :H)",
                       {{"T", kFone}, {"X", "aviso " + std::to_string(i)}, {"H", Valor::DataHora(Agora())}});
    EnviarAvisosLoja(t.ctx);
    auto e = sim.Gateway().EnviadosPara(kFone);
    ASSERT_EQ(e.size(), 3u);
    for (const auto& x : e) EXPECT_EQ(x.tipo, "texto");
}

TEST_F(AvisosLoja, AvisoDeMaisDeUmDiaNuncaSaiNemEMarcado) {
    const int64_t velho = Aviso(kFone, "velho", "", 25 * 60);
    const int64_t recente = Aviso("5519991119999", "recente", "", 23 * 60);
    for (int i = 0; i < 2; ++i) EnviarAvisosLoja(t.ctx);
    EXPECT_FALSE(Marcado(velho));
    EXPECT_TRUE(sim.RespostasPara(kFone).empty());
    EXPECT_TRUE(Marcado(recente));
}

TEST_F(AvisosLoja, ClienteComTurnoEmCursoRecebeNaPassadaSeguinte) {
    const int64_t c = Conversa(kFone, "[]");
    const int64_t a = Aviso(kFone, "Seu pedido saiu");
    const int64_t outro = Aviso("5519991117777", "Outro aviso");
    t.ctx.FEmAndamento[kFone + "@s.whatsapp.net"] = TPendente{};
    EnviarAvisosLoja(t.ctx);
    EXPECT_FALSE(Marcado(a));
    EXPECT_TRUE(sim.RespostasPara(kFone).empty());
    EXPECT_TRUE(Marcado(outro)) << "the others do not wait";
    t.ctx.FEmAndamento.clear();
    EnviarAvisosLoja(t.ctx);
    EXPECT_TRUE(Marcado(a));
    EXPECT_EQ(Mensagens(c).size(), 1u);
    EXPECT_EQ(LerHistorico(Historico(c)).size(), 1u);
}

// --- in the main loop: notices go out while paused; idle conversations wait for the pause
// to end and are then reminded on a worker.

namespace {

class RelogioDoLaco : public IRelogio {
public:
    TDateTime Agora() const override {
        std::lock_guard<std::mutex> g(m);
        return agora;
    }
    mutable std::mutex m;
    TDateTime agora = CodificarDataHora(2026, 12, 16, 10, 0, 0);
};

bool EsperarQue(const std::function<bool()>& cond, int segundos) {
    for (int i = 0; i < segundos * 10; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return cond();
}

}  // namespace

TEST(LacoPrincipalAvisosELembretes, PausadoSoOsAvisosSaem) {
    auto roteiro = std::make_shared<RoteiroIA>();
    OpcoesSimulador o;
    o.modelo = roteiro;
    Simulador sim(o);
    zvt::BancoTeste db;
    const std::string pasta = zvt::PastaTemporaria("laco") + "/";
    zvt::EscreverArquivo(pasta + "Banco.ini", db.TextoBancoIni());
    zvt::EscreverArquivo(pasta + "Zelvora.ini", sim.TextoIni());
    RelogioDoLaco relogio;
    const TDateTime antes = SomarMinutos(relogio.agora, -30);
    db.Con().Executar("INSERT INTO ATENDE_ENVIO (CODIGO, TELEFONE, TEXTO, CRIADO_EM) VALUES (1, :T, 'Pedido saiu', :H)",
                      {{"T", kFone}, {"H", Valor::DataHora(relogio.agora)}});
    db.Con().Executar("INSERT INTO ATENDE_CONVERSA (CODIGO, REMOTE_JID, TELEFONE, NOME, ULTIMA_MSG, SITUACAO, HISTORICO) "
                      "VALUES (9001, '5519991113333@s.whatsapp.net', '5519991113333', 'Rui', :U, 'R', :H)",
                      {{"U", Valor::DataHora(antes)},
                       {"H", Valor::Blob(R"([{"role":"user","content":[{"type":"text","text":"oi"}]},)"
                                         R"({"role":"assistant","content":[{"type":"text","text":"Olá!"}]}])")}});
    db.Con().Executar("INSERT INTO ATENDE_MENSAGEM (CODIGO, FK_CONVERSA, DATA_HORA, ORIGEM, TEXTO) VALUES (GEN_ID(GEN_ATENDE_MENSAGEM, 1), 9001, :D, 'R', 'Olá!')",
                      {{"D", Valor::DataHora(antes)}});
    roteiro->Texto("Rui, ainda quer seguir com o pedido?");

    DespachanteThread despachante;
    {
        TAtendeMotor motor(pasta, despachante, &relogio);
        motor.SetPausado(true);
        motor.Start();
        EXPECT_TRUE(EsperarQue([&] { return sim.RespostasPara(kFone).size() == 1; }, 30));
        std::this_thread::sleep_for(std::chrono::seconds(3));
        EXPECT_TRUE(sim.RespostasPara("5519991113333").empty());
        EXPECT_TRUE(sim.IA().Pedidos().empty());

        motor.SetPausado(false);
        EXPECT_TRUE(EsperarQue([&] { return sim.RespostasPara("5519991113333").size() == 1; }, 30));
        EXPECT_TRUE(EsperarQue([&] { return !db.Con().Escalar("SELECT LEMBRETE_EM FROM ATENDE_CONVERSA WHERE CODIGO = 9001").EhNulo(); }, 10))
            << zvt::LerArquivo(motor.ArquivoLog(relogio.agora));
        motor.Terminate();
        EXPECT_TRUE(motor.WaitFor(5000));
    }
    EXPECT_EQ(sim.RespostasPara("5519991113333"), std::vector<std::string>{"Rui, ainda quer seguir com o pedido?"});
    zvt::ApagarPasta(pasta);
}
