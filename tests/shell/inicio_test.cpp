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
    };
    for (const Caso& c : casos) {
        std::string quais;
        for (const auto& a : c.args) quais += a + " ";
        SCOPED_TRACE(quais);
        const LinhaComando l = LerLinhaComando(c.args);
        EXPECT_EQ(l.reiniciar, c.reiniciar);
        EXPECT_EQ(l.mostrar, c.mostrar);
        EXPECT_EQ(l.servico, c.servico);
        EXPECT_EQ(l.ajuda, c.ajuda);
        EXPECT_EQ(l.versao, c.versao);
        EXPECT_EQ(!l.erro.empty(), c.erro) << l.erro;
    }
    EXPECT_NE(LerLinhaComando({"-x"}).erro.find("-x"), std::string::npos);
    EXPECT_NE(TextoUso().find("-servico"), std::string::npos);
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
