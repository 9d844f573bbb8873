// The command line, the operating-system services of Linux and the single-instance start,
// inside one process. Between real processes: instancia_test.cpp. What every system's named
// lock and signal do: tests/plataforma/sistema_contrato_test.cpp.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

std::string UsuarioAtual() {
    const passwd* p = ::getpwuid(::geteuid());
    return p ? p->pw_name : std::to_string(::geteuid());
}

// Runs f in a child process, as user `nobody` when `comoNobody`; its exit code (f's result),
// or -1 when it could not run. f runs before any other thread of the child exists.
int EmOutroProcesso(const std::function<int()>& f, bool comoNobody = false) {
    const pid_t p = ::fork();
    if (p < 0) return -1;
    if (p == 0) {
        if (comoNobody) {
            const passwd* n = ::getpwnam("nobody");
            if (!n || ::setgroups(0, nullptr) != 0 || ::setgid(n->pw_gid) != 0 || ::setuid(n->pw_uid) != 0) ::_exit(99);
        }
        ::_exit(f());
    }
    int st = 0;
    if (::waitpid(p, &st, 0) != p || !WIFEXITED(st)) return -1;
    return WEXITSTATUS(st);
}

// A lock held by a child process until the returned pipe is closed; the child's pid.
pid_t SegurarEmOutroProcesso(const std::string& nome, int& liberar) {
    int pronto[2], fim[2];
    if (::pipe(pronto) != 0 || ::pipe(fim) != 0) return -1;
    const pid_t p = ::fork();
    if (p == 0) {
        ::close(pronto[0]);
        ::close(fim[1]);
        auto t = SistemaAtual().Trava(nome);
        bool existia = false;
        std::string erro;
        const char ok = t->Criar(existia, erro) && !existia ? '1' : '0';
        (void)!::write(pronto[1], &ok, 1);
        char c;
        (void)!::read(fim[0], &c, 1);  // until the parent closes its end
        ::_exit(0);
    }
    ::close(pronto[1]);
    ::close(fim[0]);
    char ok = '0';
    (void)!::read(pronto[0], &ok, 1);
    ::close(pronto[0]);
    liberar = fim[1];
    return ok == '1' ? p : -1;
}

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

// Any local user can connect to the signal's name: only the holder's own user (or root) is
// seen, so another user cannot close a running Zelvora.
TEST(SinalNomeado, SoDoMesmoUsuarioOuDoRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "precisa de root para rodar um processo como nobody";
    ISistema& s = SistemaAtual();
    const std::string nome = NomeUnico("TesteSinalUsuario");
    auto sinal = s.Sinal(nome);
    std::string erro;
    ASSERT_TRUE(sinal->Criar(erro)) << erro;
    const auto sinalizar = [&] { return static_cast<int>(s.Sinalizar(nome, erro)); };
    EXPECT_EQ(EmOutroProcesso(sinalizar, true), static_cast<int>(ResultadoSinal::Enviado));  // it got through...
    EXPECT_FALSE(sinal->Sinalizado());                                                       // ...and is not seen
    EXPECT_EQ(EmOutroProcesso(sinalizar), static_cast<int>(ResultadoSinal::Enviado));        // same user, another process
    EXPECT_TRUE(sinal->Sinalizado());
}

// The holder of the lock, another process, is named by its pid and user; a start that asks a
// copy of another user to restart is refused at once, naming it.
TEST(TravaNomeada, DetentorEmOutroProcessoComPidEUsuario) {
    ISistema& s = SistemaAtual();
    const std::string nome = NomeUnico("TesteDetentor");
    int liberar = -1;
    const pid_t filho = SegurarEmOutroProcesso(nome, liberar);
    ASSERT_GT(filho, 0);
    auto t = s.Trava(nome);
    bool existia = false;
    std::string erro;
    ASSERT_TRUE(t->Criar(existia, erro));
    EXPECT_TRUE(existia);
    DetentorTrava d;
    ASSERT_TRUE(t->Detentor(d));
    EXPECT_EQ(d.pid, filho);
    EXPECT_EQ(d.usuario, UsuarioAtual());
    EXPECT_FALSE(d.outroUsuario);
    ::close(liberar);
    int st = 0;
    ::waitpid(filho, &st, 0);
    EXPECT_TRUE(t->Possuir(2000));
    EXPECT_TRUE(t->Detentor(d));  // now this process
    EXPECT_EQ(d.pid, ::getpid());
    t->Liberar();
    EXPECT_FALSE(t->Detentor(d));  // free

    if (::geteuid() != 0) return;
    // This process (root) holds Zelvora's lock; a "reiniciar" by nobody is refused at once.
    ::setenv("ZELVORA_TRAVA", NomeUnico("detentor").c_str(), 1);
    ResultadoInicio primeiro = IniciarInstanciaUnica(s, false);
    ASSERT_EQ(primeiro.acao, ResultadoInicio::Acao::Seguir);
    auto sinal = s.Sinal(NomeSinalReinicioZelvora());
    ASSERT_TRUE(sinal->Criar(erro));
    int resposta[2];
    ASSERT_EQ(::pipe(resposta), 0);
    const int rc = EmOutroProcesso(
        [&] {
            ResultadoInicio r = IniciarInstanciaUnica(SistemaAtual(), true, 200);
            const std::string m = r.mensagem;
            (void)!::write(resposta[1], m.data(), m.size());
            return r.acao == ResultadoInicio::Acao::SairComAviso ? 0 : 1;
        },
        true);
    ::close(resposta[1]);
    std::string mensagem;
    char buf[512];
    for (ssize_t n; (n = ::read(resposta[0], buf, sizeof buf)) > 0;) mensagem.append(buf, static_cast<size_t>(n));
    ::close(resposta[0]);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(mensagem, "O Zelvora está aberto por outro usuário: feche-o na sessão desse usuário e tente novamente."
                        "\nZelvora em execução: pid " + std::to_string(::getpid()) + ", usuário root.");
    EXPECT_FALSE(sinal->Sinalizado());
    ::unsetenv("ZELVORA_TRAVA");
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

    // The running copy has not made its restart signal (yet, or at all). Every refusal names
    // the holder of the lock (here this very process).
    const std::string holder = "\nZelvora em execução: pid " + std::to_string(::getpid()) + ", usuário " + UsuarioAtual() + ".";
    ResultadoInicio terceiro = IniciarInstanciaUnica(s, true);
    EXPECT_EQ(terceiro.acao, ResultadoInicio::Acao::SairComAviso);
    EXPECT_EQ(terceiro.mensagem, "Feche o Zelvora pela bandeja e tente novamente." + holder);

    // It has, but does not end within the wait.
    auto sinal = s.Sinal(NomeSinalReinicioZelvora());
    std::string erro;
    ASSERT_TRUE(sinal->Criar(erro));
    ResultadoInicio quarto = IniciarInstanciaUnica(s, true, 200);
    EXPECT_EQ(quarto.acao, ResultadoInicio::Acao::SairComAviso);
    EXPECT_EQ(quarto.mensagem, "O Zelvora ainda está encerrando. Tente novamente." + holder);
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
