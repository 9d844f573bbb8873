// One run of FazerBackup over a fake server: every step and every refusal of the failure table
// that needs no real server.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "backup/cofrix.h"
#include "plataforma/plataforma.h"
#include "tests/backup/apoio_cofrix.h"
#include "tests/support/banco_teste.h"

namespace fs = std::filesystem;
using namespace zv;

namespace {

class CofrixRun : public ::testing::Test {
protected:
    cfxt::PastaPrograma pasta;
    cfxt::RelogioTeste relogio;
    std::shared_ptr<cfxt::ServicoFalso> servico = std::make_shared<cfxt::ServicoFalso>();
    TCofrix c{pasta.Caminho(), servico, &relogio};
    std::vector<std::string> progresso;
    std::vector<bool> executando;

    void SetUp() override {
        relogio.agora = CodificarDataHora(2025, 3, 3, 14, 5, 30);
        c.LerConfig();
        c.DefinirNomeComputador("caixa01");
        c.eventos.progresso = [&](const std::string& l) { progresso.push_back(l); };
        c.eventos.executando = [&](bool e) { executando.push_back(e); };
    }
    void BancoIni(const std::string& corpo) { cfxt::CriarArquivo(pasta / "Banco.ini", "[BD]\n" + corpo); }
    std::vector<std::string> Log() const { return cfxt::TextosLog(c.ArquivoLog()); }
    std::string Final() const { return c.FPasta + "/DADOS_20250303_1405.fbk"; }
    // An old backup that only a successful run may delete.
    std::string Antigo(const std::string& pastaAlvo) {
        const std::string a = pastaAlvo + "/DADOS_20250201_0000.fbk";
        cfxt::CriarArquivo(a);
        cfxt::DefinirModificacao(a, SomarDias(relogio.agora, -30));
        return a;
    }
};

TEST_F(CofrixRun, NaoExecutadoSemBancoIniCaminhoOuNoutroComputador) {
    struct Caso {
        const char* bancoIni;  // nullptr: no file
        std::string linha;
    } casos[] = {
        {nullptr, "Banco.ini nao encontrado em " + pasta.Caminho() + ". Backup nao executado."},
        {"IP=localhost\nPath=   \n", "Caminho do banco (Path) vazio no Banco.ini. Backup nao executado."},
        {"IP= 192.168.0.10/abc \nPath=C:\\dados.fdb\n",
         "Banco em outro computador (192.168.0.10). O backup e feito la; este computador nao gera."},
        {"IP=servidor/3051\nPath=/dados.fdb\n",
         "Banco em outro computador (servidor). O backup e feito la; este computador nao gera."},
    };
    const std::string antigo = Antigo(c.FPasta);
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.linha);
        fs::remove(c.ArquivoLog());
        fs::remove(pasta / "Banco.ini");
        if (caso.bancoIni) BancoIni(caso.bancoIni);
        EXPECT_FALSE(c.FazerBackup());
        EXPECT_EQ(Log(), std::vector<std::string>{caso.linha});
    }
    EXPECT_TRUE(servico->pedidos.empty());
    EXPECT_TRUE(fs::exists(antigo));
    EXPECT_EQ(executando, (std::vector<bool>{true, false, true, false, true, false, true, false}));
    EXPECT_FALSE(c.Executando());
}

TEST_F(CofrixRun, PedidoAoServidor) {
    struct Caso {
        std::string bancoIni;
        std::string host;
        int porta;
        std::string textoPorta;
        std::string senha;
    } casos[] = {
        {"IP=localhost/3051\nPort=3060\nPath= /d/loja.fdb \nUser=ADM\nPassword=x1\n", "localhost", 3051, "3051", "x1"},
        {"Path=/d/loja.fdb\n", "localhost", 3050, "3050", "masterkey"},
        {"IP=CAIXA01\nPort=abc\nPath=/d/loja.fdb\n", "CAIXA01", 3050, "abc", "masterkey"},
        {"IP=127.0.0.1\nPort=3070\nPath=/d/loja.fdb\n", "127.0.0.1", 3070, "3070", "masterkey"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.bancoIni);
        servico->pedidos.clear();
        fs::remove(c.ArquivoLog());
        BancoIni(caso.bancoIni);
        ASSERT_TRUE(c.FazerBackup());
        ASSERT_EQ(servico->pedidos.size(), 1u);
        const PedidoBackup& p = servico->pedidos[0];
        EXPECT_EQ(p.host, caso.host);
        EXPECT_EQ(p.porta, caso.porta);
        EXPECT_EQ(p.senha, caso.senha);
        EXPECT_EQ(p.banco, "/d/loja.fdb");
        EXPECT_EQ(p.biblioteca, "");
        EXPECT_EQ(Log(), (std::vector<std::string>{
                             "Iniciando backup de /d/loja.fdb em " + caso.host + ":" + caso.textoPorta +
                                 " (cliente do sistema) ...",
                             "Backup concluido: " + Final()}));
    }
    EXPECT_EQ(servico->pedidos[0].usuario, "SYSDBA");
    // Progress reaches the window's view only, never the file.
    EXPECT_EQ(progresso.size(), 2 * std::size(casos));

    // The Banco.ini password default is Cofrix's own setting; a client library beside the program is used.
    cfxt::CriarArquivo(pasta / "Cofrix.ini", "[BD]\nSenhaPadrao=segredo\n");
    cfxt::CriarArquivo(pasta / "libfbclient.so");
    BancoIni("Path=/d/loja.fdb\n");
    fs::remove(c.ArquivoLog());
    ASSERT_TRUE(c.FazerBackup());
    EXPECT_EQ(servico->pedidos.back().senha, "segredo");
    EXPECT_EQ(servico->pedidos.back().biblioteca, pasta / "libfbclient.so");
    EXPECT_EQ(Log().front(), "Iniciando backup de /d/loja.fdb em localhost:3050 (cliente: " + (pasta / "libfbclient.so") +
                             ") ...");
}

TEST_F(CofrixRun, FalhasDoServidorNaoDeixamTemporarioNemApagamAntigos) {
    BancoIni("Path=/d/loja.fdb\n");
    c.FCopias = {pasta / "copia"};
    const std::string antigo = Antigo(c.FPasta);
    const std::string antigoCopia = Antigo(pasta / "copia");
    const std::string tmp = Final() + ".tmp";

    struct Caso {
        std::function<void()> preparar;
        std::string linha;
    } casos[] = {
        // a refusal that points at a key of Banco.ini says which, before the server's words
        {[&] {
             servico->erro = "Your user name and password are not defined.";
             servico->codigo = 335544472;
         },
         "ERRO no backup: usuário ou senha recusados: confira User e Password em Banco.ini (servidor localhost, "
         "porta 3050, banco \"/d/loja.fdb\", usuário SYSDBA). Servidor: Your user name and password are not defined."},
        {[&] {
             servico->erro = "Unable to complete network request to host \"localhost\".";
             servico->codigo = 335544721;
         },
         "ERRO no backup: nada respondeu nesse endereço: confira IP e Port em Banco.ini e se o servidor Firebird está "
         "no ar (servidor localhost, porta 3050, banco \"/d/loja.fdb\", usuário SYSDBA). Servidor: Unable to complete "
         "network request to host \"localhost\"."},
        // any other failure keeps the server's words alone
        {[&] {
             servico->erro = "gbak: ERROR: unexpected end of file";
             servico->codigo = 336330835;
         },
         "ERRO no backup: gbak: ERROR: unexpected end of file"},
        {[&] {
             servico->escrever = false;
             servico->parcial.clear();
         },
         "ERRO no backup: O servidor nao gerou o arquivo " + tmp},
        // The final name taken by a folder that cannot be replaced.
        {[&] { cfxt::CriarArquivo(Final() + "/ocupado"); }, "ERRO no backup: Nao foi possivel renomear " + tmp},
    };
    for (auto& caso : casos) {
        SCOPED_TRACE(caso.linha);
        servico->erro.clear();
        servico->codigo = 0;
        servico->escrever = true;
        servico->parcial = "pela metade";  // a server that sent a part
        fs::remove(c.ArquivoLog());
        caso.preparar();
        EXPECT_FALSE(c.FazerBackup());
        EXPECT_EQ(Log().back(), caso.linha);
        EXPECT_FALSE(fs::exists(tmp));
        EXPECT_TRUE(fs::exists(antigo));
        EXPECT_TRUE(fs::exists(antigoCopia));
        EXPECT_EQ(cfxt::NomesEm(pasta / "copia"), std::vector<std::string>{"DADOS_20250201_0000.fbk"});
    }
}

TEST_F(CofrixRun, PastaDosBackupsQueNaoPodeSerCriada) {
    BancoIni("Path=/d/loja.fdb\n");
    cfxt::CriarArquivo(pasta / "arquivo");
    c.FPasta = pasta / "arquivo/Backup";
    EXPECT_FALSE(c.FazerBackup());
    EXPECT_EQ(Log().back(), "ERRO no backup: Nao foi possivel criar a pasta " + c.FPasta + " (Not a directory)");
    EXPECT_TRUE(servico->pedidos.empty());
}

TEST_F(CofrixRun, CopiasCadaUmaComSeuProprioTratamento) {
    BancoIni("Path=/d/loja.fdb\n");
    cfxt::CriarArquivo(pasta / "arquivo");
    const std::string boa1 = pasta / "pen/bk";          // created with its parents
    const std::string ruimCriar = pasta / "arquivo/x";  // a file in the way: the folder cannot be created
    const std::string recusa = pasta / "recusa";        // the copy's name is taken by a folder
    const std::string boa2 = pasta / "rede";
    cfxt::CriarArquivo(recusa + "/DADOS_20250303_1405.fbk/dentro");
    c.FCopias = {boa1, ruimCriar, recusa, boa2};
    const std::string antigoRecusa = Antigo(recusa);
    const std::string antigoBoa2 = Antigo(boa2);
    const std::string antigoMain = Antigo(c.FPasta);

    ASSERT_TRUE(c.FazerBackup());
    const std::vector<std::string> esperado = {
        "Iniciando backup de /d/loja.fdb em localhost:3050 (cliente do sistema) ...",
        "Backup concluido: " + Final(),
        "Copia gravada em " + boa1 + "/DADOS_20250303_1405.fbk",
        "AVISO: nao foi possivel copiar para " + ruimCriar + " (Not a directory)",
        "AVISO: nao foi possivel copiar para " + recusa + " (Is a directory)",
        "Copia gravada em " + boa2 + "/DADOS_20250303_1405.fbk",
        "Backup antigo apagado: " + antigoBoa2,
        "Backup antigo apagado: " + antigoMain,
    };
    EXPECT_EQ(Log(), esperado);
    EXPECT_EQ(zvt::LerArquivo(boa1 + "/DADOS_20250303_1405.fbk"), "backup");
    EXPECT_EQ(cfxt::NomesEm(boa2), std::vector<std::string>{"DADOS_20250303_1405.fbk"});
    EXPECT_FALSE(fs::exists(antigoBoa2));
    EXPECT_FALSE(fs::exists(antigoMain));
    // The refused folder is not pruned and keeps no half copy.
    EXPECT_TRUE(fs::exists(antigoRecusa));
    EXPECT_FALSE(fs::exists(recusa + "/DADOS_20250303_1405.fbk.tmp"));
}

TEST_F(CofrixRun, ErroInesperadoNumaCopiaNaoParaAsOutras) {
    BancoIni("Path=/d/loja.fdb\n");
    const std::string a = pasta / "a", b = pasta / "b";
    c.FCopias = {a, b};
    const std::string antigoA = Antigo(a);
    bool lancou = false;
    c.eventos.linhaLog = [&](const std::string& linha) {
        if (!lancou && linha.find("Copia gravada em " + a) != std::string::npos) {
            lancou = true;
            throw std::runtime_error("visao fechada");
        }
    };
    ASSERT_TRUE(c.FazerBackup());
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         "Iniciando backup de /d/loja.fdb em localhost:3050 (cliente do sistema) ...",
                         "Backup concluido: " + Final(),
                         "AVISO: falha na copia para " + a + ": visao fechada",
                         "Copia gravada em " + b + "/DADOS_20250303_1405.fbk",
                     }));
    EXPECT_TRUE(fs::exists(antigoA));
}

TEST_F(CofrixRun, SegundoRunNoMesmoMinutoSubstituiOPrimeiro) {
    BancoIni("Path=/d/loja.fdb\n");
    c.FCopias = {pasta / "copia"};
    servico->conteudo = "primeiro";
    ASSERT_TRUE(c.FazerBackup());
    relogio.agora = SomarSegundos(relogio.agora, 20);
    servico->conteudo = "segundo";
    ASSERT_TRUE(c.FazerBackup());
    EXPECT_EQ(cfxt::NomesEm(c.FPasta), std::vector<std::string>{"DADOS_20250303_1405.fbk"});
    EXPECT_EQ(zvt::LerArquivo(Final()), "segundo");
    EXPECT_EQ(zvt::LerArquivo(pasta / "copia/DADOS_20250303_1405.fbk"), "segundo");
}

TEST_F(CofrixRun, RunDentroDeOutroVoltaNaHora) {
    BancoIni("Path=/d/loja.fdb\n");
    bool interno = true;
    servico->durante = [&] {
        EXPECT_TRUE(c.Executando());
        interno = c.FazerBackup();
    };
    ASSERT_TRUE(c.FazerBackup());
    EXPECT_FALSE(interno);
    EXPECT_EQ(servico->pedidos.size(), 1u);
    EXPECT_EQ(executando, (std::vector<bool>{true, false}));
}

// The backup is the whole customer database: only its owner reads it, and a link planted at
// a name Cofrix will write is removed, never written through.
TEST_F(CofrixRun, ArquivosSoDoDonoELinkPlantadoNaoESeguido) {
    BancoIni("Path=/d/loja.fdb\n");
    const mode_t mascara = ::umask(0);  // modes must not depend on the caller's umask
    const std::string alvo = pasta / "alvo", alvoCopia = pasta / "alvo_copia";
    cfxt::CriarArquivo(alvo, "original");
    cfxt::CriarArquivo(alvoCopia, "original");
    c.FPasta = pasta / "bk";
    const std::string rede = pasta / "rede";
    fs::create_directories(c.FPasta);
    fs::create_directories(rede);
    fs::create_symlink(alvo, Final() + ".tmp");
    fs::create_symlink(alvoCopia, rede + "/DADOS_20250303_1405.fbk.tmp");
    c.FCopias = {pasta / "pen/sub", rede};

    const bool feito = c.FazerBackup();
    c.FPasta = pasta / "novo/bk";  // made by the run itself
    const bool feitoNovo = c.FazerBackup();
    ::umask(mascara);
    ASSERT_TRUE(feito);
    ASSERT_TRUE(feitoNovo);

    auto modo = [](const std::string& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st.st_mode;
    };
    EXPECT_EQ(zvt::LerArquivo(alvo), "original");
    EXPECT_EQ(zvt::LerArquivo(alvoCopia), "original");
    for (const auto& arq : {pasta / "bk/DADOS_20250303_1405.fbk", pasta / "novo/bk/DADOS_20250303_1405.fbk",
                            pasta / "pen/sub/DADOS_20250303_1405.fbk", rede + "/DADOS_20250303_1405.fbk"}) {
        SCOPED_TRACE(arq);
        EXPECT_TRUE(S_ISREG(modo(arq)));
        EXPECT_EQ(modo(arq) & 07777, 0600u);
        EXPECT_EQ(zvt::LerArquivo(arq), "backup");
        EXPECT_FALSE(fs::exists(fs::symlink_status(arq + ".tmp")));
    }
    for (const auto& p : {pasta / "novo", pasta / "novo/bk", pasta / "pen", pasta / "pen/sub"})
        EXPECT_EQ(modo(p) & 07777, 0700u) << p;
    EXPECT_EQ(modo(rede) & 07777, 0777u) << "a folder that existed keeps its mode";
}

// The exit code tells a timer's job how the run went; the supervisor gets the result as the
// status line.
TEST_F(CofrixRun, SemJanelaEscreveNaSaidaEDevolveOResultado) {
    struct SupervisorAnotado : ISupervisor {
        void Pronto() override { notas.push_back("READY"); }
        void Situacao(const std::string& t) override { notas.push_back("STATUS=" + t); }
        void Vivo() override {}
        bool VigiaLigada() const override { return false; }
        std::vector<std::string> notas;
    } sup;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ExecutarSemJanela(c, &sup), kSaidaSemBackup);
    BancoIni("Path=/d/loja.fdb\n");
    EXPECT_EQ(ExecutarSemJanela(c, &sup), kSaidaBackupFeito);
    // a copy that fails: the backup is there, and the timer's unit still shows a failure
    cfxt::CriarArquivo(pasta / "arquivo");
    cfxt::CriarArquivo(pasta / "Cofrix.ini", "[Copias]\nQtde=1\nLocal1=" + (pasta / "arquivo/x") + "\n");
    EXPECT_EQ(ExecutarSemJanela(c, &sup), kSaidaCopiaFalhou);
    const std::string saida = testing::internal::GetCapturedStdout();
    EXPECT_EQ(saida, zvt::LerArquivo(c.ArquivoLog()));
    EXPECT_NE(saida.find("Backup concluido: "), std::string::npos);
    EXPECT_EQ(sup.notas, (std::vector<std::string>{
                             "STATUS=Backup em andamento", "READY",
                             "STATUS=Banco.ini nao encontrado em " + pasta.Caminho() + ". Backup nao executado.",
                             "STATUS=Backup em andamento", "READY", "STATUS=Backup concluido: " + Final(),
                             "STATUS=Backup em andamento", "READY",
                             "STATUS=AVISO: nao foi possivel copiar para " + (pasta / "arquivo/x") +
                                 " (Not a directory)"}));
}

// One run at a time per program folder, between real processes: a "cofrix -agora" stuck in
// its run keeps the window's run out, the window's run keeps "-agora" out, and a holder that
// dies frees the folder at once.
TEST_F(CofrixRun, UmRunPorVezEntreProcessos) {
    // A server that takes the connection and never answers: "-agora" waits inside its run.
    const int ouvinte = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(ouvinte, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t tam = sizeof a;
    ASSERT_EQ(::bind(ouvinte, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(ouvinte, 4), 0);
    ASSERT_EQ(::getsockname(ouvinte, reinterpret_cast<sockaddr*>(&a), &tam), 0);
    BancoIni("IP=127.0.0.1/" + std::to_string(ntohs(a.sin_port)) + "\nPath=/d/loja.fdb\n");

    const std::string cofrix = std::string(ZV_BIN) + "/cofrix";
    const pid_t agora = ::fork();
    ASSERT_GE(agora, 0);
    if (agora == 0) {
        ::setenv("COFRIX_PASTA", pasta.Caminho().c_str(), 1);
        std::freopen("/dev/null", "w", stdout);
        ::execl(cofrix.c_str(), "cofrix", "-agora", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    bool noRun = false;
    for (int i = 0; i < 200 && !noRun; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        noRun = zvt::LerArquivo(c.ArquivoLog()).find("Iniciando backup de") != std::string::npos;
    }
    const bool recusado = noRun && !c.FazerBackup();
    const auto logRecusado = Log();
    ::kill(agora, SIGKILL);
    ::waitpid(agora, nullptr, 0);
    ::close(ouvinte);
    ASSERT_TRUE(noRun);
    EXPECT_TRUE(recusado);
    EXPECT_EQ(logRecusado.back(), "Outro backup do Cofrix em andamento nesta pasta. Backup nao executado.");
    EXPECT_TRUE(servico->pedidos.empty());

    // The holder was killed: the next run goes ahead at once, and now it keeps "-agora" out.
    std::string saida;
    int rc = -1;
    servico->durante = [&] { rc = cfxt::Rodar("COFRIX_PASTA='" + pasta.Caminho() + "' '" + cofrix + "' -agora", &saida); };
    EXPECT_TRUE(c.FazerBackup());
    EXPECT_EQ(servico->pedidos.size(), 1u);
    EXPECT_EQ(rc, 1);
    EXPECT_NE(saida.find("  Outro backup do Cofrix em andamento nesta pasta. Backup nao executado."), std::string::npos)
        << saida;
    EXPECT_TRUE(fs::exists(Final()));
}

}  // namespace
