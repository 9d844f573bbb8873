#include "engine/inativos.h"

#include <gtest/gtest.h>

#include "assistant/historico.h"
#include "common/texto.h"
#include "engine/atendentes.h"
#include "engine/config.h"
#include "engine/conversas.h"
#include "engine/fila.h"
#include "engine/turno.h"
#include "tests/support/contexto_teste.h"
#include "tests/support/simulador.h"

using namespace zv;
using namespace zv::teste;

namespace {

const char* const kHistorico =
    R"([{"role":"user","content":[{"type":"text","text":"tem dipirona?"}]},)"
    R"({"role":"assistant","content":[{"type":"text","text":"Temos sim! Quantas caixas?"}]}])";

// Answers from the script and raises the engine's pause flag while doing so.
class ModeloQuePausa : public IModeloIA {
public:
    ModeloQuePausa(std::shared_ptr<RoteiroIA> r, std::atomic<bool>& p) : roteiro(std::move(r)), pausa(p) {}
    RespostaModelo Responder(const Json& pedido) override {
        pausa = true;
        return roteiro->Responder(pedido);
    }
    std::shared_ptr<RoteiroIA> roteiro;
    std::atomic<bool>& pausa;
};

class Inativos : public ::testing::Test {
protected:
    Inativos() : sim(Opcoes()) {
        t.EscreverIni(sim.TextoIni());
        t.ctx.Ajustar().FEnderecos.evolutionUrl = sim.UrlGateway();
        t.ctx.Ajustar().FEnderecos.evolutionApiKey = "chave-simulador";
        CarregarConfig(t.ctx);
        EXPECT_TRUE(t.ctx.FConfigOk) << t.rel.UltimoStatus().first;
        t.ctx.Ajustar().FLembreteMin = 20;
        t.ctx.Ajustar().FEncerrarMin = 15;
        t.ctx.pausado = &pausado;
        t.ctx.CriarClientesHttp();
    }
    ~Inativos() override {
        t.ctx.FHttp.reset();
        t.ctx.FHttpRapido.reset();
    }
    OpcoesSimulador Opcoes() {
        OpcoesSimulador o;
        o.modelo = roteiro;
        return o;
    }
    Conexao& con() { return t.db.Con(); }
    TDateTime Agora() const { return t.relogio.agora; }

    // A conversation saved `minutos` ago whose newest message has origin `ultima`.
    int64_t Conversa(const std::string& fone, int minutos, const std::string& historico = kHistorico,
                     const std::string& ultima = "R", const std::string& situacao = "R") {
        const int64_t c = con().Escalar("SELECT GEN_ID(GEN_ATENDE_CONVERSA, 1) FROM RDB$DATABASE").ComoInt64();
        const TDateTime quando = SomarMinutos(Agora(), -minutos);
        con().Executar(
            "INSERT INTO ATENDE_CONVERSA (CODIGO, REMOTE_JID, TELEFONE, NOME, INICIO, ULTIMA_MSG, SITUACAO, HISTORICO) "
            "VALUES (:C, :J, :T, :N, :I, :U, :S, :H)",
            {{"C", c}, {"J", fone + "@s.whatsapp.net"}, {"T", fone}, {"N", "Cliente " + fone.substr(fone.size() - 4)},
             {"I", Valor::DataHora(quando)}, {"U", Valor::DataHora(quando)}, {"S", situacao}, {"H", Valor::Blob(historico)}});
        Mensagem(c, "C", "tem dipirona?", quando);
        Mensagem(c, ultima, "Temos sim! Quantas caixas?", quando);
        return c;
    }
    void Mensagem(int64_t conversa, const std::string& origem, const std::string& texto, TDateTime quando) {
        con().Executar("INSERT INTO ATENDE_MENSAGEM (CODIGO, FK_CONVERSA, DATA_HORA, ORIGEM, TEXTO) VALUES "
                       "(GEN_ID(GEN_ATENDE_MENSAGEM, 1), :C, :D, :O, :T)",
                       {{"C", conversa}, {"D", Valor::DataHora(quando)}, {"O", origem}, {"T", texto}});
    }
    Resultado Linha(int64_t c) { return con().Abrir("SELECT * FROM ATENDE_CONVERSA WHERE CODIGO = :C", {{"C", c}}); }
    std::string Situacao(int64_t c) { return Aparar(Linha(c).Campo("SITUACAO").ComoTexto()); }
    bool Lembrada(int64_t c) { return !Linha(c).Campo("LEMBRETE_EM").EhNulo(); }
    std::vector<std::pair<std::string, std::string>> Mensagens(int64_t c) {
        std::vector<std::pair<std::string, std::string>> v;
        Resultado r = con().Abrir("SELECT ORIGEM, TEXTO FROM ATENDE_MENSAGEM WHERE FK_CONVERSA = :C ORDER BY CODIGO",
                                  {{"C", c}});
        for (; !r.Fim(); r.Proximo()) v.emplace_back(r.Campo("ORIGEM").ComoTexto(), r.Campo("TEXTO").ComoTexto());
        return v;
    }
    void Verificar() { VerificarInativos(t.ctx); }

    zvt::ContextoTeste t;
    std::atomic<bool> pausado{false};
    std::shared_ptr<RoteiroIA> roteiro = std::make_shared<RoteiroIA>();
    Simulador sim;
};

}  // namespace

TEST_F(Inativos, TextosFixos) {
    EXPECT_EQ(AvisoDeInatividade(20),
              "[Aviso do sistema, não é mensagem do cliente: o cliente não responde há 20 minutos. Se havia um pedido "
              "sendo montado e ainda não registrado, escreva UMA mensagem curta perguntando se ele ainda deseja continuar "
              "com o pedido (lembre em poucas palavras o que era e onde parou). Se não havia pedido em andamento (ele só "
              "tirou uma dúvida, agradeceu, se despediu ou o pedido já foi registrado), responda exatamente: NADA]");
    EXPECT_TRUE(TerminaCom(kTextoEncerramento, "te atende! \xF0\x9F\x98\x8A"));
    for (const char* s : {"NADA", "nada", "Nada.", "  nAdA, ele só tirou uma dúvida"}) EXPECT_TRUE(RespostaSemLembrete(s)) << s;
    for (const char* s : {"", "Ainda quer a dipirona?", "Não há NADA"}) EXPECT_FALSE(RespostaSemLembrete(s)) << s;
}

TEST_F(Inativos, SelecaoPeloTempoEPeloEstado) {
    struct Caso {
        const char* fone;
        int minutos;
        const char* ultima;
        const char* situacao;
        bool pedido, lembrada;
        bool espera;
    } casos[] = {
        {"5519990000019", 19, "R", "R", false, false, false},  // too soon
        {"5519990000021", 21, "R", "R", false, false, true},
        {"5519990000179", 179, "R", "R", false, false, true},
        {"5519990000181", 181, "R", "R", false, false, false},  // too old: never
        {"5519990000001", 30, "C", "R", false, false, false},   // the customer spoke last
        {"5519990000002", 30, "A", "R", false, false, false},   // a person spoke last
        {"5519990000003", 30, "R", "A", false, false, false},   // a person holds it
        {"5519990000004", 30, "R", "R", true, false, false},    // order registered
        {"5519990000005", 30, "R", "R", false, true, false},    // reminded already
    };
    for (const auto& c : casos) {
        const int64_t cod = Conversa(c.fone, c.minutos, kHistorico, c.ultima, c.situacao);
        if (c.pedido) con().Executar("UPDATE ATENDE_CONVERSA SET FK_DELIVERY = 1 WHERE CODIGO = :C", {{"C", cod}});
        if (c.lembrada)
            con().Executar("UPDATE ATENDE_CONVERSA SET LEMBRETE_EM = :L WHERE CODIGO = :C",
                           {{"L", Valor::DataHora(SomarMinutos(Agora(), -1))}, {"C", cod}});
    }
    Verificar();
    for (const auto& c : casos)
        EXPECT_EQ(sim.RespostasPara(c.fone).size(), c.espera ? 1u : 0u) << c.fone;
    // oldest first; the default answer of the script is "ok"
    auto enviados = sim.Gateway().Enviados();
    ASSERT_EQ(enviados.size(), 2u);
    EXPECT_EQ(enviados[0].numero, "5519990000179");
    EXPECT_EQ(enviados[0].texto, "ok");
}

TEST_F(Inativos, RespostaNadaErroOuVaziaFechaSemMensagem) {
    struct Caso {
        const char* fone;
        std::function<void()> roteirizar;
        std::string log;
    } casos[] = {
        {"5519990000101", [&] { roteiro->Texto("NADA"); }, "Conversa com Cliente 0101 encerrada (sem pedido em andamento)"},
        {"5519990000102", [&] { roteiro->Texto("nada."); }, "Conversa com Cliente 0102 encerrada (sem pedido em andamento)"},
        {"5519990000103", [&] { roteiro->Texto("Nada: ele só perguntou o preço e agradeceu."); },
         "Conversa com Cliente 0103 encerrada (sem pedido em andamento)"},
        {"5519990000104", [&] { roteiro->Texto("   "); }, "Conversa com Cliente 0104 encerrada (sem pedido em andamento)"},
        {"5519990000105", [&] { roteiro->Status(400, "pedido ruim"); },
         "ERRO IA no lembrete de 5519990000105: ia.php 400: pedido ruim"},
        {"5519990000106", [&] { roteiro->Cru("isto não é json"); },
         "ERRO IA no lembrete de 5519990000106: resposta da IA inválida"},
    };
    for (const auto& c : casos) {
        const int64_t cod = Conversa(c.fone, 25);
        const std::string antes = Linha(cod).Campo("HISTORICO").ComoTexto();
        c.roteirizar();
        Verificar();
        EXPECT_EQ(Situacao(cod), "F") << c.fone;
        EXPECT_FALSE(Lembrada(cod)) << c.fone;
        EXPECT_TRUE(sim.RespostasPara(c.fone).empty()) << c.fone;
        EXPECT_EQ(Mensagens(cod).size(), 2u) << c.fone;
        EXPECT_EQ(Linha(cod).Campo("HISTORICO").ComoTexto(), antes) << "the notice is not saved";
        EXPECT_TRUE(t.rel.TemLog(c.log)) << c.log;
    }
    EXPECT_EQ(roteiro->Restantes(), 0u);
}

TEST_F(Inativos, LembreteComFerramentaEnviadoGuardadoEOClienteVolta) {
    const std::string fone = "5519990000200";
    const int64_t cod = Conversa(fone, 21);
    const TDateTime ultima = Linha(cod).Campo("ULTIMA_MSG").ComoDataHora();
    roteiro->Ferramentas({{"buscar_produtos", Json{{"texto", "dipirona"}}}});
    roteiro->Texto("Oi! Ainda quer as caixas de dipirona?\r\nÉ só me dizer quantas.");
    Verificar();

    ASSERT_EQ(sim.RespostasPara(fone), std::vector<std::string>{"Oi! Ainda quer as caixas de dipirona?\r\nÉ só me dizer quantas."});
    // the model got the notice as the last user text, joined to no earlier user turn
    auto pedidos = sim.IA().Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    const Json& enviado = pedidos[0]["messages"];
    ASSERT_EQ(enviado.size(), 3u);
    EXPECT_EQ(enviado[2]["content"][0]["text"], AvisoDeInatividade(20));
    EXPECT_EQ(pedidos[1]["messages"].size(), 5u);  // + the tool call and its result

    auto msgs = Mensagens(cod);
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[2].first, "R");
    EXPECT_EQ(con().Escalar("SELECT FIRST 1 MSG_ID FROM ATENDE_MENSAGEM ORDER BY CODIGO DESC").ComoTexto(),
              sim.Gateway().Enviados().back().id);
    Resultado c = Linha(cod);
    EXPECT_EQ(c.Campo("LEMBRETE_EM").ComoDataHora(), Agora());
    EXPECT_EQ(c.Campo("ULTIMA_MSG").ComoDataHora(), ultima);
    EXPECT_EQ(Aparar(c.Campo("SITUACAO").ComoTexto()), "R");
    Json h = LerHistorico(c.Campo("HISTORICO").ComoTexto());
    ASSERT_EQ(h.size(), 6u);
    EXPECT_EQ(h[2]["content"][0]["text"], AvisoDeInatividade(20));
    EXPECT_EQ(h[5]["role"], "assistant");
    EXPECT_TRUE(t.rel.TemLog(">> (lembrete para Cliente 0200) Oi! Ainda quer as caixas de dipirona? É só me dizer quantas."));

    // reminded once: the next check leaves it alone
    t.relogio.Avancar(60);
    Verificar();
    EXPECT_EQ(sim.RespostasPara(fone).size(), 1u);

    // the customer answers: the reminder is cleared and the new text follows the reminder
    roteiro->Texto("Perfeito, separo 2.");
    TPendente p;
    p.RemoteJid = fone + "@s.whatsapp.net";
    p.Telefone = fone;
    p.Nome = "Cliente";
    p.Partes = {"quero 2"};
    p.MsgIds = {"M1"};
    AtenderConversa(t.ctx, p);
    EXPECT_FALSE(Lembrada(cod));
    h = LerHistorico(Linha(cod).Campo("HISTORICO").ComoTexto());
    ASSERT_EQ(h.size(), 8u);
    EXPECT_EQ(h[6]["role"], "user");
    EXPECT_NE(h[6]["content"][0]["text"].get<std::string>().find("quero 2"), std::string::npos);
}

TEST_F(Inativos, SeisConversasCincoAgoraASextaNaProxima) {
    std::vector<std::string> fones;
    for (int i = 0; i < 6; ++i) {
        fones.push_back("55199900003" + std::to_string(10 + i));
        Conversa(fones.back(), 60 - i);  // the first is the oldest
    }
    Verificar();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(sim.RespostasPara(fones[i]).size(), i < 5 ? 1u : 0u) << i;
    t.relogio.Avancar(60);
    Verificar();
    for (const auto& f : fones) EXPECT_EQ(sim.RespostasPara(f).size(), 1u) << f;
}

TEST_F(Inativos, PausaDuranteOsLembretesParaDepoisDaConversaENaoEncerra) {
    sim.IA().TrocarModelo(std::make_shared<ModeloQuePausa>(roteiro, pausado));
    const int64_t a = Conversa("5519990000401", 40);
    const int64_t b = Conversa("5519990000402", 30);
    const int64_t velha = Conversa("5519990000403", 50);
    con().Executar("UPDATE ATENDE_CONVERSA SET LEMBRETE_EM = :L WHERE CODIGO = :C",
                   {{"L", Valor::DataHora(SomarMinutos(Agora(), -20))}, {"C", velha}});
    roteiro->Texto("Ainda quer a dipirona?");
    Verificar();
    EXPECT_TRUE(Lembrada(a));  // the conversation in hand is finished
    EXPECT_FALSE(Lembrada(b));
    EXPECT_TRUE(sim.RespostasPara("5519990000402").empty());
    EXPECT_EQ(Situacao(velha), "R") << "no closing in a check cut by the pause";
    EXPECT_TRUE(sim.RespostasPara("5519990000403").empty());

    pausado = false;
    t.relogio.Avancar(60);
    sim.IA().TrocarModelo(roteiro);
    Verificar();
    EXPECT_TRUE(Lembrada(b));
    EXPECT_EQ(Situacao(velha), "F");
}

TEST_F(Inativos, DespedidaUmaVezDepoisDoPrazo) {
    const std::string fone = "5519990000500";
    const int64_t cod = Conversa(fone, 21);
    roteiro->Texto("Ainda quer a dipirona?");
    Verificar();
    ASSERT_TRUE(Lembrada(cod));

    t.relogio.Avancar(15 * 60);  // exactly 15 minutes: not yet
    Verificar();
    EXPECT_EQ(sim.RespostasPara(fone).size(), 1u);
    EXPECT_EQ(Situacao(cod), "R");

    t.relogio.Avancar(61);
    Verificar();
    auto r = sim.RespostasPara(fone);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1], kTextoEncerramento);
    EXPECT_EQ(Situacao(cod), "F");
    EXPECT_FALSE(Lembrada(cod));
    auto msgs = Mensagens(cod);
    ASSERT_EQ(msgs.size(), 4u);
    EXPECT_EQ(msgs[3].first, "R");
    EXPECT_TRUE(TerminaCom(msgs[3].second, "te atende! ?"));  // what the WIN1252 column holds of the emoji
    EXPECT_TRUE(t.rel.TemLog(">> (atendimento encerrado por falta de resposta: Cliente 0500)"));

    for (int i = 0; i < 2; ++i) {
        t.relogio.Avancar(60);
        Verificar();
    }
    EXPECT_EQ(sim.RespostasPara(fone).size(), 2u);
    EXPECT_EQ(sim.IA().Pedidos().size(), 1u);
}

TEST_F(Inativos, DespedidaRecusadaFechaDoMesmoJeito) {
    const std::string fone = "5519990000510";
    const int64_t cod = Conversa(fone, 40);
    con().Executar("UPDATE ATENDE_CONVERSA SET LEMBRETE_EM = :L WHERE CODIGO = :C",
                   {{"L", Valor::DataHora(SomarMinutos(Agora(), -16))}, {"C", cod}});
    sim.Gateway().RecusarNumero(fone);
    Verificar();
    EXPECT_EQ(Situacao(cod), "F");
    EXPECT_FALSE(Lembrada(cod));
    EXPECT_EQ(Mensagens(cod).size(), 2u);
    EXPECT_TRUE(t.rel.TemLog("ERRO ao enviar a despedida para " + fone));
    EXPECT_FALSE(t.rel.TemLog("atendimento encerrado por falta de resposta"));
}

TEST_F(Inativos, HistoricoVazioOuIlegivelFechaSemPerguntarAoModelo) {
    const std::vector<std::string> historicos = {"[]", "", "  ", "isto não é json", "[{\"role\""};
    std::vector<int64_t> cods;
    for (size_t i = 0; i < historicos.size(); ++i) cods.push_back(Conversa("551999000060" + std::to_string(i), 30, historicos[i]));
    Verificar();
    for (size_t i = 0; i < cods.size(); ++i) EXPECT_EQ(Situacao(cods[i]), "F") << historicos[i];
    EXPECT_TRUE(sim.IA().Pedidos().empty());
    EXPECT_TRUE(sim.Gateway().Enviados().empty());
}

TEST_F(Inativos, HistoricoQueNaoELista) {
    const int64_t ruim = Conversa("5519990000700", 40, R"({"role":"user"})");
    const int64_t boa = Conversa("5519990000701", 30);
    EXPECT_THROW(Verificar(), std::runtime_error);
    EXPECT_EQ(Situacao(ruim), "R");
    EXPECT_FALSE(Lembrada(boa)) << "the check ended at the broken row";
    EXPECT_TRUE(sim.IA().Pedidos().empty());
}

TEST_F(Inativos, GatewayRecusaOLembreteENadaEEscrito) {
    const std::string fone = "5519990000800";
    const int64_t cod = Conversa(fone, 25);
    const std::string antes = Linha(cod).Campo("HISTORICO").ComoTexto();
    sim.Gateway().Falhar(RotaEvolution::EnviarTexto, 3, 500);
    roteiro->Texto("Ainda quer a dipirona?");
    Verificar();
    EXPECT_FALSE(Lembrada(cod));
    EXPECT_EQ(Situacao(cod), "R");
    EXPECT_EQ(Mensagens(cod).size(), 2u);
    EXPECT_EQ(Linha(cod).Campo("HISTORICO").ComoTexto(), antes);
    EXPECT_TRUE(t.rel.TemLog("ERRO ao enviar o lembrete para " + fone));

    // the next check asks the model again and sends
    roteiro->Texto("Oi! Ainda quer a dipirona?");
    t.relogio.Avancar(60);
    Verificar();
    EXPECT_EQ(sim.RespostasPara(fone), std::vector<std::string>{"Oi! Ainda quer a dipirona?"});
    EXPECT_TRUE(Lembrada(cod));
    EXPECT_EQ(sim.IA().Pedidos().size(), 2u);
}

TEST_F(Inativos, ContatoComLotePendenteOuEmAtendimentoFicaDeFora) {
    const std::string pendente = "5519990000901", andamento = "5519990000902";
    const int64_t a = Conversa(pendente, 30);
    const int64_t b = Conversa(andamento, 30);
    TPendente p;
    p.RemoteJid = pendente + "@s.whatsapp.net";
    t.ctx.FPendentes[p.RemoteJid] = std::make_unique<TPendente>(p);
    t.ctx.FEmAndamento[andamento + "@s.whatsapp.net"] = TPendente{};
    // a reminded conversation whose customer just wrote gets no goodbye either
    con().Executar("UPDATE ATENDE_CONVERSA SET LEMBRETE_EM = :L WHERE CODIGO = :C",
                   {{"L", Valor::DataHora(SomarMinutos(Agora(), -20))}, {"C", b}});
    Verificar();
    EXPECT_FALSE(Lembrada(a));
    EXPECT_EQ(Situacao(a), "R");
    EXPECT_EQ(Situacao(b), "R");
    EXPECT_TRUE(sim.Gateway().Enviados().empty());
    EXPECT_TRUE(sim.IA().Pedidos().empty());
}

TEST_F(Inativos, NoTrabalhadorOContatoFicaOcupadoAteConcluir) {
    const std::string fone = "5519990001000";
    const std::string jid = fone + "@s.whatsapp.net";
    const int64_t cod = Conversa(fone, 30);
    std::vector<std::pair<std::string, TTarefaContato>> entregues;
    VerificarInativos(t.ctx, [&](const std::string& j, TTarefaContato f) {
        entregues.emplace_back(j, std::move(f));
        return true;
    });
    ASSERT_EQ(entregues.size(), 1u);
    EXPECT_EQ(entregues[0].first, jid);
    ASSERT_TRUE(t.ctx.FEmAndamento.count(jid));
    EXPECT_TRUE(sim.IA().Pedidos().empty()) << "nothing runs on the main loop";

    // the customer writes while the reminder is being written: the batch waits for it
    auto lote = std::make_unique<TPendente>();
    lote->RemoteJid = jid;
    lote->Telefone = fone;
    lote->Partes = {"oi"};
    lote->PrimeiroId = 7;
    t.ctx.FPendentes[jid] = std::move(lote);
    t.relogio.Avancar(10);
    int iniciados = 0;
    DespacharPendentes(t.ctx, [] { return true; }, [&](const TPendente&) { ++iniciados; });
    EXPECT_EQ(iniciados, 0);

    roteiro->Texto("Ainda quer a dipirona?");
    entregues[0].second(t.ctx);  // as a worker would, on its own environment
    EXPECT_TRUE(Lembrada(cod));
    ConcluirLote(t.ctx, jid, false);
    EXPECT_FALSE(t.ctx.FEmAndamento.count(jid));
    DespacharPendentes(t.ctx, [] { return true; }, [&](const TPendente&) { ++iniciados; });
    EXPECT_EQ(iniciados, 1);
}

TEST_F(Inativos, SemTrabalhadorLivreFicaParaAProxima) {
    const int64_t cod = Conversa("5519990001100", 30);
    const int64_t velha = Conversa("5519990001101", 60);
    con().Executar("UPDATE ATENDE_CONVERSA SET LEMBRETE_EM = :L WHERE CODIGO = :C",
                   {{"L", Valor::DataHora(SomarMinutos(Agora(), -20))}, {"C", velha}});
    VerificarInativos(t.ctx, [](const std::string&, TTarefaContato) { return false; });
    EXPECT_TRUE(t.ctx.FEmAndamento.empty());
    EXPECT_FALSE(Lembrada(cod));
    EXPECT_EQ(Situacao(cod), "R");
    // a closing cannot wait: its goodbye goes out here
    EXPECT_EQ(Situacao(velha), "F");
    EXPECT_EQ(sim.RespostasPara("5519990001101"), std::vector<std::string>{kTextoEncerramento});
}

TEST_F(Inativos, ConsultaDosLembretesFalhandoNaoFazNada) {
    const int64_t cod = Conversa("5519990001200", 30);
    con().Executar("ALTER TABLE ATENDE_CONVERSA DROP LEMBRETE_EM");
    EXPECT_NO_THROW(Verificar());
    EXPECT_EQ(Situacao(cod), "R");
    EXPECT_TRUE(t.rel.Logs().empty());
    EXPECT_TRUE(sim.IA().Pedidos().empty());
}

TEST_F(Inativos, TerminandoNaoPerguntaNemFecha) {
    const int64_t cod = Conversa("5519990001300", 30);
    t.terminar = true;
    Verificar();
    EXPECT_EQ(Situacao(cod), "R");
    EXPECT_TRUE(sim.IA().Pedidos().empty());
}

TEST(AtendentesTarefaDoContato, RodaNoTrabalhadorENuncaVoltaParaAFila) {
    zvt::ContextoTeste t(false);
    t.ctx.Ajustar().FLembreteMin = 7;
    TAtendentes pool(
        t.ctx, [](TAmbiente&, TPendente&) { ADD_FAILURE() << "no batch was given"; }, [](TAmbiente&) {});
    std::atomic<bool> outroAmbiente{false};
    std::atomic<int> lembreteMin{0};
    pool.IniciarTarefa("a@s.whatsapp.net", t.ctx.cfg, [&](TAmbiente& amb) {
        outroAmbiente = &amb != &t.ctx;
        lembreteMin = amb.Cfg().FLembreteMin;
    });
    pool.IniciarTarefa("b@s.whatsapp.net", t.ctx.cfg, [](TAmbiente&) { throw ErroRepetirLote("sem banco"); });
    pool.IniciarTarefa("c@s.whatsapp.net", t.ctx.cfg, [](TAmbiente&) { throw std::runtime_error("falhou"); });
    std::vector<TAtendentes::TConcluido> fim;
    for (int i = 0; i < 100 && fim.size() < 3; ++i) {
        pool.AguardarConclusao(100);
        for (auto& c : pool.Concluidos()) fim.push_back(c);
    }
    ASSERT_EQ(fim.size(), 3u);
    for (const auto& c : fim) EXPECT_FALSE(c.repetir) << c.remoteJid;
    EXPECT_TRUE(outroAmbiente);
    EXPECT_EQ(lembreteMin, 7);
    EXPECT_TRUE(t.rel.TemLog("ERRO ao atender c@s.whatsapp.net: falhou"));
    EXPECT_EQ(pool.Ocupados(), 0u);
}
