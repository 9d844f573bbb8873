// The WhatsApp session watchdog against the fake gateway over HTTPS (the watchdog only watches
// https relays), with a clock the test moves. The operations are called directly, as the main
// loop calls them on every pass; the last cases run the real engine thread.
#include "engine/vigia_whats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/texto.h"
#include "engine/motor.h"
#include "tests/support/banco_teste.h"
#include "tests/support/contexto_teste.h"
#include "tests/support/fake_gateway.h"
#include "tests/support/fake_relay_fila.h"
#include "whatsapp/vigia_regras.h"

using namespace zv;
using zv::teste::FakeRelayFila;
using zv::teste::GatewayFake;
using zv::teste::RelayWhatsFake;
using zv::teste::RotaEvolution;
using zv::teste::ServidorFake;

namespace {

const std::string kCnpj = "12345678000199";
const std::string kInst = "ERP_12345678000199";
const std::string kChave = "chave-vigia-1";
const std::string kToken = "tok-vigia-9";
const std::string kMotivo =
    "O Zelvora desconectou o WhatsApp porque ele parou de receber mensagens. Você precisa conectar novamente: "
    "aponte a câmera do WhatsApp da loja para o QR Code.";

// The window as the watchdog sees it: log lines, state changes and QR requests in one list, in
// the order they were handed over ("whats:<state>", "qr:<MotivoQr at that moment>").
class JanelaGravada : public IRelatorio, public IJanelaWhats {
public:
    explicit JanelaGravada(TContexto& ctx) : ctx_(ctx) {}
    void Log(const std::string& s) override { eventos.push_back(s); }
    void Status(const std::string&, bool) override {}
    void Aviso(const std::string&, const std::string&) override {}
    void WhatsMudou() override {
        eventos.push_back("whats:" + ctx_.WhatsEstado());
        if (falharNaMudanca) throw std::runtime_error("janela fechada");
    }
    void PrecisaQr() override { eventos.push_back("qr:" + ctx_.MotivoQr()); }

    size_t Contar(const std::string& trecho) const {
        size_t n = 0;
        for (const auto& e : eventos)
            if (e.find(trecho) != std::string::npos) ++n;
        return n;
    }
    std::vector<std::string> Desde(size_t i) const {
        return {eventos.begin() + std::min(i, eventos.size()), eventos.end()};
    }

    std::vector<std::string> eventos;
    bool falharNaMudanca = false;

private:
    TContexto& ctx_;
};

class Vigia : public ::testing::Test {
protected:
    void SetUp() override {
        gw.Montar(srv, "/evolution/");
        relay.Montar(srv, "/relay/");
        gw.AdicionarInstancia(kInst, "open");
        ctx.rel = &janela;
        ctx.relogio = &relogio;
        ctx.terminar = &terminar;
        ctx.pausado = &pausado;
        TConfigLoja& c = ctx.Ajustar();
        c.FEnderecos.evolutionUrl = gw.Url();
        c.FEnderecos.evolutionApiKey = kChave;
        c.FEnderecos.caArquivo = srv.ArquivoCa();
        c.FServidor = relay.Url();
        c.FCnpj = kCnpj;
        c.FToken = kToken;
        ctx.DefinirInstancia(kInst);
        ctx.CriarClientesHttp();
        ASSERT_TRUE(ComecaCom(c.FServidor, "https://"));
    }

    // One pass of the main loop, `segundos` after the previous one.
    void Passo(int segundos = 30) {
        relogio.Avancar(segundos);
        VerificarWhatsApp(ctx, janela);
    }
    // Passes every `passo` seconds for `segundos` in all.
    void Passar(int segundos, int passo = 30) {
        for (int t = 0; t < segundos; t += passo) Passo(passo);
    }
    void Em(int hora, int minuto) { relogio.agora = CodificarDataHora(2026, 12, 16, hora, minuto, 0); }
    std::string Hora() const { return FormatarDataHora("hh:nn", relogio.agora); }
    void HorasDeVigia(int horas, int ini, int fim) {
        TConfigLoja& c = ctx.Ajustar();
        c.FVigiaHoras = horas;
        c.FVigiaIni = ini;
        c.FVigiaFim = fim;
    }
    size_t Pedidos(const std::string& metodo, const std::string& prefixo) const {
        size_t n = 0;
        for (const auto& r : srv.Requisicoes())
            if (r.metodo == metodo && ComecaCom(r.caminho, "/evolution/" + prefixo)) ++n;
        return n;
    }
    void SemSegredosNoLog() const {
        for (const auto& l : janela.eventos) {
            EXPECT_EQ(l.find(kChave), std::string::npos) << l;
            EXPECT_EQ(l.find(kToken), std::string::npos) << l;
        }
    }

    GatewayFake gw{kChave};
    RelayWhatsFake relay{kCnpj, kToken};
    ServidorFake srv{{.tls = true}};  // stops before the fakes it calls go away
    zvt::RelogioTeste relogio;
    std::atomic<bool> terminar{false}, pausado{false};
    TContexto ctx;
    JanelaGravada janela{ctx};
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pure rules

TEST(VigiaRegras, HorarioFalhasEstadosEMetodoDoReinicio) {
    struct Caso {
        int hora, ini, fim;
        bool dentro;
    } casos[] = {
        {6, 7, 20, false}, {7, 7, 20, true},  {19, 7, 20, true},  {20, 7, 20, false},
        {23, 7, 24, true}, {0, 0, 24, true},  {23, 0, 24, true},  {0, 7, 24, false},
        {12, 20, 20, false}, {21, 22, 8, false}, {3, 22, 8, false},  // start not below end: never
    };
    for (const auto& c : casos)
        EXPECT_EQ(NoHorarioDeVigia(c.hora, c.ini, c.fim), c.dentro) << c.hora << " em " << c.ini << "-" << c.fim;

    std::vector<int> logadas;
    for (int n = 1; n <= 61; ++n)
        if (RegistrarFalhaDeEstado(n)) logadas.push_back(n);
    EXPECT_EQ(logadas, (std::vector<int>{1, 20, 40, 60}));
    EXPECT_FALSE(RegistrarFalhaDeEstado(0));

    EXPECT_EQ(LinhaEstadoWhats("open"), "WHATSAPP: conectado");
    EXPECT_EQ(LinhaEstadoWhats("connecting"), "WHATSAPP: conectando...");
    EXPECT_EQ(LinhaEstadoWhats("close"), "WHATSAPP: DESCONECTADO (close)");
    EXPECT_EQ(LinhaEstadoWhats("refused"), "WHATSAPP: DESCONECTADO (refused)");

    for (int s : {404, 405}) EXPECT_TRUE(ReinicioPedePost(s)) << s;
    for (int s : {0, 200, 401, 403, 500}) EXPECT_FALSE(ReinicioPedePost(s)) << s;
}

// ---------------------------------------------------------------------------------------------
// State, pacing and webhook

TEST_F(Vigia, PrimeiraVerificacaoComSessaoAbertaEDepoisUmaACada30s) {
    ConfigurarWebhook(ctx, ctx);  // the main loop's own first set comes just before
    janela.eventos.clear();
    VerificarWhatsApp(ctx, janela);
    EXPECT_EQ(janela.eventos, (std::vector<std::string>{"WHATSAPP: conectado", "whats:open"}));
    EXPECT_EQ(ctx.WhatsEstado(), "open");
    EXPECT_EQ(gw.Chamadas(RotaEvolution::BuscarWebhook), 1);  // checked, not set again
    EXPECT_EQ(gw.Chamadas(RotaEvolution::DefinirWebhook), 1);

    // 29 s later nothing is asked; at 30 s the state again, unchanged: no line
    Passo(29);
    EXPECT_EQ(gw.Chamadas(RotaEvolution::EstadoConexao), 1);
    Passo(1);
    EXPECT_EQ(gw.Chamadas(RotaEvolution::EstadoConexao), 2);
    EXPECT_EQ(janela.eventos.size(), 2u);

    // the webhook is checked again once the last check is 120 s old
    Passar(60);
    EXPECT_EQ(gw.Chamadas(RotaEvolution::BuscarWebhook), 1);
    Passo(30);
    EXPECT_EQ(gw.Chamadas(RotaEvolution::BuscarWebhook), 2);

    // the window asks for a check: the next pass makes it at once
    ctx.FForcarWhats = true;
    Passo(0);
    EXPECT_EQ(gw.Chamadas(RotaEvolution::EstadoConexao), 6);
    EXPECT_FALSE(ctx.FForcarWhats);
    Passo(0);
    EXPECT_EQ(gw.Chamadas(RotaEvolution::EstadoConexao), 6);

    // a gateway that lost the webhook gets it back on the next check
    gw.ApagarWebhook(kInst);
    Passar(120);
    EXPECT_EQ(janela.Contar("Webhook ausente ou diferente na Evolution (a instância foi recriada?): reconfigurando"),
              1u);
    EXPECT_TRUE(gw.Webhook(kInst).is_object());
    EXPECT_NE(gw.Webhook(kInst)["url"].get<std::string>().find("cnpj=" + kCnpj), std::string::npos);
    SemSegredosNoLog();
}

TEST_F(Vigia, MudancasDeEstadoComLinhasECallbacks) {
    ConfigurarWebhook(ctx, ctx);
    janela.eventos.clear();
    struct Etapa {
        std::string estado;
        std::vector<std::string> eventos;
    } etapas[] = {
        {"open", {"WHATSAPP: conectado", "whats:open"}},
        {"open", {}},
        {"connecting", {"WHATSAPP: conectando...", "whats:connecting"}},
        {"close", {"WHATSAPP: DESCONECTADO (close)", "whats:close"}},
        // a minute after it first left "open", whatever it went through
        {"refused",
         {"WHATSAPP: DESCONECTADO (refused)", "whats:refused", "WhatsApp desconectado: abrindo a tela do QR Code",
          "qr:"}},
        {"open", {"WHATSAPP: conectado", "whats:open", "Webhook da Evolution configurado (" + kInst + ")"}},
    };
    for (const auto& e : etapas) {
        gw.DefinirEstado(kInst, e.estado);
        const size_t antes = janela.eventos.size();
        Passo();
        EXPECT_EQ(janela.Desde(antes), e.eventos) << e.estado;
        EXPECT_EQ(ctx.WhatsEstado(), e.estado);
        EXPECT_EQ(ctx.FNaoAbertoDesde == 0, e.estado == "open") << e.estado;
    }
    // just opened again: activity and restarts start over, the webhook was set, not checked
    EXPECT_EQ(ctx.FAtividadeEm, relogio.agora);
    EXPECT_EQ(ctx.FWebhookConferidoEm, relogio.agora);
    EXPECT_EQ(ctx.FVigiaReinicios, 0);

    // against a test relay (plain http) nothing is asked at all
    ctx.Ajustar().FServidor = "http://127.0.0.1:9/relay/";
    srv.LimparRequisicoes();
    gw.DefinirEstado(kInst, "close");
    Passar(600);
    EXPECT_EQ(srv.Quantidade(), 0u);
    EXPECT_EQ(ctx.WhatsEstado(), "open");
    EXPECT_EQ(ctx.FWhatsVerificadoEm, relogio.agora);
}

TEST_F(Vigia, SessaoCaidaPedeQrDepoisDeUmMinutoEDeDezEmDezMinutos) {
    HorasDeVigia(0, 7, 20);  // only the QR rules here
    Passo();
    gw.DefinirEstado(kInst, "close");
    Passo();
    const TDateTime caiu = relogio.agora;
    EXPECT_EQ(janela.Contar("WHATSAPP: DESCONECTADO (close)"), 1u);
    Passo();  // 30 s down
    EXPECT_EQ(janela.Contar("qr:"), 0u);
    Passo();  // 60 s down
    EXPECT_EQ(janela.Contar("WhatsApp desconectado: abrindo a tela do QR Code"), 1u);
    ASSERT_EQ(janela.eventos.back(), "qr:");  // not caused by the engine: no reason text
    EXPECT_EQ(ctx.FNaoAbertoDesde, caiu);

    Passar(570);  // 9.5 minutes after the first request
    EXPECT_EQ(janela.Contar("qr:"), 1u);
    Passo();      // 10 minutes
    EXPECT_EQ(janela.Contar("qr:"), 2u);
    EXPECT_EQ(janela.Contar("WHATSAPP: DESCONECTADO"), 1u);  // the state line only when it changes

    // the user's own logout from the tray: no QR request by itself, however long
    ctx.FSemQrAuto = true;
    Passar(3600);
    EXPECT_EQ(janela.Contar("qr:"), 2u);

    // seen open again: the user's switch is cleared, and the next outage asks again
    gw.DefinirEstado(kInst, "open");
    Passo();
    EXPECT_FALSE(ctx.FSemQrAuto);
    EXPECT_EQ(ctx.FNaoAbertoDesde, 0);
    gw.DefinirEstado(kInst, "connecting");
    Passar(60);  // seen down 30 s ago
    EXPECT_EQ(janela.Contar("qr:"), 2u);
    Passo();
    EXPECT_EQ(janela.Contar("qr:"), 3u);
}

TEST_F(Vigia, InstanciaEsquecidaECriadaDeNovoComWebhookEQrUmMinutoDepois) {
    Passo();
    ConfigurarWebhook(ctx, ctx);
    gw.RemoverInstancia(kInst);
    const size_t antes = janela.eventos.size();
    Passo();
    EXPECT_TRUE(gw.Existe(kInst));
    EXPECT_EQ(janela.Desde(antes),
              (std::vector<std::string>{"A instância do WhatsApp não existe na Evolution: criando " + kInst,
                                        "Webhook da Evolution configurado (" + kInst + ")",
                                        "WHATSAPP: DESCONECTADO (close)", "whats:close"}));
    EXPECT_TRUE(gw.Webhook(kInst).is_object());
    EXPECT_EQ(ctx.FWhatsFalhas, 0);

    Passo();  // the gateway made it "connecting"
    EXPECT_EQ(janela.eventos.back(), "whats:connecting");
    EXPECT_EQ(janela.Contar("qr:"), 0u);
    Passo();  // a minute after the creation
    EXPECT_EQ(janela.eventos.back(), "qr:");

    // a creation the gateway refuses leaves the state as it was and counts as a failed check
    gw.RemoverInstancia(kInst);
    gw.Falhar(RotaEvolution::CriarInstancia, 1, 500);
    Passo();
    EXPECT_FALSE(gw.Existe(kInst));
    EXPECT_EQ(ctx.WhatsEstado(), "connecting");
    EXPECT_EQ(ctx.FWhatsFalhas, 1);
    EXPECT_EQ(janela.eventos.back(), "Não consegui consultar o estado do WhatsApp na Evolution (404)");
    Passo();  // the next check creates it
    EXPECT_TRUE(gw.Existe(kInst));
    EXPECT_EQ(ctx.WhatsEstado(), "close");
}

TEST_F(Vigia, GatewayForaDoArOuRespostaSemEstadoContaFalhas) {
    gw.DefinirEstado(kInst, "open");
    Passo();

    // down for 25 checks: the 1st and the 20th are logged, and the last known state stays
    gw.Falhar(RotaEvolution::EstadoConexao, 25, 502);
    Passar(25 * 30);
    EXPECT_EQ(janela.Contar("Não consegui consultar o estado do WhatsApp na Evolution (502)"), 2u);
    EXPECT_EQ(ctx.FWhatsFalhas, 25);
    EXPECT_EQ(ctx.WhatsEstado(), "open");
    EXPECT_EQ(janela.Contar("whats:"), 1u);
    Passo();  // a good answer starts the count again
    EXPECT_EQ(ctx.FWhatsFalhas, 0);

    // answers without a usable state, each a failed check; the count restarted, so the first is logged
    const std::vector<std::string> respostas = {"",
                                                "não é json",
                                                "[]",
                                                R"({"instance":{}})",
                                                R"({"instance":{"state":null}})",
                                                R"({"instance":"open"})",
                                                R"({"state":"open"})"};
    for (const auto& corpo : respostas) {
        gw.ResponderEstado(1, corpo);
        Passo();
    }
    EXPECT_EQ(ctx.FWhatsFalhas, static_cast<int>(respostas.size()));
    EXPECT_EQ(janela.Contar("Não consegui consultar o estado do WhatsApp na Evolution (200)"), 1u);
    EXPECT_EQ(ctx.WhatsEstado(), "open");

    // no gateway at all: status 0
    ctx.Ajustar().FEnderecos.evolutionUrl = "https://127.0.0.1:1/";
    ctx.FWhatsFalhas = 0;
    Passo();
    EXPECT_EQ(janela.eventos.back(), "Não consegui consultar o estado do WhatsApp na Evolution (0)");
    EXPECT_EQ(ctx.WhatsEstado(), "open");
}

TEST_F(Vigia, ErroDentroDaVerificacaoViraLinhaEOLacoSegue) {
    janela.falharNaMudanca = true;
    EXPECT_NO_THROW(Passo());
    EXPECT_EQ(janela.eventos.back(), "ERRO ao vigiar o WhatsApp: janela fechada");
    janela.falharNaMudanca = false;
    gw.DefinirEstado(kInst, "close");
    Passo();
    EXPECT_EQ(janela.eventos.back(), "whats:close");
}

// ---------------------------------------------------------------------------------------------
// Stuck session

TEST_F(Vigia, EscadaDaSessaoPresaDentroDoHorario) {
    HorasDeVigia(1, 7, 20);
    Em(10, 0);
    VerificarWhatsApp(ctx, janela);
    EXPECT_EQ(ctx.FAtividadeEm, relogio.agora);

    Passar(59 * 60 + 30);  // 10:59:30
    EXPECT_EQ(gw.Chamadas(RotaEvolution::Reiniciar), 0);
    Passo();  // 11:00
    EXPECT_EQ(janela.Contar("Sessão do WhatsApp parece presa (aberta, mas sem mensagens há 1 h): reiniciando a "
                            "instância (1/2)"),
              1u);
    EXPECT_EQ(gw.Chamadas(RotaEvolution::Reiniciar), 1);
    EXPECT_EQ(janela.Contar("   restart da instância: 200 {\"instance\""), 1u);
    EXPECT_EQ(ctx.FVigiaReinicios, 1);
    EXPECT_EQ(ctx.FWhatsVerificadoEm, 0);  // the next pass checks at once
    const int estados = gw.Chamadas(RotaEvolution::EstadoConexao);
    Passo(2);
    EXPECT_EQ(gw.Chamadas(RotaEvolution::EstadoConexao), estados + 1);

    Em(11, 59);
    Passo();  // 11:59:30: not yet an hour since the restart
    EXPECT_EQ(ctx.FVigiaReinicios, 1);
    Em(12, 0);
    Passo(2);
    EXPECT_EQ(janela.Contar("reiniciando a instância (2/2)"), 1u);
    EXPECT_EQ(ctx.FVigiaReinicios, 2);

    // a failed restart is only logged; the ladder goes on
    Em(13, 0);
    gw.Falhar(RotaEvolution::Reiniciar, 1, 500);
    ctx.FVigiaReinicios = 1;
    Passo(2);
    EXPECT_EQ(janela.Contar("   restart da instância: 500 "), 1u);
    EXPECT_EQ(ctx.FVigiaReinicios, 2);

    Em(14, 0);
    Passo(2);
    const std::vector<std::string> logout = {
        "Sessão do WhatsApp continua presa depois de 2 reinicios: desconectando e abrindo o QR Code",
        "   logout da instância: 200 "
        "{\"status\":\"SUCCESS\",\"error\":false,\"response\":{\"message\":\"Instance logged out\"}}",
        "qr:" + kMotivo};
    ASSERT_GE(janela.eventos.size(), 3u);
    EXPECT_EQ(janela.Desde(janela.eventos.size() - 3), logout);
    EXPECT_EQ(ctx.FVigiaReinicios, 3);
    EXPECT_EQ(ctx.MotivoQr(), kMotivo);
    EXPECT_EQ(ctx.FQrAvisoEm, relogio.agora);
    EXPECT_EQ(ctx.FWhatsVerificadoEm, 0);
    EXPECT_EQ(gw.Estado(kInst), "close");

    // logged out: the next pass sees it down; the QR code again only 10 minutes after the logout
    Passo(2);
    EXPECT_EQ(janela.eventos.back(), "whats:close");
    Passar(9 * 60 + 30);
    EXPECT_EQ(janela.Contar("qr:"), 1u);
    Passo(30);
    EXPECT_EQ(janela.Contar("qr:"), 2u);

    // read again, the session opens: activity and the ladder start over
    gw.LerQr(kInst);
    Passo();
    EXPECT_EQ(ctx.FVigiaReinicios, 0);
    EXPECT_EQ(ctx.FAtividadeEm, relogio.agora);
    EXPECT_EQ(gw.Chamadas(RotaEvolution::Desconectar), 1);
    EXPECT_EQ(gw.Chamadas(RotaEvolution::Reiniciar), 3);
    SemSegredosNoLog();
}

TEST_F(Vigia, EscadaDepoisDoLogoutEsperaMensagem) {
    HorasDeVigia(1, 7, 20);
    Em(10, 0);
    VerificarWhatsApp(ctx, janela);
    ctx.FVigiaReinicios = 3;  // logged out earlier; the session came back on the gateway's own
    Passar(3 * 3600);
    EXPECT_EQ(gw.Chamadas(RotaEvolution::Reiniciar) + gw.Chamadas(RotaEvolution::Desconectar), 0);
    // a message fetched from the queue (what the queue reading does)
    ctx.FAtividadeEm = relogio.agora;
    ctx.FVigiaReinicios = 0;
    Passar(3600);
    EXPECT_EQ(gw.Chamadas(RotaEvolution::Reiniciar), 1);
}

TEST_F(Vigia, SessaoPresaSoContaDentroDoHorario) {
    // Checks every 5 minutes with the session open and no message; the restarts seen.
    struct Caso {
        const char* nome;
        int horas, ini, fim, hora, minuto, duracaoMin;
        std::vector<std::string> reinicios;
    } casos[] = {
        {"madrugada ate 07:50", 1, 7, 20, 5, 0, 170, {}},
        {"uma hora depois da ultima verificacao antes das 7", 1, 7, 20, 5, 0, 300, {"07:55", "08:55", "09:55 logout"}},
        {"a noite nao conta", 1, 7, 20, 19, 30, 4 * 60, {}},
        {"HoraFim 24 vai ate a meia-noite", 1, 7, 24, 21, 30, 150, {"22:30", "23:30"}},
        {"HoraFim 20 para as 20", 1, 7, 20, 19, 30, 150, {}},
        {"inicio nao abaixo do fim desliga", 1, 20, 20, 8, 0, 12 * 60, {}},
        {"de 22 as 8 tambem nunca", 1, 22, 8, 21, 0, 10 * 60, {}},
        {"o dia todo", 1, 0, 24, 9, 0, 125, {"10:00", "11:00"}},
        {"HorasSemMensagem 0 desliga", 0, 0, 24, 9, 0, 5 * 60, {}},
        {"duas horas", 2, 0, 24, 9, 0, 7 * 60, {"11:00", "13:00", "15:00 logout"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        HorasDeVigia(c.horas, c.ini, c.fim);
        ctx.FAtividadeEm = 0;
        ctx.FVigiaReinicios = 0;
        ctx.FWhatsVerificadoEm = 0;
        gw.DefinirEstado(kInst, "open");
        Em(c.hora, c.minuto);
        janela.eventos.clear();
        std::vector<std::string> vistos;
        VerificarWhatsApp(ctx, janela);
        for (int t = 0; t < c.duracaoMin; t += 5) {
            const size_t reinicios = janela.Contar("reiniciando a instância");
            const size_t logouts = janela.Contar("logout da instância");
            Passo(5 * 60);
            if (janela.Contar("reiniciando a instância") > reinicios) vistos.push_back(Hora());
            if (janela.Contar("logout da instância") > logouts) vistos.push_back(Hora() + " logout");
        }
        EXPECT_EQ(vistos, c.reinicios);
    }
}

TEST_F(Vigia, PausaNaoReiniciaEDepoisMedeDesdeOUltimoSinal) {
    HorasDeVigia(1, 7, 20);
    Em(10, 0);
    VerificarWhatsApp(ctx, janela);
    Passar(600);
    pausado = true;
    Passar(2 * 3600);  // 12:10, paused all along
    EXPECT_EQ(gw.Chamadas(RotaEvolution::Reiniciar), 0);
    EXPECT_EQ(ctx.FAtividadeEm, CodificarDataHora(2026, 12, 16, 10, 0, 0));
    pausado = false;
    Passo();
    EXPECT_EQ(gw.Chamadas(RotaEvolution::Reiniciar), 1);
    EXPECT_EQ(janela.Contar("(1/2)"), 1u);
}

TEST_F(Vigia, SessaoQueVoltaDepoisDeLongaQuedaPodeReiniciarUmaVez) {
    HorasDeVigia(1, 7, 20);
    Em(10, 0);
    VerificarWhatsApp(ctx, janela);
    gw.DefinirEstado(kInst, "close");
    Passar(2 * 3600);
    gw.DefinirEstado(kInst, "open");
    Passo();
    // the check runs before the reset, so the silence since 10:00 still counts
    EXPECT_EQ(janela.Contar("(1/2)"), 1u);
    EXPECT_EQ(ctx.FVigiaReinicios, 0);
    EXPECT_EQ(ctx.FAtividadeEm, relogio.agora);
    Passar(3600 - 30);
    EXPECT_EQ(gw.Chamadas(RotaEvolution::Reiniciar), 1);
}

// ---------------------------------------------------------------------------------------------
// Gateway versions: the restart as PUT, or as POST on the newer major version

TEST_F(Vigia, ReinicioEmGatewayNovoVaiDeNovoComoPost) {
    struct Caso {
        const char* metodo;
        int statusOutro;
        std::vector<std::string> linhas;
    } casos[] = {
        {"PUT", 404, {"   restart da instância: 200 "}},
        {"POST", 404, {"   restart da instância: 404 ", "   restart da instância (POST): 200 "}},
        {"POST", 405, {"   restart da instância: 405 ", "   restart da instância (POST): 200 "}},
    };
    HorasDeVigia(1, 0, 24);
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.metodo) + " " + std::to_string(c.statusOutro));
        gw.RegistrarReinicioComo(c.metodo, c.statusOutro);
        const int antes = gw.Chamadas(RotaEvolution::Reiniciar);
        srv.LimparRequisicoes();
        ctx.FVigiaReinicios = 0;
        ctx.FAtividadeEm = SomarMinutos(relogio.agora, -61);
        janela.eventos.clear();
        Passo();
        EXPECT_EQ(gw.Chamadas(RotaEvolution::Reiniciar), antes + 1);  // the gateway restarted once
        std::vector<std::string> linhas;
        for (const auto& e : janela.eventos)
            if (e.find("restart da instância") != std::string::npos) linhas.push_back(e);
        ASSERT_EQ(linhas.size(), c.linhas.size());
        for (size_t i = 0; i < linhas.size(); ++i) EXPECT_TRUE(ComecaCom(linhas[i], c.linhas[i])) << linhas[i];
        EXPECT_EQ(Pedidos("PUT", "instance/restart/"), 1u);
        EXPECT_EQ(Pedidos("POST", "instance/restart/"), c.linhas.size() - 1);
        for (const auto& r : srv.Requisicoes())
            if (ComecaCom(r.caminho, "/evolution/instance/restart/")) {
                EXPECT_TRUE(r.corpo.empty());
                EXPECT_FALSE(r.TemCabecalho("Content-Type")) << r.metodo;
                EXPECT_EQ(r.Cabecalho("apikey"), kChave);
            }
    }

    // a PUT refused otherwise is not tried again; the answers come back in order
    gw.RegistrarReinicioComo("PUT");
    gw.Falhar(RotaEvolution::Reiniciar, 1, 500);
    std::vector<TRespostaReinicio> respostas;
    EXPECT_EQ(ReiniciarInstancia(ctx, &respostas).status, 500);
    ASSERT_EQ(respostas.size(), 1u);
    gw.RegistrarReinicioComo("POST", 405);
    respostas.clear();
    EXPECT_EQ(ReiniciarInstancia(ctx, &respostas).status, 200);
    ASSERT_EQ(respostas.size(), 2u);
    EXPECT_EQ(respostas[0].metodo, "PUT");
    EXPECT_EQ(respostas[0].resposta.status, 405);
    EXPECT_EQ(respostas[1].metodo, "POST");
}

// ---------------------------------------------------------------------------------------------
// The engine thread: the two callbacks go through the window's queue with the log lines

namespace {

class DespachanteManual : public IDespachante {
public:
    void Enfileirar(std::function<void()> f) override {
        std::lock_guard<std::mutex> g(m);
        fila.push_back(std::move(f));
    }
    void Entregar() {
        std::vector<std::function<void()>> v;
        {
            std::lock_guard<std::mutex> g(m);
            v.swap(fila);
        }
        for (auto& f : v) f();
    }
    std::mutex m;
    std::vector<std::function<void()>> fila;
};

class RelogioMovel : public IRelogio {
public:
    TDateTime Agora() const override {
        std::lock_guard<std::mutex> g(m);
        return agora;
    }
    void Avancar(int s) {
        std::lock_guard<std::mutex> g(m);
        agora = SomarSegundos(agora, s);
    }
    mutable std::mutex m;
    TDateTime agora = CodificarDataHora(2026, 12, 16, 10, 0, 0);
};

bool EsperarQue(const std::function<bool()>& cond, int ms) {
    for (int i = 0; i < ms / 20; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return cond();
}

}  // namespace

TEST(VigiaNoMotor, CallbacksNaFilaDaJanelaEmOrdemComOEstadoDaHora) {
    const std::string cnpj = "34672189000180", token = "c41d7e9a5b2f48e0a6d3b9f17c8e2a54";
    const std::string inst = "ERP_" + cnpj;
    zvt::BancoTeste db;
    FakeRelayFila fila{cnpj, token};
    GatewayFake gw{kChave};
    RelayWhatsFake relay{cnpj, token};
    ServidorFake srv{{.tls = true}};
    fila.Montar(srv, "/relay/");
    relay.Montar(srv, "/relay/");
    gw.Montar(srv, "/evolution/");
    gw.AdicionarInstancia(inst, "open");

    const std::string pasta = zvt::PastaTemporaria("vigia") + "/";
    zvt::EscreverArquivo(pasta + "Banco.ini", db.TextoBancoIni());
    zvt::EscreverArquivo(pasta + "Zelvora.ini", "[Servidor]\r\nURL=" + relay.Url() + "\r\n[Evolution]\r\nURL=" +
                                                    gw.Url() + "\r\nApiKey=" + kChave + "\r\n[TLS]\r\nCaArquivo=" +
                                                    srv.ArquivoCa() + "\r\n");
    DespachanteManual d;
    RelogioMovel relogio;
    std::vector<std::string> janela;  // only touched by this thread, in Entregar
    {
        TAtendeMotor m(pasta, d, &relogio);
        m.OnLog = [&](const std::string& s) { janela.push_back(s.substr(16)); };
        m.OnWhats = [&](const std::string& estado) { janela.push_back("whats:" + estado); };
        m.OnPrecisaQr = [&] { janela.push_back("qr:" + m.MotivoQr()); };
        m.Start();
        ASSERT_TRUE(EsperarQue([&] { return m.WhatsEstado() == "open"; }, 20000));
        ASSERT_TRUE(EsperarQue([&] { return gw.Chamadas(RotaEvolution::BuscarWebhook) == 1; }, 10000));
        d.Entregar();
        auto pos = [&](const std::string& e) { return std::find(janela.begin(), janela.end(), e) - janela.begin(); };
        EXPECT_LT(pos("WHATSAPP: conectado"), pos("whats:open"));
        EXPECT_LT(pos("whats:open"), static_cast<long>(janela.size()));

        // the window asks for a check: made on the next pass, without 30 s going by
        gw.DefinirEstado(inst, "close");
        m.ForcarVerificacaoWhats();
        ASSERT_TRUE(EsperarQue([&] { return m.WhatsEstado() == "close"; }, 10000));
        // down for a minute: the next paced check asks for the QR code
        relogio.Avancar(61);
        // the line is written before the closures are queued, and nothing between can be cut short
        auto logTem = [&](const std::string& t) {
            return zvt::LerArquivo(m.ArquivoLog(relogio.Agora())).find(t) != std::string::npos;
        };
        ASSERT_TRUE(EsperarQue([&] { return logTem("abrindo a tela do QR Code"); }, 10000));
        m.Terminate();
        ASSERT_TRUE(m.WaitFor(10000));

        // the window runs the closures later: OnWhats gives the state as it is then
        m.Contexto().DefinirWhatsEstado("connecting");
        janela.clear();
        d.Entregar();
        const std::vector<std::string> esperado = {"WHATSAPP: DESCONECTADO (close)", "whats:connecting",
                                                   "WhatsApp desconectado: abrindo a tela do QR Code", "qr:"};
        std::vector<std::string> vistos;
        for (const auto& e : janela)
            if (ComecaCom(e, "WHATSAPP") || ComecaCom(e, "whats:") || ComecaCom(e, "WhatsApp") || ComecaCom(e, "qr:"))
                vistos.push_back(e);
        EXPECT_EQ(vistos, esperado);
    }
    d.Entregar();
    zvt::ApagarPasta(pasta);
}
