#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/ini.h"
#include "tests/support/processo.h"

using namespace zv;
namespace fs = std::filesystem;

namespace {

class IniTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string modelo = (fs::temp_directory_path() / "zv_ini_XXXXXX").string();
        ASSERT_NE(mkdtemp(modelo.data()), nullptr);
        pasta_ = modelo;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(pasta_, ec);
    }
    std::string Gravar(const std::string& nome, const std::string& conteudo) {
        const std::string caminho = (pasta_ / nome).string();
        std::ofstream(caminho, std::ios::binary) << conteudo;
        return caminho;
    }
    static std::string Conteudo(const std::string& caminho) {
        std::ifstream f(caminho, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    fs::path pasta_;
};

}  // namespace

TEST_F(IniTest, LeSemCaixaComCrLfEBom) {
    const auto caminho = Gravar("a.ini",
                                "\xEF\xBB\xBF; comentario\r\n[Fila]\r\n  UltimoId =  123  \r\n[teste]\r\n"
                                "NaoEnviar=Sim\r\nSimulador=talvez\r\nNome=\"  com aspas \"\r\nVazio=\r\n");
    const ArquivoIni ini(caminho);
    EXPECT_TRUE(ini.Existe());
    EXPECT_EQ(ini.LerTexto("FILA", "ultimoid"), "123");
    EXPECT_EQ(ini.LerInteiro("fila", "UltimoId", 0), 123);
    EXPECT_TRUE(ini.LerBool("Teste", "NaoEnviar", false));
    EXPECT_TRUE(ini.LerBool("Teste", "Simulador", true));  // not a boolean: the default
    EXPECT_EQ(ini.LerTexto("Teste", "Nome"), "  com aspas ");
    EXPECT_EQ(ini.LerTexto("Teste", "Vazio", "x"), "");
    EXPECT_EQ(ini.LerTexto("Teste", "Falta", "x"), "x");
    EXPECT_EQ(ini.LerInteiro("Teste", "Nome", 7), 7);
    EXPECT_TRUE(ini.TemChave("TESTE", "vazio"));
    EXPECT_EQ(ini.Chaves("teste"), (std::vector<std::string>{"NaoEnviar", "Simulador", "Nome", "Vazio"}));
}

TEST_F(IniTest, EscreverUmaChaveGuardaTodoORestante) {
    const auto caminho = Gravar("b.ini", "\xEF\xBB\xBF; topo\r\n[Fila]\r\nUltimoId=1\r\n; nota\r\n\r\n"
                                         "[Outra]\r\nX=1\r\n");
    ArquivoIni ini(caminho);
    ini.EscreverInteiro("FILA", "ULTIMOID", 99);
    ini.EscreverTexto("fila", "Novo", "a");
    ini.EscreverBool("Teste", "NaoEnviar", true);
    EXPECT_EQ(Conteudo(caminho), "\xEF\xBB\xBF; topo\r\n[Fila]\r\nUltimoId=99\r\nNovo=a\r\n; nota\r\n\r\n"
                                 "[Outra]\r\nX=1\r\n\r\n[Teste]\r\nNaoEnviar=1\r\n");

    // A key written by someone else after we read the file survives our next write.
    ArquivoIni outro(caminho);
    outro.EscreverTexto("Outra", "Y", "2");
    ini.EscreverTexto("Fila", "UltimoId", "100");
    ini.Recarregar();
    EXPECT_EQ(ini.LerTexto("Outra", "Y"), "2");
    EXPECT_EQ(ini.LerInteiro("Fila", "UltimoId", 0), 100);

    ini.ApagarChave("fila", "novo");
    EXPECT_FALSE(ini.TemChave("Fila", "Novo"));
    EXPECT_TRUE(ini.TemChave("Fila", "UltimoId"));
}

TEST_F(IniTest, BooleanosComoNumeroOuPalavra) {
    const auto caminho = Gravar("bool.ini", "[T]\nA=2\nB=-1\nC=0\nD=00\nE=SIM\nF=Não\nG=talvez\nH=\n");
    const ArquivoIni ini(caminho);
    struct Caso {
        const char* chave;
        bool padrao, esperado;
    } casos[] = {{"A", false, true}, {"B", false, true}, {"C", true, false}, {"D", true, false},
                 {"E", false, true}, {"F", true, false}, {"G", true, true},  {"G", false, false},
                 {"H", true, true},  {"Falta", true, true}};
    for (const auto& c : casos) EXPECT_EQ(ini.LerBool("t", c.chave, c.padrao), c.esperado) << c.chave;
}

TEST_F(IniTest, ArquivoAnsiLidoEGravadoNaMesmaPagina) {
    // The ERP writes Banco.ini in the Windows code page: "á" is the one byte E1, "€" is 80.
    const auto caminho = Gravar("ansi.ini", "[BD]\r\nPath=C:\\Sistemas\\Farm\xE1" "cia\\DADOS.FDB\r\n"
                                            "Password=\x80senha\r\n");
    ConfigBanco c = LerBancoIni(caminho, "padrao");
    EXPECT_EQ(c.path, "C:\\Sistemas\\Farmácia\\DADOS.FDB");
    EXPECT_EQ(c.password, "€senha");

    ArquivoIni ini(caminho);
    ini.EscreverTexto("Copias", "Pasta", "D:\\Cópias 😀");
    EXPECT_EQ(Conteudo(caminho), "[BD]\r\nPath=C:\\Sistemas\\Farm\xE1" "cia\\DADOS.FDB\r\nPassword=\x80senha\r\n"
                                 "\r\n[Copias]\r\nPasta=D:\\C\xF3pias ?\r\n");
    EXPECT_EQ(ArquivoIni(caminho).LerTexto("copias", "pasta"), "D:\\Cópias ?");
}

TEST_F(IniTest, ArquivoAusenteLePadroesEEscritaCriaPasta) {
    const std::string caminho = (pasta_ / "sub" / "dir" / "c.ini").string();
    ArquivoIni ini(caminho);
    EXPECT_FALSE(ini.Existe());
    EXPECT_EQ(ini.LerTexto("Servidor", "URL", "padrao"), "padrao");
    EXPECT_EQ(ini.LerInteiro("Vigia", "HoraInicio", 7), 7);
    EXPECT_TRUE(ini.Chaves("Vigia").empty());
    ini.EscreverTexto("Fila", "UltimoId", "5\nX=1");  // a line break cannot smuggle in a key
    EXPECT_TRUE(ini.Existe());
    EXPECT_EQ(Conteudo(caminho), "[Fila]\nUltimoId=5 X=1\n");
}

TEST_F(IniTest, BancoIni) {
    const auto completo = Gravar("Banco.ini",
                                 "[BD]\r\nIP=192.168.0.10\r\nPath=C:\\ERP\\DADOS.FDB\r\nPort=3051\r\nUser=ERP\r\n"
                                 "Password=segredo\r\nVendorLib=  fbclient.dll  \r\n");
    ConfigBanco c = LerBancoIni(completo, "padrao");
    EXPECT_EQ(c.ip, "192.168.0.10");
    EXPECT_EQ(c.path, "C:\\ERP\\DADOS.FDB");
    EXPECT_EQ(c.port, "3051");
    EXPECT_EQ(c.user, "ERP");
    EXPECT_EQ(c.password, "segredo");
    EXPECT_EQ(c.vendorLib, "fbclient.dll");

    c = LerBancoIni(Gravar("Banco2.ini", "[bd]\nip=localhost\n"), "padrao");
    EXPECT_EQ(c.ip, "localhost");
    EXPECT_EQ(c.path, "");
    EXPECT_EQ(c.port, "3050");
    EXPECT_EQ(c.user, "SYSDBA");
    EXPECT_EQ(c.password, "padrao");
    EXPECT_EQ(c.vendorLib, "");
}

TEST_F(IniTest, PastaDoPrograma) {
    const std::string exe = PastaDoExecutavel();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.back(), '/');
    EXPECT_TRUE(fs::is_directory(exe));

    const char* var = "ZV_TESTE_INI_PASTA_PROGRAMA";
    unsetenv(var);
    EXPECT_EQ(PastaDoPrograma(var), exe);
    setenv(var, "", 1);
    EXPECT_EQ(PastaDoPrograma(var), exe);
    setenv(var, pasta_.c_str(), 1);
    EXPECT_EQ(PastaDoPrograma(var), pasta_.string() + "/");
    unsetenv(var);

    EXPECT_FALSE(ArquivoExiste(pasta_.string()));  // a folder is not a file
    EXPECT_TRUE(ArquivoExiste(Gravar("x.txt", "x")));
}

TEST_F(IniTest, GravacaoDeixaOArquivoSoParaODono) {
    struct Caso {
        const char* nome;
        bool existia;
        mode_t modoAntes;
        mode_t umask;
    } casos[] = {
        {"arquivo novo, umask comum", false, 0, 022},
        {"arquivo novo, umask zero", false, 0, 0},
        {"arquivo aberto a todos", true, 0666, 0},
        {"arquivo só do dono", true, 0600, 022},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string caminho = (pasta_ / (std::string(c.nome) + ".ini")).string();
        if (c.existia) {
            Gravar(fs::path(caminho).filename().string(), "[Fila]\nUltimoId=1\n");
            ASSERT_EQ(::chmod(caminho.c_str(), c.modoAntes), 0);
        }
        const mode_t antes = ::umask(c.umask);
        ArquivoIni ini(caminho);
        ini.EscreverTexto("Servidor", "Token", "segredo");
        ini.EscreverInteiro("Fila", "UltimoId", 42);
        ::umask(antes);

        struct stat st {};
        ASSERT_EQ(::lstat(caminho.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(ArquivoIni(caminho).LerTexto("Servidor", "Token"), "segredo");
    }
    // Nothing is left beside the files: every temporary one was renamed over its file.
    for (const auto& e : fs::directory_iterator(pasta_))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(IniTest, LinkNoLugarDoIniNaoEscreveNoAlvo) {
    // A link planted where the ini lives: the write replaces the link, the file it pointed to
    // (someone else's) is left as it was.
    const std::string alvo = Gravar("alheio.txt", "conteudo alheio\n");
    const std::string caminho = (pasta_ / "zelvora.ini").string();
    ASSERT_EQ(::symlink(alvo.c_str(), caminho.c_str()), 0);
    ArquivoIni ini(caminho);
    ini.EscreverTexto("Fila", "UltimoId", "7");
    std::ifstream f(alvo);
    std::stringstream ss;
    ss << f.rdbuf();
    EXPECT_EQ(ss.str(), "conteudo alheio\n");
    struct stat st {};
    ASSERT_EQ(::lstat(caminho.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A Banco.ini that is there but cannot be read must say so, naming it: read as empty it would
// only surface later as an empty Path and a library error.
TEST_F(IniTest, BancoIniIlegivelDizPorQue) {
    const auto caminho = Gravar("Banco.ini", "[BD]\r\nIP=127.0.0.1\r\nPath=/dados/loja.fdb\r\n");
    ASSERT_EQ(::chmod(pasta_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(caminho.c_str(), 0000), 0);
    const auto erro = zvt::SemPrivilegio([&] {
        try {
            LerBancoIni(caminho, "padrao");
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("lido");
    });
    ASSERT_TRUE(erro);
    EXPECT_EQ(erro->rfind("Não foi possível ler " + caminho + ": permissão negada: o arquivo é do usuário ", 0), 0u)
        << *erro;
    EXPECT_NE(erro->find("(modo 0000) e o programa roda como "), std::string::npos) << *erro;
    EXPECT_EQ(MotivoSemLeitura(caminho + ".nao_ha"), "");  // a missing file is not this error
}
