#include "assistant/ia.h"

#include <gtest/gtest.h>

#include <chrono>

#include "assistant/historico.h"
#include "tests/support/relatorio_teste.h"
#include "tests/support/fake_relay_ia.h"

using namespace zv;
using namespace zv::teste;

namespace {

Json TurnoUsuario(const std::string& texto) {
    return {{"role", "user"}, {"content", Json::array({{{"type", "text"}, {"text", texto}}})}};
}
Json TurnoAssistente(const std::string& texto) {
    return {{"role", "assistant"}, {"content", Json::array({{{"type", "text"}, {"text", texto}}})}};
}

class ChamadaIA : public ::testing::Test {
protected:
    ChamadaIA() : relay("tok-123", roteiro) {
        relay.Montar(servidor);
        ctx.Ajustar().FServidor = servidor.Base() + "/";
        ctx.Ajustar().FCnpj = "34672189000180";
        ctx.Ajustar().FToken = "tok-123";
        ctx.Ajustar().FSystemPrompt = "Você é o atendente.\r\n";
        ctx.Ajustar().FTools = Json::array({{{"name", "buscar_produtos"}, {"description", "busca"}}});
        ctx.rel = &rel;
        ctx.terminar = &terminar;
        ctx.CriarClientesHttp();
        historico = Json::array({TurnoUsuario("Tem dipirona?")});
    }
    TRespostaIA Chamar(TEsperasIA esperas = {10, 20}) {
        return ChamarIA(ctx, turno, historico, [this](const std::string& nome, const Json* entrada, bool& erro) {
            chamadas.emplace_back(nome, entrada ? *entrada : Json());
            erro = nome == "falha";
            return "resultado de " + nome;
        }, esperas);
    }
    ServidorFake servidor;
    std::shared_ptr<RoteiroIA> roteiro = std::make_shared<RoteiroIA>();
    FakeRelayIA relay;
    TContexto ctx;
    TTurno turno;
    zvt::RelatorioGravado rel;
    std::atomic<bool> terminar{false};
    Json historico;
    std::vector<std::pair<std::string, Json>> chamadas;
};

}  // namespace

TEST_F(ChamadaIA, PedidoLevaSistemaComCacheFerramentasEHistoricoNessaOrdem) {
    roteiro->Textos({"Temos sim!", "Dipirona 500mg por R$ 5,90."});
    TRespostaIA r = Chamar();
    EXPECT_EQ(r.erro, "");
    EXPECT_EQ(r.resposta, "Temos sim!\r\nDipirona 500mg por R$ 5,90.");
    RequisicaoRecebida req = servidor.Ultima();
    EXPECT_EQ(req.caminho, "/ia.php");
    EXPECT_EQ(req.Parametro("cnpj"), "34672189000180");
    EXPECT_EQ(req.Cabecalho("Content-Type"), "application/json");
    // the body is the compact, pure-ASCII form, members in this order
    EXPECT_EQ(req.corpo,
              R"({"system":[{"type":"text","text":"Voc\u00ea \u00e9 o atendente.\u000d\u000a","cache_control":{"type":"ephemeral"}}],)"
              R"("tools":[{"name":"buscar_produtos","description":"busca"}],)"
              R"("messages":[{"role":"user","content":[{"type":"text","text":"Tem dipirona?"}]}]})");
    ASSERT_EQ(historico.size(), 2u);
    EXPECT_EQ(historico[1]["role"], "assistant");
}

TEST_F(ChamadaIA, RodadaDeFerramentasEDepoisTexto) {
    roteiro->Ferramentas({{"buscar_produtos", {{"busca", "dipirona"}}}, {"falha", Json::object()}});
    roteiro->Texto("Achei.");
    TRespostaIA r = Chamar();
    EXPECT_EQ(r.resposta, "Achei.");
    ASSERT_EQ(chamadas.size(), 2u);
    EXPECT_EQ(chamadas[0].first, "buscar_produtos");
    EXPECT_EQ(chamadas[0].second["busca"], "dipirona");
    // user, assistant(tool_use), user(results), assistant(text)
    ASSERT_EQ(historico.size(), 4u);
    const Json& resultados = historico[2]["content"];
    ASSERT_EQ(resultados.size(), 2u);
    EXPECT_EQ(resultados[0]["tool_use_id"], historico[1]["content"][0]["id"]);
    EXPECT_EQ(resultados[0]["content"], "resultado de buscar_produtos");
    EXPECT_FALSE(resultados[0].contains("is_error"));
    EXPECT_EQ(resultados[1]["is_error"], true);
    // the second request carried the tool results
    auto pedidos = relay.Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[1]["messages"].size(), 3u);
}

TEST_F(ChamadaIA, EntradaQueNaoEObjetoChegaAusente) {
    Json conteudo = Json::array({{{"type", "tool_use"}, {"id", "t1"}, {"name", "consultar_pedidos"}, {"input", "x"}}});
    roteiro->Parada("tool_use", conteudo);
    roteiro->Texto("ok");
    Chamar();
    ASSERT_EQ(chamadas.size(), 1u);
    EXPECT_TRUE(chamadas[0].second.is_null());
}

TEST_F(ChamadaIA, SeisPedidosDeFerramentaPassamParaUmaPessoa) {
    for (int i = 0; i < 7; ++i) roteiro->Ferramentas({{"consultar_pedidos", Json::object()}});
    TRespostaIA r = Chamar();
    EXPECT_EQ(r.resposta, "Vou chamar uma pessoa da loja para te ajudar com isso, só um instante.");
    EXPECT_TRUE(turno.Transferiu);
    EXPECT_EQ(relay.Pedidos().size(), 6u);
    EXPECT_EQ(historico.size(), 13u);  // the user turn + 6 x (tool use, results)
}

TEST_F(ChamadaIA, RecusaChamaUmaPessoaEAvisaAJanela) {
    roteiro->Parada("refusal", Json::array({{{"type", "text"}, {"text", "não posso"}}}));
    TRespostaIA r = Chamar();
    EXPECT_EQ(r.resposta, "Vou chamar uma pessoa da loja para continuar o seu atendimento, só um instante.");
    EXPECT_TRUE(turno.Transferiu);
    auto avisos = rel.Avisos();
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_EQ(avisos[0], std::make_pair(std::string("Atendimento WhatsApp"),
                                        std::string("Conversa passada para atendente (IA recusou responder).")));
}

TEST_F(ChamadaIA, IndisponivelTresVezesComEsperas) {
    for (int i = 0; i < 3; ++i) roteiro->Status(503, "servidor ocupado");
    auto inicio = std::chrono::steady_clock::now();
    TRespostaIA r = Chamar({300, 600});
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio).count();
    EXPECT_GE(ms, 900);
    EXPECT_EQ(r.erro, "ia.php 503: servidor ocupado");
    std::vector<std::string> esperado = {"   (IA indisponível - 503, tentativa 1)",
                                         "   (IA indisponível - 503, tentativa 2)",
                                         "   (IA indisponível - 503, tentativa 3)"};
    EXPECT_EQ(rel.Logs(), esperado);
    EXPECT_EQ(historico.size(), 1u);
}

TEST_F(ChamadaIA, FalhaPassageiraDepoisResponde) {
    roteiro->Status(529, "overloaded");
    roteiro->Status(502, "bad gateway");
    roteiro->Texto("Pronto.");
    TRespostaIA r = Chamar();
    EXPECT_EQ(r.resposta, "Pronto.");
    EXPECT_EQ(r.erro, "");
}

TEST_F(ChamadaIA, ErrosSemNovaTentativa) {
    struct Caso {
        std::function<void(RoteiroIA&)> preparar;
        std::string erro;
    } casos[] = {
        {[](RoteiroIA& r) { r.Status(429, "quota"); }, "limite mensal da IA atingido (quota)"},
        {[](RoteiroIA& r) { r.Status(400, std::string(400, 'x')); }, "ia.php 400: " + std::string(300, 'x')},
        // an answer that echoes the store token never carries it into the log
        {[](RoteiroIA& r) { r.Status(429, "quota tok-123"); }, "limite mensal da IA atingido (quota ***)"},
        {[](RoteiroIA& r) { r.Status(500, "X-Drav-Token: tok-123\r\n"); }, "ia.php 500: X-Drav-Token: ***\r\n"},
        {[](RoteiroIA& r) { r.Cru("<html>erro</html>"); }, "resposta da IA inválida"},
        {[](RoteiroIA& r) { r.Cru("[1,2]"); }, "resposta da IA inválida"},
        {[](RoteiroIA& r) { r.Cru(R"({"stop_reason":"end_turn"})"); }, "resposta da IA sem conteúdo"},
    };
    for (auto& c : casos) {
        c.preparar(*roteiro);
        size_t antes = relay.Pedidos().size();
        TRespostaIA r = Chamar();
        EXPECT_EQ(r.erro, c.erro);
        EXPECT_EQ(relay.Pedidos().size(), antes + 1);
    }
}

TEST_F(ChamadaIA, TokenErradoERelayForaDoAr) {
    ctx.Ajustar().FToken = "outro";
    EXPECT_EQ(Chamar().erro, R"(ia.php 401: {"erro":"token"})");
    ctx.Ajustar().FServidor = "http://127.0.0.1:1/";
    TRespostaIA r = Chamar();
    EXPECT_TRUE(r.erro.rfind("ia.php 0: ", 0) == 0) << r.erro;
    EXPECT_EQ(rel.Logs().size(), 3u);
}

TEST_F(ChamadaIA, BlocosDesconhecidosSaoGuardadosEIgnorados) {
    Json conteudo = Json::array({{{"type", "thinking"}, {"thinking", "hmm"}}, {{"type", "text"}, {"text", "Olá 😀"}}});
    roteiro->Parada("end_turn", conteudo);
    EXPECT_EQ(Chamar().resposta, "Olá 😀");
    EXPECT_EQ(historico[1]["content"][0]["type"], "thinking");
}

TEST_F(ChamadaIA, BlocoDeTextoVazioEntraNaJuncao) {
    Json conteudo = Json::array({{{"type", "text"}, {"text", ""}}, {{"type", "text"}, {"text", "Oi"}}});
    roteiro->Parada("end_turn", conteudo);
    EXPECT_EQ(Chamar().resposta, "\r\nOi");
}

// --- history rules

TEST(Historico, TextoDoUsuarioJuntaAoUltimoTurnoDoUsuario) {
    Json h = Json::array();
    AcrescentarTextoUsuario(h, "oi");
    AcrescentarTextoUsuario(h, "tem dipirona?");  // a failed call left the user turn last
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0]["content"].size(), 2u);
    h.push_back(TurnoAssistente("temos"));
    AcrescentarTextoUsuario(h, "quanto custa?");
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[2]["content"][0]["text"], "quanto custa?");
    Json estranho = Json::array({{{"role", "user"}, {"content", "texto solto"}}});
    AcrescentarTextoUsuario(estranho, "x");
    EXPECT_EQ(estranho.size(), 2u);
}

TEST(Historico, PodaComecaNumTurnoDoUsuarioSemResultados) {
    auto montar = [](size_t n) {
        Json h = Json::array();
        for (size_t i = 0; i < n; ++i)
            h.push_back(i % 2 == 0 ? TurnoUsuario("u" + std::to_string(i)) : TurnoAssistente("a" + std::to_string(i)));
        return h;
    };
    Json h80 = montar(80);
    PodarHistorico(h80);
    EXPECT_EQ(h80.size(), 80u);

    // 81 turns; after cutting to 60 the first turns are an assistant tool use and its results.
    Json h = montar(81);
    h[21] = {{"role", "assistant"}, {"content", Json::array({{{"type", "tool_use"}, {"id", "t"}, {"name", "x"}, {"input", Json::object()}}})}};
    h[22] = {{"role", "user"}, {"content", Json::array({{{"type", "tool_result"}, {"tool_use_id", "t"}, {"content", "r"}}})}};
    PodarHistorico(h);
    EXPECT_LT(h.size(), 60u);
    EXPECT_EQ(h[0]["role"], "user");
    EXPECT_EQ(h[0]["content"][0]["type"], "text");
    EXPECT_EQ(h.back(), montar(81).back());
}

TEST(Historico, TextoGuardadoInvalidoViraHistoricoVazio) {
    EXPECT_EQ(LerHistorico("[]"), Json::array());
    EXPECT_EQ(LerHistorico("{\"a\":1}"), Json::array());
    EXPECT_EQ(LerHistorico("lixo"), Json::array());
    EXPECT_EQ(LerHistorico(R"([{"role":"user","content":[]}])").size(), 1u);
}

TEST_F(ChamadaIA, ChamadaDeFerramentaSemResultadoNaoFicaNoHistorico) {
    // the model hit its token limit in the middle of a tool call
    roteiro->Parada("max_tokens", Json::array({{{"type", "text"}, {"text", "Vou procurar"}},
                                               {{"type", "tool_use"}, {"id", "t9"}, {"name", "buscar_produtos"},
                                                {"input", {{"texto", "dip"}}}}}));
    TRespostaIA r = Chamar();
    EXPECT_EQ(r.resposta, "Vou procurar");
    EXPECT_TRUE(chamadas.empty());
    ASSERT_EQ(historico.size(), 2u);
    const Json& conteudo = historico[1]["content"];
    ASSERT_EQ(conteudo.size(), 1u);
    EXPECT_EQ(conteudo[0]["type"], "text");
    EXPECT_TRUE(rel.TemLog("1 chamada(s) de ferramenta sem resultado"));
    // the next request of this chat is valid: every tool_use has its result
    roteiro->Texto("Achei.");
    AcrescentarTextoUsuario(historico, "e aí?");
    EXPECT_EQ(Chamar().resposta, "Achei.");
    for (const Json& turno : relay.Pedidos().back()["messages"])
        for (const Json& b : turno["content"]) EXPECT_NE(b.value("type", ""), "tool_use");
}

TEST_F(ChamadaIA, RespostaSemTextoDizComoParouEOQueVeio) {
    roteiro->Parada("end_turn", Json::array({{{"type", "thinking"}, {"thinking", "hmm"}}}));
    TRespostaIA r = Chamar();
    EXPECT_EQ(r.erro, "");  // whether that is a failure is the caller's call (a reminder may say nothing)
    EXPECT_EQ(r.resposta, "");
    EXPECT_EQ(r.parada, "end_turn");
    EXPECT_EQ(r.conteudo, R"([{"type":"thinking","thinking":"hmm"}])");
}
