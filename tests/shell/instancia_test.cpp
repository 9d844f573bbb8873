// One Zelvora per computer, between real processes of the real program on a virtual display
// with a tray host: a second start ends silently, "reiniciar" takes over from the running copy,
// a holder killed with SIGKILL frees the lock at once, and the headless engine shares the lock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/shell/apoio_janela.h"
#include "tests/support/banco_teste.h"
#include "tests/support/processo.h"

using namespace std::chrono_literals;

namespace {

class InstanciaUnica : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tela.Ok()) GTEST_SKIP() << "sem Xvfb";
        pasta = zvt::PastaTemporaria("instancia_zelvora") + "/";
        ambiente = {"DISPLAY=" + tela.Display(), "QT_QPA_PLATFORM=xcb",
                    "ZELVORA_TRAVA=processos_" + std::to_string(::getpid()), "ZELVORA_PASTA=" + pasta,
                    "XDG_CONFIG_HOME=" + pasta + "config"};
        // Not a first start, which would show the window by itself.
        zvt::EscreverArquivo(pasta + "Banco.ini", "[BD]\r\n");
    }
    void TearDown() override { zvt::ApagarPasta(pasta); }

    void Iniciar(zvt::Processo& p, std::vector<std::string> args) {
        p.Iniciar(std::string(ZV_BIN) + "/zelvora", args, ambiente, pasta + "saida.txt");
    }
    // Engine starts seen in the day's log: each running copy logs one.
    int Partidas() {
        int n = 0;
        std::error_code ec;
        if (!std::filesystem::exists(pasta + "Logs", ec)) return 0;
        for (const auto& e : std::filesystem::directory_iterator(pasta + "Logs")) {
            const std::string s = zvt::LerArquivo(e.path().string());
            for (size_t p = s.find("Motor iniciado"); p != std::string::npos; p = s.find("Motor iniciado", p + 1)) ++n;
        }
        return n;
    }
    bool EsperarPartidas(int n, std::chrono::seconds limite = 30s) {
        const auto fim = std::chrono::steady_clock::now() + limite;
        while (Partidas() < n && std::chrono::steady_clock::now() < fim) std::this_thread::sleep_for(50ms);
        return Partidas() >= n;
    }
    bool JanelaVisivel() { return tela.JanelasVisiveis().find("Zelvora - Atendimento WhatsApp com IA") != std::string::npos; }

    zvt::TelaVirtual tela;
    std::string pasta;
    std::vector<std::string> ambiente;
};

}  // namespace

TEST_F(InstanciaUnica, SegundaPartidaCaladaReiniciarAssumeEMortoLiberaNaHora) {
    zvt::Processo a, b, c, d, e;
    Iniciar(a, {});
    ASSERT_TRUE(EsperarPartidas(1)) << zvt::LerArquivo(pasta + "saida.txt");
    EXPECT_FALSE(JanelaVisivel());  // tray icon only

    // Plain second starts, also with "mostrar": they end at once, and the first one runs on.
    Iniciar(b, {});
    EXPECT_EQ(b.Esperar(10s), 0);
    Iniciar(b, {"-MOSTRAR"});
    EXPECT_EQ(b.Esperar(10s), 0);
    EXPECT_TRUE(a.Vivo());
    EXPECT_FALSE(JanelaVisivel());
    EXPECT_EQ(Partidas(), 1);

    // The headless engine does not start beside it, and says why.
    Iniciar(d, {"-servico"});
    EXPECT_EQ(d.Esperar(10s), 1);
    EXPECT_NE(zvt::LerArquivo(pasta + "saida.txt").find("outro Zelvora já está rodando neste computador"),
              std::string::npos);
    // naming the running copy
    EXPECT_NE(zvt::LerArquivo(pasta + "saida.txt").find("serviço: pid " + std::to_string(a.Pid()) + ", usuário "),
              std::string::npos)
        << zvt::LerArquivo(pasta + "saida.txt");

    // "reiniciar": the running copy closes (its engine stopped) and the new one takes over.
    const auto inicio = std::chrono::steady_clock::now();
    Iniciar(c, {"/Reiniciar"});
    EXPECT_EQ(a.Esperar(15s), 0);
    ASSERT_TRUE(EsperarPartidas(2, 15s));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio);
    std::printf("hand-over: old copy ended and new engine started in %lld ms\n", static_cast<long long>(ms.count()));
    EXPECT_LT(ms, 15s);
    EXPECT_TRUE(c.Vivo());

    // Killed without a chance to clean up: the next start gets the lock at once.
    c.Matar();
    Iniciar(e, {"-mostrar"});
    ASSERT_TRUE(EsperarPartidas(3, 15s));
    EXPECT_TRUE(e.Vivo());
    for (int n = 0; n < 100 && !JanelaVisivel(); ++n) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(JanelaVisivel());
    e.Matar();
}

TEST_F(InstanciaUnica, ServicoSemJanelaTomaATravaDaJanela) {
    zvt::Processo s, w;
    Iniciar(s, {"-servico"});
    ASSERT_TRUE(EsperarPartidas(1)) << zvt::LerArquivo(pasta + "saida.txt");
    Iniciar(w, {"-mostrar"});
    EXPECT_EQ(w.Esperar(10s), 0);  // silently
    EXPECT_FALSE(JanelaVisivel());
    EXPECT_TRUE(s.Vivo());
    EXPECT_EQ(s.Terminar(10s), 0);
    // Once it stopped, a window start runs.
    Iniciar(w, {});
    EXPECT_TRUE(EsperarPartidas(2, 15s));
    EXPECT_TRUE(w.Vivo());
}
