// Zelvora laid out as the package installs it (<raiz>/usr/bin/zelvora beside
// <raiz>/usr/share/applications/zelvora.desktop), started as the desktop menu starts it: no
// arguments, no ZELVORA_PASTA, a desktop user whose HOME has nothing of Zelvora's. Its first
// start opens the window saying where Banco.ini goes; once the files are there the robot
// answers a customer of the simulator. A virtual display with a tray host; the store database
// on the local server. Screens of the first start and of the robot answering are saved.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "shell/textos.h"
#include "tests/shell/apoio_janela.h"
#include "tests/support/banco_teste.h"
#include "tests/support/processo.h"
#include "tests/support/simulador.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

bool EsperarQue(const std::function<bool()>& cond, std::chrono::seconds limite) {
    const auto fim = std::chrono::steady_clock::now() + limite;
    while (!cond() && std::chrono::steady_clock::now() < fim) std::this_thread::sleep_for(100ms);
    return cond();
}

// The whole virtual screen, as a person at it would see it (window and tray icon).
void CapturarTela(const zvt::TelaVirtual& tela, const std::string& nome) {
    fs::create_directories(ZELVORA_CAPTURAS);
    const std::string cmd = "import -display " + tela.Display() + " -window root " +
                            (fs::path(ZELVORA_CAPTURAS) / nome).string() + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "sem captura da tela (%s)\n", nome.c_str());
}

}  // namespace

TEST(ZelvoraInstalado, PrimeiraPartidaPeloMenuDizOndeVaiOBancoIniEDepoisAtende) {
    if (!zvt::ServidorDisponivel()) GTEST_SKIP() << "sem servidor Firebird local";
    zvt::TelaVirtual tela;
    if (!tela.Ok()) GTEST_SKIP() << "sem Xvfb";
    const std::string raiz = zvt::PastaTemporaria("zelvora_instalado");
    fs::create_directories(raiz + "/usr/bin");
    fs::create_directories(raiz + "/usr/share/applications");
    fs::copy_file(std::string(ZV_BIN) + "/zelvora", raiz + "/usr/bin/zelvora");
    fs::copy_file(std::string(ZV_FONTES) + "/packaging/zelvora.desktop",
                  raiz + "/usr/share/applications/zelvora.desktop");
    const std::string casa = raiz + "/casa";
    fs::create_directories(casa);
    // As a desktop session has it: no folder of Zelvora's named anywhere.
    ::unsetenv("ZELVORA_PASTA");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    zvt::Processo zelvora;
    zelvora.Iniciar(raiz + "/usr/bin/zelvora", {},
                    {"DISPLAY=" + tela.Display(), "QT_QPA_PLATFORM=xcb", "HOME=" + casa,
                     "ZELVORA_TRAVA=instalado_" + std::to_string(::getpid())},
                    raiz + "/saida.txt");
    const std::string pasta = casa + "/.local/share/Zelvora/";
    auto saida = [&] { return zvt::LerArquivo(raiz + "/saida.txt"); };
    // The window opens by itself (the menu gives no -mostrar), under its own title alone.
    ASSERT_TRUE(EsperarQue([&] { return tela.JanelasVisiveis().find("\"Zelvora - Atendimento WhatsApp com IA\"") !=
                                        std::string::npos; },
                           30s))
        << tela.JanelasVisiveis() << saida();
    EXPECT_NE(saida().find(zv::TextoPrimeiroUso(pasta)), std::string::npos) << saida();
    EXPECT_EQ(fs::status(pasta).permissions() & fs::perms::all, fs::perms::owner_all);
    std::this_thread::sleep_for(1s);  // a settled screen for the picture only
    CapturarTela(tela, "zelvora_primeiro_uso_tela.png");

    // The files go where it said; the robot answers without a restart.
    zvt::BancoTeste db(true, true, zvt::BancoTeste::Modo::Servidor);
    zv::teste::Simulador sim;
    zvt::EscreverArquivo(pasta + "Zelvora.ini", sim.TextoIni());
    zvt::EscreverArquivo(pasta + "Banco.ini", db.TextoBancoIni());
    sim.ClienteEscreve("5519991110001", "Ana", "Olá! Vocês têm dipirona?");
    ASSERT_TRUE(EsperarQue([&] { return !sim.RespostasPara("5519991110001").empty(); }, 120s)) << saida();
    EXPECT_NE(sim.RespostasPara("5519991110001")[0].find("DIPIRONA"), std::string::npos);
    std::this_thread::sleep_for(3s);
    CapturarTela(tela, "zelvora_instalado_atendendo.png");
    EXPECT_EQ(zelvora.Terminar(), 0);
    zvt::ApagarPasta(raiz);
}
