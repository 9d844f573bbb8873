// The command line, the operating-system services of Linux and the single-instance start,
// inside one process. Between real processes: instancia_test.cpp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "plataforma/linux/sistema_linux.h"
#include "plataforma/plataforma.h"
#include "shell/inicio.h"
#include "shell/linha_comando.h"
#include "tests/support/banco_teste.h"

using namespace zv;

namespace {

std::string Ler(const std::string& arquivo) {
    std::ifstream f(arquivo, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A name of their own for each test process: tests run in parallel on one machine.
std::string NomeUnico(const std::string& base) { return base + "_" + std::to_string(::getpid()); }

}  // namespace

TEST(LinhaComando, PalavrasComHifenOuBarraEmQualquerCaixa) {
    struct Caso {
        std::vector<std::string> args;
        bool reiniciar, mostrar, servico, ajuda, versao, erro;
        bool qr = false;
    };
    const Caso casos[] = {
        {{}, false, false, false, false, false, false},
        {{"-reiniciar"}, true, false, false, false, false, false},
        {{"/REINICIAR"}, true, false, false, false, false, false},
        {{"-Mostrar", "/reiniciar"}, true, true, false, false, false, false},
        {{"/mostrar"}, false, true, false, false, false, false},
        {{"-servico"}, false, false, true, false, false, false},
        {{"--servico"}, false, false, true, false, false, false},
        {{"/SERVICO"}, false, false, true, false, false, false},
        {{"--help"}, false, false, false, true, false, false},
        {{"--version"}, false, false, false, false, true, false},
        {{"-x"}, false, false, false, false, false, true},
        {{"mostrar"}, false, false, false, false, false, true},  // a word needs its "-" or "/"
        {{"-mostrar", "extra"}, false, true, false, false, false, true},
        {{"-"}, false, false, false, false, false, true},
        {{"-servico", "-mostrar"}, false, true, true, false, false, true},
        {{"-servico", "-reiniciar"}, true, false, true, false, false, true},
        {{"-qr"}, false, false, false, false, false, false, true},
        {{"/QR"}, false, false, false, false, false, false, true},
        {{"-qr", "-servico"}, false, false, true, false, false, true, true},
        {{"-qr", "-mostrar"}, false, true, false, false, false, true, true},
    };
    for (const Caso& c : casos) {
        std::string quais;
        for (const auto& a : c.args) quais += a + " ";
        SCOPED_TRACE(quais);
        const LinhaComando l = LerLinhaComando(c.args);
        EXPECT_EQ(l.reiniciar, c.reiniciar);
        EXPECT_EQ(l.mostrar, c.mostrar);
        EXPECT_EQ(l.servico, c.servico);
        EXPECT_EQ(l.qr, c.qr);
        EXPECT_EQ(l.ajuda, c.ajuda);
        EXPECT_EQ(l.versao, c.versao);
        EXPECT_EQ(!l.erro.empty(), c.erro) << l.erro;
    }
    EXPECT_NE(LerLinhaComando({"-x"}).erro.find("-x"), std::string::npos);
    EXPECT_NE(TextoUso().find("-servico"), std::string::npos);
    EXPECT_NE(TextoUso().find("-qr"), std::string::npos);
}

// Installed is where the package puts the program (<prefix>/bin beside
// <prefix>/share/applications/<name>.desktop), root included; a build tree's bin/ is not.
// (A folder the user cannot write counts too; these tests run as any user, root among them.)
TEST(PastaDoZelvora, InstaladoEPastaDoUsuario) {
    namespace fs = std::filesystem;
    const std::string raiz = zvt::PastaTemporaria("instalado");
    fs::create_directories(raiz + "/usr/bin");
    fs::create_directories(raiz + "/build/bin");
    fs::create_directories(raiz + "/usr/share/applications");
    std::ofstream(raiz + "/usr/share/applications/zelvora.desktop") << "[Desktop Entry]\n";
    EXPECT_TRUE(linux_::Instalado(raiz + "/usr/bin/zelvora"));
    EXPECT_FALSE(linux_::Instalado(raiz + "/usr/bin/cofrix"));  // its own entry is missing
    EXPECT_FALSE(linux_::Instalado(raiz + "/build/bin/zelvora"));
    EXPECT_FALSE(linux_::Instalado(""));

    const char* casa = std::getenv("HOME");
    const std::string casaAntes = casa ? casa : "";
    ::setenv("HOME", "/home/ana", 1);
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(linux_::PastaDadosUsuario("Zelvora"), "/home/ana/.local/share/Zelvora/");
    ::setenv("XDG_DATA_HOME", "/dados/", 1);
    EXPECT_EQ(linux_::PastaDadosUsuario("Zelvora"), "/dados/Zelvora/");
    ::setenv("XDG_DATA_HOME", "relativa", 1);  // not absolute: ignored, as XDG says
    EXPECT_EQ(linux_::PastaDadosUsuario("Zelvora"), "/home/ana/.local/share/Zelvora/");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(linux_::PastaDadosUsuario("Zelvora"), "");
    ::setenv("HOME", casaAntes.c_str(), 1);
    zvt::ApagarPasta(raiz);
}

namespace {

// The real system, but installed or not as the test says and with the user's folder given.
class SistemaComoInstalado : public ISistema {
public:
    SistemaComoInstalado(bool instalado, std::string pastaUsuario)
        : instalado_(instalado), pastaUsuario_(std::move(pastaUsuario)) {}
    std::unique_ptr<ITravaNomeada> Trava(const std::string& n) override { return SistemaAtual().Trava(n); }
    std::unique_ptr<ISinalNomeado> Sinal(const std::string& n) override { return SistemaAtual().Sinal(n); }
    ResultadoSinal Sinalizar(const std::string& n, std::string& e) override { return SistemaAtual().Sinalizar(n, e); }
    std::unique_ptr<IAutoInicio> AutoInicio(const std::string& n) override { return SistemaAtual().AutoInicio(n); }
    bool AbrirNoSistema(const std::string&) override { return false; }
    std::string ProgramaAtual() override { return SistemaAtual().ProgramaAtual(); }
    bool ProgramaInstalado() override { return instalado_; }
    std::string PastaDoUsuario(const std::string&) override { return pastaUsuario_; }

private:
    bool instalado_;
    std::string pastaUsuario_;
};

}  // namespace

TEST(PastaDoZelvora, VariavelExecutavelOuPastaDoUsuario0700) {
    namespace fs = std::filesystem;
    const std::string raiz = zvt::PastaTemporaria("pasta_zelvora");
    const std::string doUsuario = raiz + "/casa/.local/share/Zelvora/";
    const std::string exe = SistemaAtual().ProgramaAtual();
    const std::string pastaExe = fs::path(exe).parent_path().string() + "/";
    struct Caso {
        const char* variavel;
        bool instalado;
        std::string pasta;
        bool doUsuario;
        std::string erro;  // a part of it
    };
    const Caso casos[] = {
        {nullptr, false, pastaExe, false, ""},
        {"", false, pastaExe, false, ""},
        {nullptr, true, doUsuario, true, ""},
        {"", true, doUsuario, true, ""},
        // ZELVORA_PASTA wins over everything, also for an installed program; it must exist.
        {"RAIZ", true, raiz + "/", false, ""},
        {"RAIZ/nao-existe", true, raiz + "/nao-existe/", false, "não existe: " + raiz + "/nao-existe/"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.variavel ? c.variavel : "(sem variável)") + (c.instalado ? " instalado" : ""));
        if (!c.variavel) ::unsetenv("ZELVORA_PASTA");
        else {
            std::string v = c.variavel;
            if (v.rfind("RAIZ", 0) == 0) v = raiz + v.substr(4);
            ::setenv("ZELVORA_PASTA", v.c_str(), 1);
        }
        SistemaComoInstalado s(c.instalado, doUsuario);
        const PastaZelvora p = EscolherPastaZelvora(s);
        EXPECT_EQ(p.pasta, c.pasta);
        EXPECT_EQ(p.doUsuario, c.doUsuario);
        if (c.erro.empty()) EXPECT_EQ(p.erro, "");
        else EXPECT_NE(p.erro.find(c.erro), std::string::npos) << p.erro;
    }
    // Made for this user only, parents as needed; one that exists keeps its mode.
    EXPECT_EQ(fs::status(doUsuario).permissions() & fs::perms::all, fs::perms::owner_all);
    fs::permissions(doUsuario, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    ::unsetenv("ZELVORA_PASTA");
    SistemaComoInstalado s(true, doUsuario);
    EXPECT_EQ(EscolherPastaZelvora(s).pasta, doUsuario);
    EXPECT_EQ(fs::status(doUsuario).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // No home: said, with the way out.
    SistemaComoInstalado semCasa(true, "");
    EXPECT_NE(EscolherPastaZelvora(semCasa).erro.find("ZELVORA_PASTA"), std::string::npos);
    zvt::ApagarPasta(raiz);
}

TEST(TravaNomeada, UmDonoPorVezELiberadaAoFechar) {
    ISistema& s = SistemaAtual();
    const std::string nome = NomeUnico("TesteTrava");
    auto a = s.Trava(nome);
    auto b = s.Trava(nome);
    bool existia = true;
    std::string erro;
    ASSERT_TRUE(a->Criar(existia, erro)) << erro;
    EXPECT_FALSE(existia);
    EXPECT_TRUE(a->Possuir(0));
    ASSERT_TRUE(b->Criar(existia, erro));
    EXPECT_TRUE(existia);
    EXPECT_FALSE(b->Possuir(150));
    a->Liberar();
    EXPECT_TRUE(b->Possuir(0));
    // Another name is another lock.
    auto c = s.Trava(nome + "x");
    ASSERT_TRUE(c->Criar(existia, erro));
    EXPECT_FALSE(existia);
}

TEST(SinalNomeado, VistoUmaVezPorSinalENaoAbertoSemDono) {
    ISistema& s = SistemaAtual();
    const std::string nome = NomeUnico("TesteSinal");
    std::string erro;
    EXPECT_EQ(s.Sinalizar(nome, erro), ResultadoSinal::NaoAberto);
    auto sinal = s.Sinal(nome);
    ASSERT_TRUE(sinal->Criar(erro)) << erro;
    EXPECT_FALSE(sinal->Sinalizado());
    EXPECT_EQ(s.Sinalizar(nome, erro), ResultadoSinal::Enviado);
    EXPECT_TRUE(sinal->Sinalizado());
    EXPECT_FALSE(sinal->Sinalizado());  // auto-reset
    // A second holder of the same name cannot be made while the first exists.
    auto outro = s.Sinal(nome);
    EXPECT_FALSE(outro->Criar(erro));
    sinal->Fechar();
    EXPECT_EQ(s.Sinalizar(nome, erro), ResultadoSinal::NaoAberto);
}

TEST(AutoInicio, EntradaXdgComOProgramaEntreAspasSemArgumentos) {
    const std::string pasta = zvt::PastaTemporaria("autoinicio");
    ::setenv("XDG_CONFIG_HOME", pasta.c_str(), 1);
    auto a = SistemaAtual().AutoInicio("Zelvora");
    const std::string arquivo = pasta + "/autostart/Zelvora.desktop";
    EXPECT_EQ(linux_::ArquivoAutoInicio("Zelvora"), arquivo);
    EXPECT_FALSE(a->Ligado());
    EXPECT_EQ(a->Rotulo(), "Iniciar junto com o sistema");
    ASSERT_TRUE(a->Definir(true, "/opt/zelvora/bin/zelvora"));
    EXPECT_TRUE(a->Ligado());
    const std::string texto = Ler(arquivo);
    EXPECT_NE(texto.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(texto.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(texto.find("\nExec=\"/opt/zelvora/bin/zelvora\"\n"), std::string::npos) << texto;
    ASSERT_TRUE(a->Definir(false, ""));
    EXPECT_FALSE(a->Ligado());
    EXPECT_FALSE(std::filesystem::exists(arquivo));
    EXPECT_TRUE(a->Definir(false, ""));  // already off

    // Characters that a desktop entry's Exec treats specially stay part of the path.
    EXPECT_EQ(linux_::ExecCitado("/a b/z"), "\"/a b/z\"");
    EXPECT_EQ(linux_::ExecCitado("/a\"b$c`d"), "\"/a\\\\\"b\\\\$c\\\\`d\"");
    EXPECT_EQ(linux_::ExecCitado("/a\\b"), "\"/a\\\\\\\\b\"");
    EXPECT_EQ(linux_::ExecCitado("/100%"), "\"/100%%\"");

    // A folder that cannot be written: false, nothing changed.
    ::setenv("XDG_CONFIG_HOME", "/proc/nao-da", 1);
    EXPECT_FALSE(SistemaAtual().AutoInicio("Zelvora")->Definir(true, "/x"));
    ::unsetenv("XDG_CONFIG_HOME");
    zvt::ApagarPasta(pasta);
}

TEST(InicioUnico, PrimeiroSegueSegundoSaiCaladoReiniciarSemSinalAvisa) {
    ::setenv("ZELVORA_TRAVA", NomeUnico("inicio").c_str(), 1);
    EXPECT_EQ(NomeTravaZelvora(), "Zelvora_InstanciaUnica_" + NomeUnico("inicio"));
    ISistema& s = SistemaAtual();

    ResultadoInicio primeiro = IniciarInstanciaUnica(s, true);  // "reiniciar" with nobody running
    ASSERT_EQ(primeiro.acao, ResultadoInicio::Acao::Seguir);
    ASSERT_TRUE(primeiro.trava);

    ResultadoInicio segundo = IniciarInstanciaUnica(s, false);
    EXPECT_EQ(segundo.acao, ResultadoInicio::Acao::SairCalado);
    EXPECT_TRUE(segundo.mensagem.empty());

    // The running copy has not made its restart signal (yet, or at all).
    ResultadoInicio terceiro = IniciarInstanciaUnica(s, true);
    EXPECT_EQ(terceiro.acao, ResultadoInicio::Acao::SairComAviso);
    EXPECT_EQ(terceiro.mensagem, "Feche o Zelvora pela bandeja e tente novamente.");

    // It has, but does not end within the wait.
    auto sinal = s.Sinal(NomeSinalReinicioZelvora());
    std::string erro;
    ASSERT_TRUE(sinal->Criar(erro));
    ResultadoInicio quarto = IniciarInstanciaUnica(s, true, 200);
    EXPECT_EQ(quarto.acao, ResultadoInicio::Acao::SairComAviso);
    EXPECT_EQ(quarto.mensagem, "O Zelvora ainda está encerrando. Tente novamente.");
    EXPECT_TRUE(sinal->Sinalizado());  // the running copy was asked

    // It ends: the next start goes on.
    primeiro.trava->Liberar();
    ResultadoInicio quinto = IniciarInstanciaUnica(s, false);
    EXPECT_EQ(quinto.acao, ResultadoInicio::Acao::Seguir);
    ::unsetenv("ZELVORA_TRAVA");
}

TEST(AbrirNoSistema, EntregaOCaminhoAoXdgOpen) {
    // A stand-in xdg-open first on the PATH writes down what it was asked to open.
    const std::string pasta = zvt::PastaTemporaria("xdg_open");
    const std::string anotado = pasta + "/aberto.txt";
    zvt::EscreverArquivo(pasta + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > " + anotado + ".tmp && mv " + anotado +
                                                  ".tmp " + anotado + "\n");
    std::filesystem::permissions(pasta + "/xdg-open", std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (pasta + ":" + path).c_str(), 1);
    EXPECT_TRUE(SistemaAtual().AbrirNoSistema("/loja/Logs/Zelvora 1.log"));
    ::setenv("PATH", (pasta + "/nada").c_str(), 1);
    EXPECT_FALSE(SistemaAtual().AbrirNoSistema("/x"));  // no desktop opener at all
    ::setenv("PATH", path.c_str(), 1);
    for (int i = 0; i < 200 && !std::filesystem::exists(anotado); ++i) ::usleep(25000);
    EXPECT_EQ(zvt::LerArquivo(anotado), "/loja/Logs/Zelvora 1.log");
    zvt::ApagarPasta(pasta);
}
