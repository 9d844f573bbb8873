#include "whatsapp/gateway.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "common/texto.h"
#include "tests/support/relatorio_teste.h"
#include "tests/support/fake_gateway.h"

using namespace zv;
using zv::teste::GatewayFake;
using zv::teste::RelayWhatsFake;
using zv::teste::RotaEvolution;
using zv::teste::ServidorFake;

namespace {

const std::string kCnpj = "12345678000199";
const std::string kInst = "ERP_12345678000199";
const std::string kChave = "chave-sec-01";
const std::string kToken = "tok-loja-77";
const std::string kNumero = "5511987654321";
const std::string kMapa = "https://www.google.com/maps?q=";
// Never contacted: only its scheme matters to the webhook rules.
const std::string kRelayHttps = "https://127.0.0.1:9/relay/";

bool SoAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c < 32 || c > 126) return false;
    return true;
}

// The engine's state over a fake gateway and a fake relay on one local server.
class Gateway : public ::testing::Test {
protected:
    void SetUp() override {
        gw.Montar(srv, "/evolution/");
        relay.Montar(srv, "/relay/");
        gw.AdicionarInstancia(kInst, "open");
        ctx.rel = &rel;
        ctx.relogio = &relogio;
        ctx.terminar = &terminar;
        ctx.Ajustar().FEnderecos.evolutionUrl = gw.Url();
        ctx.Ajustar().FEnderecos.evolutionApiKey = kChave;
        ctx.Ajustar().FEnderecos.mapaUrl = kMapa;
        ctx.Ajustar().FServidor = kRelayHttps;
        ctx.Ajustar().FCnpj = kCnpj;
        ctx.Ajustar().FToken = kToken;
        ctx.DefinirInstancia(kInst);
        ctx.CriarClientesHttp();
    }

    EsperaEnvio Gravar() {
        return [this](int ms) { esperas.push_back(ms); };
    }
    std::vector<zv::teste::RequisicaoRecebida> Para(const std::string& caminho) const {
        std::vector<zv::teste::RequisicaoRecebida> v;
        for (const auto& r : srv.Requisicoes())
            if (r.caminho == caminho) v.push_back(r);
        return v;
    }
    void SemSegredosNoLog() const {
        for (const auto& l : rel.Logs()) {
            EXPECT_EQ(l.find(kChave), std::string::npos) << l;
            EXPECT_EQ(l.find(kToken), std::string::npos) << l;
        }
    }

    GatewayFake gw{kChave};
    RelayWhatsFake relay{kCnpj, kToken};
    ServidorFake srv;  // stops before the fakes it calls go away
    zvt::RelatorioGravado rel;
    zvt::RelogioTeste relogio;
    std::atomic<bool> terminar{false};
    TContexto ctx;
    std::vector<int> esperas;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pure pieces

TEST(RegrasEvolution, CaminhosECorpos) {
    EXPECT_EQ(CaminhoEnviarTexto("I"), "message/sendText/I");
    EXPECT_EQ(CaminhoEnviarLocalizacao("I"), "message/sendLocation/I");
    EXPECT_EQ(CaminhoDefinirWebhook("I"), "webhook/set/I");
    EXPECT_EQ(CaminhoBuscarWebhook("I"), "webhook/find/I");
    EXPECT_EQ(CaminhoEstadoConexao("I"), "instance/connectionState/I");
    EXPECT_EQ(CaminhoCriarInstancia(), "instance/create");
    EXPECT_EQ(CaminhoConectar("I"), "instance/connect/I");
    EXPECT_EQ(CaminhoReiniciar("I"), "instance/restart/I");
    EXPECT_EQ(CaminhoDesconectar("I"), "instance/logout/I");
    EXPECT_EQ(CaminhoSimulador(), "simulador.php?acao=resposta");
    EXPECT_EQ(NomeInstancia("12.345.678/0001-99"), kInst);

    EXPECT_EQ(CorpoEnviarTexto(kNumero, "Olá 😀\r\n\"x\""),
              R"({"number":"5511987654321","text":"Ol\u00e1 \ud83d\ude00\u000d\u000a\"x\""})");
    EXPECT_EQ(CorpoEnviarLocalizacao(kNumero, "Local de entrega", -23.5505, -46.6333),
              R"({"number":"5511987654321","name":"Local de entrega","address":"","latitude":-23.5505,)"
              R"("longitude":-46.6333})");
    EXPECT_EQ(CorpoCriarInstancia(kInst),
              R"({"instanceName":"ERP_12345678000199","qrcode":true,"integration":"WHATSAPP-BAILEYS"})");
    EXPECT_EQ(CorpoDefinirWebhook("https://relay.test/", kCnpj, kToken),
              R"({"webhook":{"enabled":true,"url":"https://relay.test/webhook.php?cnpj=12345678000199&t=tok-loja-77",)"
              R"("headers":{"X-Drav-Token":"tok-loja-77"},"byEvents":false,"base64":false,)"
              R"("events":["MESSAGES_UPSERT"]}})");
    // a token with URL characters cannot cut the webhook's query short
    EXPECT_EQ(UrlWebhook("https://r/", "1", "a&b=c d"), "https://r/webhook.php?cnpj=1&t=a%26b%3Dc%20d");
}

TEST(RegrasEvolution, NumeroWhatsApp) {
    const std::pair<const char*, const char*> casos[] = {
        {"(11) 98765-4321", "5511987654321"}, {"11987654321", "5511987654321"},
        {"5511987654321", "5511987654321"},   {"+55 (11) 98765-4321", "5511987654321"},
        {"551134567890", "551134567890"},     {"(11) 3456-7890", "551134567890"},
        {"", ""},                             {"sem número", ""},
    };
    for (const auto& [entrada, esperado] : casos) EXPECT_EQ(NumeroWhatsApp(entrada), esperado) << entrada;
}

TEST(RegrasEvolution, LeituraDasRespostas) {
    EXPECT_EQ(IdDaResposta(R"({"key":{"remoteJid":"x","fromMe":true,"id":"3EB0AB"},"status":"PENDING"})"), "3EB0AB");
    EXPECT_EQ(IdDaResposta(R"({"key":{"id":123}})"), "123");
    for (const char* sem : {R"({"key":{"id":""}})", R"({"key":"3EB0"})", R"({"id":"3EB0"})", R"([{"key":{"id":"a"}}])",
                            "não é json", ""})
        EXPECT_EQ(IdDaResposta(sem), "") << sem;

    EXPECT_EQ(EstadoDaResposta(R"({"instance":{"instanceName":"I","state":"open"}})"), "open");
    EXPECT_EQ(EstadoDaResposta(R"({"state":"open"})"), "");
    EXPECT_EQ(EstadoDaResposta("<html>"), "");
    EXPECT_EQ(QrDaResposta(R"({"base64":"data:image/png;base64,AAAA","count":1})"), "data:image/png;base64,AAAA");
    EXPECT_EQ(QrDaResposta(R"({"instance":{"state":"open"}})"), "");
}

TEST(RegrasEvolution, WebhookCerto) {
    const std::string url = R"("url":"https://r/webhook.php?cnpj=12345678000199&t=x")";
    const std::pair<std::string, bool> casos[] = {
        {"{" + url + R"(,"enabled":true})", true},
        {"{" + url + "}", true},  // "enabled" missing
        {"{" + url + R"(,"enabled":"1"})", true},
        {"{" + url + R"(,"enabled":"TRUE"})", true},
        {"{" + url + R"(,"enabled":false})", false},
        {"{" + url + R"(,"enabled":"0"})", false},
        {"{" + url + R"(,"enabled":null})", false},
        {R"({"url":"https://r/webhook.php?CNPJ=12345678000199","enabled":true})", true},
        {R"({"url":"https://r/webhook.php?cnpj=99999999000100&t=x","enabled":true})", false},
        {R"({"url":null,"enabled":true})", false},
        {R"({"enabled":true})", false},
        {"null", false},
        {"[]", false},
        {"erro", false},
    };
    for (const auto& [resposta, certo] : casos) EXPECT_EQ(WebhookCerto(resposta, kCnpj), certo) << resposta;
}

TEST(RegrasEvolution, LerLocalizacao) {
    struct Caso {
        const char* local;
        bool ok;
        double lat, lon;
    } casos[] = {
        {"-23.5505,-46.6333", true, -23.5505, -46.6333},
        {"-23.5505, -46.6333", true, -23.5505, -46.6333},
        {"  -23.5505 ,\t-46.6333  ", true, -23.5505, -46.6333},
        {"-23,5505", true, -23, 5505},  // decimal commas: split at the first one, halves as they come
        {"-23,55,-46,63", false, 0, 0},
        {"-23.5505 -46.6333", false, 0, 0},
        {"abc,-46.6", false, 0, 0},
        {"-23.5,", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : casos) {
        double lat = 99, lon = 99;
        EXPECT_EQ(LerLocalizacao(c.local, lat, lon), c.ok) << c.local;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(lat, c.lat) << c.local;
            EXPECT_DOUBLE_EQ(lon, c.lon) << c.local;
        }
    }
}

TEST(RegrasEvolution, TextoDaLocalizacaoEServidorDeTeste) {
    EXPECT_EQ(TextoLocalizacao("Local de entrega", kMapa, " -23.5505,-46.6333 "),
              "📍 Local de entrega: https://www.google.com/maps?q=-23.5505,-46.6333");
    // a blank would end the link in the chat: it goes encoded, so "q" still reads as given
    EXPECT_EQ(TextoLocalizacao("Loja", kMapa, "-23.5505, -46.6333"),
              "📍 Loja: https://www.google.com/maps?q=-23.5505,%20-46.6333");

    EXPECT_TRUE(ServidorHttps("https://relay.test/"));
    EXPECT_TRUE(ServidorHttps("HTTPS://RELAY.TEST/"));
    EXPECT_FALSE(ServidorHttps("http://relay.test/"));
    EXPECT_FALSE(ServidorHttps("https:/relay"));
    EXPECT_FALSE(ServidorHttps(""));

    EXPECT_EQ(TrechoSeguro("key=SEGREDO token=TK fim", 300, "SEGREDO", "TK"), "key=*** token=*** fim");
    EXPECT_EQ(TrechoSeguro("ááá", 2, ""), "áá");
}

// ---------------------------------------------------------------------------------------------
// Sends

TEST_F(Gateway, EnviarTextoMandaOCorpoCertoEGuardaOId) {
    const std::string texto = "Olá! Seu pedido saiu 🛵 \"já\"";
    ASSERT_TRUE(EnviarTexto(ctx, kNumero, texto, Gravar()));

    auto reqs = Para("/evolution/message/sendText/" + kInst);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].metodo, "POST");
    EXPECT_EQ(reqs[0].Cabecalho("apikey"), kChave);
    EXPECT_EQ(reqs[0].Cabecalho("Content-Type"), "application/json");
    EXPECT_EQ(reqs[0].corpo, CorpoEnviarTexto(kNumero, texto));
    EXPECT_TRUE(SoAscii(reqs[0].corpo));

    auto enviados = gw.EnviadosPara(kNumero);
    ASSERT_EQ(enviados.size(), 1u);
    EXPECT_EQ(enviados[0].texto, texto);  // the emoji arrives intact
    ASSERT_EQ(ctx.enviados->Tamanho(), 1u);
    EXPECT_EQ(ctx.enviados->Ids().back(), enviados[0].id);
    EXPECT_TRUE(esperas.empty());
    EXPECT_TRUE(rel.Logs().empty());
}

TEST_F(Gateway, EnviarTextoTentaTresVezesComEsperasCrescentes) {
    struct Caso {
        int falhas;
        bool ok;
        std::vector<int> esperas;
    } casos[] = {
        {1, true, {5000}},
        {2, true, {5000, 10000}},
        {3, false, {5000, 10000}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.falhas);
        gw.Falhar(RotaEvolution::EnviarTexto, c.falhas, 500, R"({"erro":"instavel"})");
        esperas.clear();
        ctx.enviados->Limpar();
        srv.LimparRequisicoes();
        zvt::RelatorioGravado r;
        ctx.rel = &r;

        EXPECT_EQ(EnviarTexto(ctx, kNumero, "oi", Gravar()), c.ok);
        EXPECT_EQ(esperas, c.esperas);
        const size_t tentativas = c.ok ? c.falhas + 1 : 3;
        EXPECT_EQ(Para("/evolution/message/sendText/" + kInst).size(), tentativas);
        std::vector<std::string> linhas;
        for (int t = 1; t <= c.falhas; ++t)
            linhas.push_back("Evolution sendText 500 (tentativa " + std::to_string(t) + "): {\"erro\":\"instavel\"}");
        EXPECT_EQ(r.Logs(), linhas);
        EXPECT_EQ(ctx.enviados->Tamanho(), c.ok ? 1u : 0u);
    }
}

TEST_F(Gateway, PedidoDeParadaDuranteAEsperaEncerraAsTentativasSemLinha) {
    gw.Falhar(RotaEvolution::EnviarTexto, -1, 503);
    std::thread parar([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        terminar = true;
    });
    const auto inicio = std::chrono::steady_clock::now();
    const bool ok = EnviarTexto(ctx, kNumero, "oi");  // the real 5 s wait, cut short
    const auto passado = std::chrono::steady_clock::now() - inicio;
    parar.join();

    EXPECT_FALSE(ok);
    EXPECT_LT(passado, std::chrono::seconds(4));
    // the stop also cuts the client's next request short: it never reaches the gateway
    EXPECT_EQ(Para("/evolution/message/sendText/" + kInst).size(), 1u);
    ASSERT_EQ(rel.Logs().size(), 1u);
    EXPECT_EQ(rel.Logs()[0].rfind("Evolution sendText 503 (tentativa 1): ", 0), 0u);
}

TEST_F(Gateway, TextoQueChegouSemRespostaNaoEReenviado) {
    // The gateway takes the request and never answers in time: the customer may already have
    // the text, so it is not sent again.
    OpcoesHttp curto;
    curto.respostaMs = 400;
    ctx.FHttp = std::make_unique<ClienteHttp>(curto);
    gw.Atrasar(RotaEvolution::EnviarTexto, 5000);

    EXPECT_FALSE(EnviarTexto(ctx, kNumero, "sua resposta", Gravar()));
    EXPECT_EQ(gw.Chamadas(RotaEvolution::EnviarTexto), 1);
    EXPECT_EQ(Para("/evolution/message/sendText/" + kInst).size(), 1u);
    EXPECT_TRUE(esperas.empty());
    ASSERT_EQ(rel.Logs().size(), 1u);
    EXPECT_EQ(rel.Logs()[0].rfind("Evolution sendText sem resposta depois do envio (tentativa 1): entrega incerta, "
                                  "não reenviado: ", 0),
              0u)
        << rel.Logs()[0];
    EXPECT_TRUE((ctx.enviados->Tamanho() == 0));
    SemSegredosNoLog();
}

TEST_F(Gateway, SoReenviaQuandoOGatewayNaoFicouComOTexto) {
    struct Caso {
        const char* nome;
        std::vector<int> respostas;  // what the gateway answers, in order; past the end 200
        bool ok;
        size_t pedidos;
        std::vector<int> esperas;
    } casos[] = {
        {"503 duas vezes e depois 200", {503, 503}, true, 3, {5000, 10000}},
        {"429 e depois 201", {429}, true, 2, {5000}},
        {"500 sempre", {500, 500, 500}, false, 3, {5000, 10000}},
        {"400 recusado não muda na segunda vez", {400}, false, 1, {}},
        {"404 instância ausente", {404}, false, 1, {}},
    };
    ServidorFake proprio;
    std::mutex m;
    std::vector<int> respostas;
    size_t n = 0;
    proprio.Tratar("POST", "/message/sendText/" + kInst, [&](const zv::teste::RequisicaoRecebida&) {
        std::lock_guard<std::mutex> g(m);
        const size_t i = n++;
        zv::teste::RespostaFake r;
        r.status = i < respostas.size() ? respostas[i] : 200;
        r.corpo = r.status == 200 ? R"({"key":{"id":"ID-OK"}})" : R"({"erro":"x"})";
        return r;
    });
    ctx.Ajustar().FEnderecos.evolutionUrl = proprio.Base() + "/";
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        {
            std::lock_guard<std::mutex> g(m);
            respostas = c.respostas;
            n = 0;
        }
        proprio.LimparRequisicoes();
        ctx.enviados->Limpar();
        esperas.clear();
        zvt::RelatorioGravado r;
        ctx.rel = &r;

        EXPECT_EQ(EnviarTexto(ctx, kNumero, "oi", Gravar()), c.ok);
        EXPECT_EQ(proprio.Quantidade(), c.pedidos);
        EXPECT_EQ(esperas, c.esperas);
        EXPECT_EQ(r.Logs().size(), c.ok ? c.pedidos - 1 : c.pedidos);
        EXPECT_EQ(ctx.enviados->Tamanho(), c.ok ? 1u : 0u);
    }
    ctx.rel = &rel;
}

TEST_F(Gateway, GatewayRecusandoConexaoTentaTresVezes) {
    // Refused before anything went out: safe to try again.
    ctx.Ajustar().FEnderecos.evolutionUrl = "http://127.0.0.1:1/";
    EXPECT_FALSE(EnviarTexto(ctx, kNumero, "oi", Gravar()));
    EXPECT_EQ(esperas, (std::vector<int>{5000, 10000}));
    ASSERT_EQ(rel.Logs().size(), 3u);
    EXPECT_EQ(rel.Logs()[2].rfind("Evolution sendText 0 (tentativa 3): ", 0), 0u);
}

TEST_F(Gateway, ChaveDeTesteNaoEnviaNada) {
    ctx.Ajustar().FNaoEnviar = true;
    EXPECT_TRUE(EnviarTexto(ctx, kNumero, "oi", Gravar()));
    EXPECT_TRUE(EnviarLocalizacao(ctx, kNumero, "-23.55,-46.63", "Local de entrega", Gravar()));
    EXPECT_FALSE(EnviarLocalizacao(ctx, kNumero, "sem vírgula", "Local de entrega", Gravar()));
    EXPECT_EQ(srv.Quantidade(), 0u);
    EXPECT_TRUE((ctx.enviados->Tamanho() == 0));
    EXPECT_EQ(rel.Logs(), (std::vector<std::string>{"   (TESTE - não enviado para 5511987654321)",
                                                    "   (TESTE - localização não enviada para 5511987654321)"}));
}

TEST_F(Gateway, SimuladorRecebeOTextoSemChaveNemToken) {
    ctx.Ajustar().FSimulador = true;
    ctx.Ajustar().FServidor = relay.Url();
    ASSERT_TRUE(EnviarTexto(ctx, kNumero, "Resposta 😀", Gravar()));
    ASSERT_TRUE(EnviarLocalizacao(ctx, kNumero, "-23.55, -46.63", "Local de entrega", Gravar()));

    auto reqs = Para("/relay/simulador.php");
    ASSERT_EQ(reqs.size(), 2u);
    for (const auto& r : reqs) {
        EXPECT_EQ(r.metodo, "POST");
        EXPECT_EQ(r.Parametro("acao"), "resposta");
        EXPECT_EQ(r.Cabecalho("Content-Type"), "application/json");
        EXPECT_FALSE(r.TemCabecalho("apikey"));
        EXPECT_FALSE(r.TemCabecalho("X-Drav-Token"));
    }
    EXPECT_EQ(reqs[0].corpo, CorpoEnviarTexto(kNumero, "Resposta 😀"));
    auto respostas = relay.RespostasPara(kNumero);
    ASSERT_EQ(respostas.size(), 2u);
    EXPECT_EQ(respostas[0].texto, "Resposta 😀");
    EXPECT_EQ(respostas[1].texto, "📍 Local de entrega: " + kMapa + "-23.55,%20-46.63");
    EXPECT_TRUE(gw.Enviados().empty());
    EXPECT_EQ(ctx.enviados->Ids(), (std::vector<std::string>{respostas[0].id, respostas[1].id}));
}

TEST_F(Gateway, SimuladorTambemTentaDeNovo) {
    ctx.Ajustar().FSimulador = true;
    ctx.Ajustar().FServidor = relay.Url();
    relay.FalharSimulador(1, 502);
    EXPECT_TRUE(EnviarTexto(ctx, kNumero, "oi", Gravar()));
    EXPECT_EQ(esperas, std::vector<int>{5000});
    EXPECT_TRUE(rel.TemLog("Evolution sendText 502 (tentativa 1): "));
}

TEST_F(Gateway, IdsEnviadosFicamNosUltimos500) {
    for (int i = 1; i <= 501; ++i) GuardarIdEnviado(ctx, R"({"key":{"id":"id)" + std::to_string(i) + R"("}})");
    ASSERT_EQ(ctx.enviados->Tamanho(), 500u);
    EXPECT_EQ(ctx.enviados->Ids().front(), "id2");
    EXPECT_EQ(ctx.enviados->Ids().back(), "id501");

    for (const char* sem : {"não é json", R"({"key":{"id":""}})", R"({"key":"x"})", "[]", ""})
        GuardarIdEnviado(ctx, sem);
    EXPECT_EQ(ctx.enviados->Tamanho(), 500u);
    EXPECT_EQ(ctx.enviados->Ids().back(), "id501");
}

TEST_F(Gateway, LocalizacaoVaiComoPino) {
    ASSERT_TRUE(EnviarLocalizacao(ctx, kNumero, "-23.5505, -46.6333", "Local de entrega", Gravar()));
    auto reqs = Para("/evolution/message/sendLocation/" + kInst);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Cabecalho("apikey"), kChave);
    EXPECT_EQ(reqs[0].Cabecalho("Content-Type"), "application/json");
    EXPECT_EQ(reqs[0].corpo, CorpoEnviarLocalizacao(kNumero, "Local de entrega", -23.5505, -46.6333));

    auto enviados = gw.EnviadosPara(kNumero);
    ASSERT_EQ(enviados.size(), 1u);
    EXPECT_EQ(enviados[0].tipo, "localizacao");
    EXPECT_DOUBLE_EQ(enviados[0].latitude, -23.5505);
    EXPECT_DOUBLE_EQ(enviados[0].longitude, -46.6333);
    EXPECT_EQ(ctx.enviados->Ids(), std::vector<std::string>{enviados[0].id});
    EXPECT_TRUE(Para("/evolution/message/sendText/" + kInst).empty());
}

TEST_F(Gateway, PinoRecusadoViraTextoComLink) {
    gw.Falhar(RotaEvolution::EnviarLocalizacao, 1, 400, R"({"message":"bad"})");
    ASSERT_TRUE(EnviarLocalizacao(ctx, kNumero, "-23.5505,-46.6333", "Local de entrega", Gravar()));
    EXPECT_TRUE(rel.TemLog("Evolution sendLocation 400: {\"message\":\"bad\"}"));
    auto enviados = gw.EnviadosPara(kNumero);
    ASSERT_EQ(enviados.size(), 1u);
    EXPECT_EQ(enviados[0].tipo, "texto");
    EXPECT_EQ(enviados[0].texto, "📍 Local de entrega: https://www.google.com/maps?q=-23.5505,-46.6333");
    EXPECT_EQ(ctx.enviados->Tamanho(), 1u);

    // the link text fails too: the location is reported as not sent
    gw.Falhar(RotaEvolution::EnviarLocalizacao, 1, 400);
    gw.Falhar(RotaEvolution::EnviarTexto, -1, 500);
    EXPECT_FALSE(EnviarLocalizacao(ctx, kNumero, "-23.5505,-46.6333", "Local de entrega", Gravar()));
}

TEST_F(Gateway, LocalizacaoIlegivelNaoPedeNada) {
    for (const char* local : {"-23.5505 -46.6333", "", "perto da padaria, -46.6"})
        EXPECT_FALSE(EnviarLocalizacao(ctx, kNumero, local, "Local de entrega", Gravar())) << local;
    EXPECT_EQ(srv.Quantidade(), 0u);
    EXPECT_TRUE(rel.Logs().empty());
}

// ---------------------------------------------------------------------------------------------
// Webhook

TEST_F(Gateway, ConfigurarWebhookApontaParaORelay) {
    for (const std::string& servidor : {kRelayHttps, std::string("HTTPS://127.0.0.1:9/relay/")}) {
        SCOPED_TRACE(servidor);
        ctx.Ajustar().FServidor = servidor;
        srv.LimparRequisicoes();
        ConfigurarWebhook(ctx, ctx);
        auto reqs = Para("/evolution/webhook/set/" + kInst);
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].metodo, "POST");
        EXPECT_EQ(reqs[0].Cabecalho("apikey"), kChave);
        EXPECT_EQ(reqs[0].Cabecalho("Content-Type"), "application/json");
        EXPECT_EQ(reqs[0].corpo, CorpoDefinirWebhook(servidor, kCnpj, kToken));
        EXPECT_EQ(ctx.FWebhookEm, relogio.agora);
        EXPECT_EQ(gw.Webhook(kInst)["url"], servidor + "webhook.php?cnpj=" + kCnpj + "&t=" + kToken);
        EXPECT_EQ(gw.Webhook(kInst)["headers"]["X-Drav-Token"], kToken);
    }
    EXPECT_TRUE(rel.TemLog("Webhook da Evolution configurado (" + kInst + ")"));
    SemSegredosNoLog();
}

TEST_F(Gateway, ServidorDeTesteNaoConfiguraWebhook) {
    ctx.Ajustar().FServidor = relay.Url();  // plain http
    ConfigurarWebhook(ctx, ctx);
    EXPECT_EQ(srv.Quantidade(), 0u);
    EXPECT_EQ(ctx.FWebhookEm, relogio.agora);
    EXPECT_EQ(rel.Logs(), std::vector<std::string>{"Webhook NÃO configurado: servidor de teste (" + relay.Url() + ")"});
}

TEST_F(Gateway, WebhookRecusadoTentaDeNovoEmCincoMinutos) {
    // an answer that echoes the secrets back must not carry them into the log
    gw.Falhar(RotaEvolution::DefinirWebhook, 1, 400, "{\"apikey\":\"" + kChave + "\",\"t\":\"" + kToken + "\"}");
    ConfigurarWebhook(ctx, ctx);
    EXPECT_TRUE(rel.TemLog("ERRO ao configurar webhook na Evolution (400): {\"apikey\":\"***\",\"t\":\"***\"}"));
    SemSegredosNoLog();
    // the main loop sets it again once more than 5 whole hours have passed
    EXPECT_EQ(HorasEntre(ctx.FWebhookEm, relogio.agora), 5);
    relogio.Avancar(4 * 60 + 59);
    EXPECT_EQ(HorasEntre(ctx.FWebhookEm, relogio.agora), 5);
    relogio.Avancar(1);
    EXPECT_EQ(HorasEntre(ctx.FWebhookEm, relogio.agora), 6);
}

TEST_F(Gateway, ConferirWebhook) {
    const std::string minhaUrl = kRelayHttps + "webhook.php?cnpj=" + kCnpj + "&t=" + kToken;
    struct Caso {
        const char* nome;
        Json webhook;  // what find reports; null: never set
        int falhaBusca;
        bool reconfigura;
    } casos[] = {
        {"certo", {{"url", minhaUrl}, {"enabled", true}}, 0, false},
        {"enabled texto 1", {{"url", minhaUrl}, {"enabled", "1"}}, 0, false},
        {"sem enabled", {{"url", minhaUrl}}, 0, false},
        {"outro cnpj", {{"url", kRelayHttps + "webhook.php?cnpj=99999999000100"}, {"enabled", true}}, 0, true},
        {"desligado", {{"url", minhaUrl}, {"enabled", false}}, 0, true},
        {"nunca definido", nullptr, 0, true},
        {"busca falhou", nullptr, 500, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        gw.Normalizar();
        gw.DefinirWebhook(kInst, c.webhook);
        if (c.falhaBusca) gw.Falhar(RotaEvolution::BuscarWebhook, 1, c.falhaBusca);
        srv.LimparRequisicoes();
        zvt::RelatorioGravado r;
        ctx.rel = &r;
        relogio.Avancar(60);
        ctx.FWebhookEm = 0;

        ConferirWebhook(ctx, ctx);
        EXPECT_EQ(ctx.FWebhookConferidoEm, relogio.agora);
        auto busca = Para("/evolution/webhook/find/" + kInst);
        ASSERT_EQ(busca.size(), 1u);
        EXPECT_EQ(busca[0].metodo, "GET");
        EXPECT_EQ(busca[0].Cabecalho("apikey"), kChave);
        EXPECT_FALSE(busca[0].TemCabecalho("Content-Type"));
        EXPECT_EQ(Para("/evolution/webhook/set/" + kInst).size(), c.reconfigura ? 1u : 0u);
        EXPECT_EQ(r.TemLog("Webhook ausente ou diferente na Evolution (a instância foi recriada?): reconfigurando"),
                  c.reconfigura);
        EXPECT_EQ(ctx.FWebhookEm, c.reconfigura ? relogio.agora : 0);
    }
    ctx.rel = &rel;
}

TEST_F(Gateway, ConferirWebhookComServidorDeTesteSoMarcaAHora) {
    ctx.Ajustar().FServidor = "http://127.0.0.1:9/relay/";
    ConferirWebhook(ctx, ctx);
    EXPECT_EQ(ctx.FWebhookConferidoEm, relogio.agora);
    EXPECT_EQ(srv.Quantidade(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Instance

TEST_F(Gateway, ConsultarEvolutionDevolveStatusETexto) {
    RespostaHttp r = ConsultarEvolution(ctx, CaminhoEstadoConexao(kInst));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(EstadoDaResposta(r.corpo), "open");
    auto req = srv.Ultima();
    EXPECT_EQ(req.metodo, "GET");
    EXPECT_EQ(req.caminho, "/evolution/instance/connectionState/" + kInst);
    EXPECT_EQ(req.Cabecalho("apikey"), kChave);
    EXPECT_FALSE(req.TemCabecalho("Content-Type"));

    for (const char* estado : {"close", "connecting"}) {
        gw.DefinirEstado(kInst, estado);
        EXPECT_EQ(EstadoDaResposta(ConsultarEvolution(ctx, CaminhoEstadoConexao(kInst)).corpo), estado);
    }
    gw.RemoverInstancia(kInst);
    EXPECT_EQ(ConsultarEvolution(ctx, CaminhoEstadoConexao(kInst)).status, 404);

    ctx.Ajustar().FEnderecos.evolutionApiKey = "errada";
    EXPECT_EQ(ConsultarEvolution(ctx, CaminhoEstadoConexao(kInst)).status, 401);
}

TEST_F(Gateway, CriarInstancia) {
    gw.RemoverInstancia(kInst);
    ASSERT_TRUE(CriarInstancia(ctx));
    auto req = srv.Ultima();
    EXPECT_EQ(req.metodo, "POST");
    EXPECT_EQ(req.caminho, "/evolution/instance/create");
    EXPECT_EQ(req.Cabecalho("apikey"), kChave);
    EXPECT_EQ(req.Cabecalho("Content-Type"), "application/json");
    EXPECT_EQ(req.corpo, R"({"instanceName":"ERP_12345678000199","qrcode":true,"integration":"WHATSAPP-BAILEYS"})");
    EXPECT_TRUE(gw.Existe(kInst));

    EXPECT_TRUE(CriarInstancia(ctx));  // already there: the gateway answers 403
    for (int status : {409, 500}) {
        gw.Falhar(RotaEvolution::CriarInstancia, 1, status);
        EXPECT_FALSE(CriarInstancia(ctx)) << status;
    }
    EXPECT_TRUE(rel.Logs().empty());
}

TEST_F(Gateway, ReiniciarEDesconectar) {
    RespostaHttp r = ReiniciarInstancia(ctx);
    EXPECT_EQ(r.status, 200);
    auto req = srv.Ultima();
    EXPECT_EQ(req.metodo, "PUT");
    EXPECT_EQ(req.caminho, "/evolution/instance/restart/" + kInst);
    EXPECT_EQ(req.Cabecalho("apikey"), kChave);
    EXPECT_FALSE(req.TemCabecalho("Content-Type"));
    EXPECT_TRUE(req.corpo.empty());

    r = DesconectarInstancia(ctx);
    EXPECT_EQ(r.status, 200);
    req = srv.Ultima();
    EXPECT_EQ(req.metodo, "DELETE");
    EXPECT_EQ(req.caminho, "/evolution/instance/logout/" + kInst);
    EXPECT_EQ(req.Cabecalho("apikey"), kChave);
    EXPECT_EQ(gw.Estado(kInst), "close");
}

// ---------------------------------------------------------------------------------------------
// Clients and failures

TEST_F(Gateway, CadaPedidoUsaOSeuCliente) {
    // sends and the webhook set on the long client; questions about the session on the quick one
    OpcoesHttp longo, rapido;
    longo.conexaoMs = 2000;
    longo.respostaMs = 3000;
    rapido.conexaoMs = 2000;
    rapido.respostaMs = 150;
    ctx.FHttp = std::make_unique<ClienteHttp>(longo);
    ctx.FHttpRapido = std::make_unique<ClienteHttp>(rapido);
    for (auto rota : {RotaEvolution::EnviarTexto, RotaEvolution::EnviarLocalizacao, RotaEvolution::DefinirWebhook,
                      RotaEvolution::BuscarWebhook, RotaEvolution::EstadoConexao, RotaEvolution::CriarInstancia,
                      RotaEvolution::Reiniciar, RotaEvolution::Desconectar})
        gw.Atrasar(rota, 400);

    EXPECT_TRUE(EnviarTexto(ctx, kNumero, "oi", Gravar()));
    EXPECT_TRUE(EnviarLocalizacao(ctx, kNumero, "-23.5,-46.6", "Local de entrega", Gravar()));
    ConfigurarWebhook(ctx, ctx);
    EXPECT_TRUE(rel.TemLog("Webhook da Evolution configurado"));

    EXPECT_EQ(ConsultarEvolution(ctx, CaminhoEstadoConexao(kInst)).status, 0);
    EXPECT_EQ(ConsultarEvolution(ctx, CaminhoBuscarWebhook(kInst)).status, 0);
    EXPECT_FALSE(CriarInstancia(ctx));
    EXPECT_TRUE(rel.TemLog("ERRO ao criar a instância na Evolution: "));
    EXPECT_EQ(ReiniciarInstancia(ctx).status, 0);
    EXPECT_EQ(DesconectarInstancia(ctx).status, 0);
}

TEST_F(Gateway, GatewayForaDoArNuncaLevantaErro) {
    ctx.Ajustar().FEnderecos.evolutionUrl = "http://127.0.0.1:1/";
    EXPECT_NO_THROW({
        EXPECT_FALSE(EnviarTexto(ctx, kNumero, "oi", Gravar()));
        EXPECT_FALSE(EnviarLocalizacao(ctx, kNumero, "-23.5,-46.6", "Local de entrega", Gravar()));
        ConfigurarWebhook(ctx, ctx);
        ConferirWebhook(ctx, ctx);
        RespostaHttp r = ConsultarEvolution(ctx, CaminhoEstadoConexao(kInst));
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(r.corpo.empty());
        EXPECT_FALSE(CriarInstancia(ctx));
        EXPECT_EQ(ReiniciarInstancia(ctx).status, 0);
        EXPECT_EQ(DesconectarInstancia(ctx).status, 0);
    });
    EXPECT_TRUE(rel.TemLog("Evolution sendText 0 (tentativa 3): "));
    EXPECT_TRUE(rel.TemLog("Evolution sendLocation 0: "));
    EXPECT_TRUE(rel.TemLog("ERRO ao configurar webhook na Evolution (0): "));
    EXPECT_TRUE(rel.TemLog("ERRO ao criar a instância na Evolution: "));
    EXPECT_EQ(ctx.FWebhookEm, SomarMinutos(relogio.agora, -355));
    SemSegredosNoLog();
}

// ---------------------------------------------------------------------------------------------
// The fakes as the windows and the demo use them

TEST_F(Gateway, FakeExigeAChaveEmTodoPedido) {
    ClienteHttp http(OpcoesHttpJanelaQr());
    const Evolution errada{gw.Url(), "outra"};
    const std::pair<const char*, std::string> pedidos[] = {
        {"POST", CaminhoEnviarTexto(kInst)},     {"POST", CaminhoEnviarLocalizacao(kInst)},
        {"POST", CaminhoDefinirWebhook(kInst)},  {"GET", CaminhoBuscarWebhook(kInst)},
        {"GET", CaminhoEstadoConexao(kInst)},    {"POST", CaminhoCriarInstancia()},
        {"GET", CaminhoConectar(kInst)},         {"PUT", CaminhoReiniciar(kInst)},
        {"DELETE", CaminhoDesconectar(kInst)},
    };
    for (const auto& [metodo, caminho] : pedidos) {
        const std::string corpo = std::string(metodo) == "POST" ? CorpoCriarInstancia("X") : "";
        EXPECT_EQ(ChamarEvolution(http, errada, metodo, caminho, corpo).status, 401) << caminho;
    }
    EXPECT_TRUE(gw.Enviados().empty());
    EXPECT_EQ(gw.Estado(kInst), "open");
}

TEST_F(Gateway, FakeDaJanelaQr) {
    ClienteHttp http(OpcoesHttpJanelaQr());
    const Evolution ev{gw.Url(), kChave};
    gw.DefinirEstado(kInst, "close");
    RespostaHttp r = ChamarEvolution(http, ev, "GET", CaminhoConectar(kInst));
    ASSERT_EQ(r.status, 200);
    const std::string qr = QrDaResposta(r.corpo);
    const std::string prefixo = "data:image/png;base64,";
    ASSERT_EQ(qr.rfind(prefixo, 0), 0u);
    EXPECT_EQ(qr.substr(prefixo.size(), 12), GatewayFake::Base64(GatewayFake::PngQr()).substr(0, 12));
    EXPECT_EQ(GatewayFake::PngQr().substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(gw.Estado(kInst), "connecting");

    gw.LerQr(kInst);
    r = ChamarEvolution(http, ev, "GET", CaminhoConectar(kInst));
    EXPECT_EQ(QrDaResposta(r.corpo), "");
    EXPECT_EQ(EstadoDaResposta(r.corpo), "open");

    const std::string outra = "ERP_99999999000100";
    gw.RemoverInstancia(outra);
    EXPECT_EQ(ChamarEvolution(http, ev, "GET", CaminhoConectar(outra)).status, 404);
    r = ChamarEvolution(http, ev, "POST", CaminhoCriarInstancia(), CorpoCriarInstancia(outra));
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(gw.Estado(outra), "connecting");
    EXPECT_EQ(ChamarEvolution(http, ev, "GET", CaminhoConectar(outra)).status, 200);
}

TEST_F(Gateway, FakeEntregaMensagemAoWebhookDoRelay) {
    std::vector<std::string> recebidos;
    RelayWhatsFake relayTls{kCnpj, kToken};
    ServidorFake relaySrv({.tls = true});
    relayTls.Montar(relaySrv, "/");
    relayTls.AoReceberEvento([&](const std::string& cnpj, const Json& ev) { recebidos.push_back(cnpj); });
    gw.DefinirCaArquivo(relaySrv.ArquivoCa());
    ctx.Ajustar().FServidor = relayTls.Url();

    EXPECT_EQ(gw.EntregarMensagem(kInst, kNumero, "oi"), -1);  // no webhook yet
    ConfigurarWebhook(ctx, ctx);
    EXPECT_EQ(gw.EntregarMensagem(kInst, kNumero, "Quero dipirona 💊", "Ana"), 200);
    auto eventos = relayTls.Eventos();
    ASSERT_EQ(eventos.size(), 1u);
    EXPECT_EQ(eventos[0]["event"], "messages.upsert");
    EXPECT_EQ(eventos[0]["data"]["key"]["remoteJid"], kNumero + "@s.whatsapp.net");
    EXPECT_EQ(eventos[0]["data"]["message"]["conversation"], "Quero dipirona 💊");
    EXPECT_EQ(recebidos, std::vector<std::string>{kCnpj});
    auto req = relaySrv.Ultima();
    EXPECT_EQ(req.Cabecalho("X-Drav-Token"), kToken);

    // a webhook with another store's token is turned away
    Json w = gw.Webhook(kInst);
    w["url"] = relayTls.Url() + "webhook.php?cnpj=" + kCnpj + "&t=outro";
    w["headers"] = Json::object();
    gw.DefinirWebhook(kInst, w);
    EXPECT_EQ(gw.EntregarMensagem(kInst, kNumero, "oi"), 401);
}

// The windows and the engine apply one rule to the gateway's address: what the engine's
// settings check refuses (a loopback written in a shorthand curl would still reach, a name,
// another scheme) the windows' requests refuse too, before anything is sent, so the key
// never leaves; what it accepts goes through.
TEST_F(Gateway, EnderecoRecusadoNuncaRecebeAChaveDaJanelaNemDoMotor) {
    const std::string porta = std::to_string(srv.Porta());
    struct Caso {
        std::string base;
        bool aceito;
    } casos[] = {
        {"http://127.0.0.1:" + porta + "/evolution/", true},
        {"http://127.1:" + porta + "/evolution/", false},
        {"http://2130706433:" + porta + "/evolution/", false},
        {"http://0x7f.0.0.1:" + porta + "/evolution/", false},
        {"http://127.0.0.1.:" + porta + "/evolution/", false},
        {"http://x@127.1:" + porta + "/evolution/", false},
        {"ftp://127.0.0.1:" + porta + "/evolution/", false},
    };
    ClienteHttp janela(OpcoesHttpJanelaQr());
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(UrlPermitida(c.base, false), c.aceito);  // the engine's settings check
        const size_t antes = srv.Quantidade();
        const RespostaHttp r = ChamarEvolution(janela, Evolution{c.base, kChave}, "GET", CaminhoEstadoConexao(kInst));
        ctx.Ajustar().FEnderecos.evolutionUrl = c.base;  // and the engine's own requests
        const RespostaHttp motor = ConsultarEvolution(ctx, CaminhoEstadoConexao(kInst));
        const bool enviouTexto = EnviarTexto(ctx, kNumero, "oi", Gravar());
        if (c.aceito) {
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(motor.status, 200);
            EXPECT_TRUE(enviouTexto);
            EXPECT_EQ(srv.Quantidade(), antes + 3);
        } else {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.corpo, "Endereço do gateway do WhatsApp recusado: use https (http só em 127.0.0.1 ou localhost)");
            EXPECT_EQ(motor.status, 0);
            EXPECT_FALSE(enviouTexto);
            EXPECT_EQ(srv.Quantidade(), antes);  // nothing reached the gateway
        }
    }
    // A test setup that says so reaches a shorthand address too.
    EXPECT_EQ(ChamarEvolution(janela, Evolution{casos[1].base, kChave, true}, "GET", CaminhoEstadoConexao(kInst)).status,
              200);
}
