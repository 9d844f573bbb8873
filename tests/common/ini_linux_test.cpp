// The ini files' Unix side: modes under any umask, a planted link, an unreadable Banco.ini.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/ini.h"
#include "tests/support/arquivos_teste.h"
#include "tests/support/processo.h"

using namespace zv;
namespace fs = std::filesystem;

namespace {

class IniLinux : public ::testing::Test {
protected:
    void SetUp() override { pasta_ = zvt::PastaTemporaria("zv_ini"); }
    void TearDown() override { zvt::ApagarPasta(pasta_.string()); }
    std::string Gravar(const std::string& nome, const std::string& conteudo) {
        const std::string caminho = (pasta_ / nome).string();
        std::ofstream(caminho, std::ios::binary) << conteudo;
        return caminho;
    }
    fs::path pasta_;
};

}  // namespace

TEST_F(IniLinux, GravacaoDeixaOArquivoSoParaODono) {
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

TEST_F(IniLinux, LinkNoLugarDoIniNaoEscreveNoAlvo) {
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
TEST_F(IniLinux, BancoIniIlegivelDizPorQue) {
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
