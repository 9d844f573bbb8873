// Runs against the real Firebird server on 127.0.0.1: a backup is good when the server restores
// it into a new database and a row reads back.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "backup/cofrix.h"
#include "tests/backup/apoio_cofrix.h"
#include "tests/support/banco_teste.h"

namespace fs = std::filesystem;
using namespace zv;

namespace {

class CofrixServidor : public ::testing::Test {
protected:
    std::unique_ptr<zvt::BancoTeste> banco;
    cfxt::PastaPrograma pasta;
    zvt::Servidor srv = zvt::ServidorLocal();

    void SetUp() override {
        if (!zvt::ServidorDisponivel())
            GTEST_SKIP() << "Firebird server not listening on " << srv.host << ":" << srv.porta;
        banco = std::make_unique<zvt::BancoTeste>(false, false, zvt::BancoTeste::Modo::Servidor);
        banco->Con().Executar("CREATE TABLE CLIENTE_TESTE (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(60))");
        banco->Con().Executar("INSERT INTO CLIENTE_TESTE (ID, NOME) VALUES (1, 'Farmácia Central')");
        BancoIni(banco->Arquivo(), srv.senha);
    }
    void BancoIni(const std::string& caminho, const std::string& senha) {
        cfxt::CriarArquivo(pasta / "Banco.ini", "[BD]\r\nIP=" + srv.host + "/" + srv.porta + "\r\nPath=" + caminho +
                                                    "\r\nUser=SYSDBA\r\nPassword=" + senha + "\r\n");
    }
    std::vector<std::string> Log() const { return cfxt::TextosLog(pasta / "Cofrix.log"); }
    static std::vector<std::string> Backups(const std::string& p) {
        std::vector<std::string> r;
        for (const auto& n : cfxt::NomesEm(p))
            if (n.rfind("DADOS_", 0) == 0) r.push_back(n);
        return r;
    }
};

TEST_F(CofrixServidor, BackupComDuasCopiasRestauraEPodaSoOsAntigos) {
    TCofrix c(pasta.Caminho());
    c.LerConfig();
    // A folder that only this user may enter: a server run as its own user could not write
    // a file here, and needs not, since the backup comes back over the service connection.
    fs::create_directories(c.FPasta);
    fs::permissions(c.FPasta, fs::perms::owner_all);
    c.FCopias = {pasta / "pen", pasta / "rede/cofre"};
    std::vector<std::string> progresso;
    c.eventos.progresso = [&](const std::string& l) { progresso.push_back(l); };

    const TDateTime oitoDias = SomarDias(AgoraSistema(), -8);
    const std::vector<std::string> velhos = {"DADOS_20200101_0000.fbk", "DADOS_20200101_0001.fbk.tmp"};
    const std::vector<std::string> ficam = {"OUTRO_20200101_0000.fbk", "DADOS_leiame.txt"};
    for (const auto& p : {c.FPasta, pasta / "pen"}) {
        for (const auto& n : velhos) cfxt::CriarArquivo(p + "/" + n), cfxt::DefinirModificacao(p + "/" + n, oitoDias);
        for (const auto& n : ficam) cfxt::CriarArquivo(p + "/" + n), cfxt::DefinirModificacao(p + "/" + n, oitoDias);
    }

    ASSERT_TRUE(c.FazerBackup());
    const std::vector<std::string> novos = Backups(c.FPasta);
    ASSERT_EQ(novos.size(), 2u) << "the new backup and DADOS_leiame.txt";
    const std::string nome = novos[0] == "DADOS_leiame.txt" ? novos[1] : novos[0];
    ASSERT_EQ(nome.size(), std::string("DADOS_yyyymmdd_hhnn.fbk").size());
    const std::string final = c.FPasta + "/" + nome;

    const auto log = Log();
    ASSERT_GE(log.size(), 8u);
    EXPECT_EQ(log[0], "Iniciando backup de " + banco->Arquivo() + " em " + srv.host + ":" + srv.porta +
                          " (cliente do sistema) ...");
    EXPECT_EQ(log[1], "Backup concluido: " + final);
    EXPECT_EQ(log[2], "Copia gravada em " + pasta / "pen/" + nome);
    EXPECT_EQ(log[3], "Backup antigo apagado: " + pasta / "pen/DADOS_20200101_0000.fbk");
    EXPECT_EQ(log[4], "Backup antigo apagado: " + pasta / "pen/DADOS_20200101_0001.fbk.tmp");
    EXPECT_EQ(log[5], "Copia gravada em " + pasta / "rede/cofre/" + nome);
    EXPECT_EQ(log.size(), 8u);
    EXPECT_FALSE(progresso.empty());

    for (const auto& p : {c.FPasta, pasta / "pen"}) {
        for (const auto& n : velhos) EXPECT_FALSE(fs::exists(p + "/" + n)) << p << "/" << n;
        for (const auto& n : ficam) EXPECT_TRUE(fs::exists(p + "/" + n)) << p << "/" << n;
    }
    EXPECT_FALSE(fs::exists(final + ".tmp"));
    EXPECT_EQ(cfxt::RestaurarELer(final, banco->Pasta()), "Farmácia Central");
    EXPECT_EQ(cfxt::RestaurarELer(pasta / "rede/cofre/" + nome, banco->Pasta()), "Farmácia Central");
    EXPECT_NEAR(c.UltimoBackup(), AgoraSistema(), 60.0 / 86400);
}

TEST_F(CofrixServidor, ErrosDoServidorViramLinhaDeErro) {
    // What to fix in Banco.ini first, in the words Zelvora uses; then the server's own.
    struct Caso {
        std::string caminho, senha, trecho, servidor;
    } casos[] = {
        {"", "senha-errada", "ERRO no backup: usuário ou senha recusados: confira User e Password em Banco.ini (",
         "). Servidor: Your user name and password are not defined"},
        {"/nao_existe/loja.fdb", "",
         "ERRO no backup: o servidor não abriu esse arquivo: confira Path em Banco.ini (caminho no servidor ou alias) "
         "(servidor ",
         "banco \"/nao_existe/loja.fdb\", usuário SYSDBA). Servidor: I/O error during \"open\" operation for file "
         "\"/nao_existe/loja.fdb\""},
    };
    TCofrix c(pasta.Caminho());
    c.LerConfig();
    const std::string antigo = c.FPasta + "/DADOS_20200101_0000.fbk";
    cfxt::CriarArquivo(antigo);
    cfxt::DefinirModificacao(antigo, SomarDias(AgoraSistema(), -30));
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.trecho);
        fs::remove(pasta / "Cofrix.log");
        BancoIni(caso.caminho.empty() ? banco->Arquivo() : caso.caminho, caso.senha.empty() ? srv.senha : caso.senha);
        EXPECT_FALSE(c.FazerBackup());
        const auto log = Log();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1].rfind(caso.trecho, 0), 0u) << log[1];
        EXPECT_NE(log[1].find(caso.servidor), std::string::npos) << log[1];
        EXPECT_EQ(log[1].find('\n'), std::string::npos);
        EXPECT_EQ(Backups(c.FPasta), std::vector<std::string>{"DADOS_20200101_0000.fbk"});
    }
}

TEST_F(CofrixServidor, DiscoCheioOuSomenteLeitura) {
    cfxt::Tmpfs cheio(pasta / "cheio", "size=256k");
    cfxt::Tmpfs leitura(pasta / "leitura", "size=64k", true);
    if (!cheio.Montado() || !leitura.Montado()) GTEST_SKIP() << "mounting a tmpfs needs root";
    cheio.Encher();

    TCofrix c(pasta.Caminho());
    c.LerConfig();
    const std::string antigo = c.FPasta + "/DADOS_20200101_0000.fbk";
    cfxt::CriarArquivo(antigo);
    cfxt::DefinirModificacao(antigo, SomarDias(AgoraSistema(), -30));

    // The backup folder on a full disk, then on a read-only one: nothing kept, nothing pruned.
    for (const auto& p : {pasta / "cheio", pasta / "leitura"}) {
        SCOPED_TRACE(p);
        fs::remove(pasta / "Cofrix.log");
        c.FPasta = p;
        EXPECT_FALSE(c.FazerBackup());
        EXPECT_EQ(Log().back().rfind("ERRO no backup: ", 0), 0u) << Log().back();
        EXPECT_TRUE(Backups(p).empty());
    }
    EXPECT_TRUE(fs::exists(antigo));

    // Copies to a full disk, a read-only folder and a folder that cannot be made there.
    c.FPasta = pasta / "Backup";
    c.FCopias = {pasta / "cheio", pasta / "leitura", pasta / "leitura/nova", pasta / "ok"};
    fs::remove(pasta / "Cofrix.log");
    ASSERT_TRUE(c.FazerBackup());
    const auto log = Log();
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[2], "AVISO: nao foi possivel copiar para " + pasta / "cheio" + " (No space left on device)");
    EXPECT_EQ(log[3], "AVISO: nao foi possivel copiar para " + pasta / "leitura" + " (Read-only file system)");
    EXPECT_EQ(log[4], "AVISO: nao foi possivel copiar para " + pasta / "leitura/nova" + " (Read-only file system)");
    EXPECT_EQ(log[5].rfind("Copia gravada em " + pasta / "ok/DADOS_", 0), 0u);
    EXPECT_EQ(log[6], "Backup antigo apagado: " + c.FPasta + "/DADOS_20200101_0000.fbk");
    EXPECT_TRUE(Backups(pasta / "cheio").empty());
}

TEST_F(CofrixServidor, ClienteAoLadoDoPrograma) {
    fs::create_symlink("/usr/lib/x86_64-linux-gnu/libfbclient.so.2", pasta / "libfbclient.so");
    if (!fs::exists(pasta / "libfbclient.so")) GTEST_SKIP() << "no libfbclient.so.2 at the usual place";
    TCofrix c(pasta.Caminho());
    c.LerConfig();
    ASSERT_TRUE(c.FazerBackup());
    EXPECT_EQ(Log()[0], "Iniciando backup de " + banco->Arquivo() + " em " + srv.host + ":" + srv.porta +
                            " (cliente: " + pasta / "libfbclient.so" + ") ...");
}

TEST_F(CofrixServidor, ProgramaAgoraSemJanela) {
    const std::string cofrix = std::string(ZV_BIN) + "/cofrix";
    const std::string cmd = "COFRIX_PASTA='" + pasta.Caminho() + "' '" + cofrix + "' -agora";
    std::string saida;
    ASSERT_EQ(cfxt::Rodar(cmd, &saida), 0) << saida;
    EXPECT_EQ(saida, zvt::LerArquivo(pasta / "Cofrix.log"));
    ASSERT_EQ(Backups(pasta / "Backup").size(), 1u);
    EXPECT_EQ(cfxt::RestaurarELer(pasta / "Backup/" + Backups(pasta / "Backup")[0], banco->Pasta()),
              "Farmácia Central");

    fs::remove(pasta / "Banco.ini");
    saida.clear();
    EXPECT_EQ(cfxt::Rodar(cmd, &saida), 1);
    EXPECT_NE(saida.find("  Banco.ini nao encontrado em " + pasta.Caminho() + ". Backup nao executado."),
              std::string::npos);
}

// The real window program, after a real backup (which loads the Firebird client library and its
// own signal handlers), still ends on SIGTERM as a logout or "systemctl stop" sends it.
TEST_F(CofrixServidor, JanelaTerminaComSigtermDepoisDoBackup) {
    // Due 20 s after the start, made on the first tick of the 30-second timer.
    cfxt::CriarArquivo(pasta / "Cofrix.ini", "[Backup]\nIntervaloMin=5\n");
    const std::string cofrix = std::string(ZV_BIN) + "/cofrix";
    pid_t pid = -1;
    bool feito = false;
    // One Cofrix window per computer: another test's may hold the name for a moment.
    for (int tentativa = 0; tentativa < 60 && !feito; ++tentativa) {
        pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::setenv("COFRIX_PASTA", pasta.Caminho().c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::execl(cofrix.c_str(), "cofrix", "-janela", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 1800 && !feito; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            feito = zvt::LerArquivo(pasta / "Cofrix.log").find("  Backup concluido: ") != std::string::npos;
            if (!feito && ::waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                break;
            }
        }
        if (pid < 0) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    ASSERT_TRUE(feito) << zvt::LerArquivo(pasta / "Cofrix.log");
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGTERM);
    int status = 0;
    bool terminou = false;
    for (int i = 0; i < 200 && !terminou; ++i) {
        terminou = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!terminou) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!terminou) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(terminou) << "SIGTERM was ignored";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
