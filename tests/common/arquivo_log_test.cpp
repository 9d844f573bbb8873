#include "common/arquivo_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/processo.h"

using namespace zv;
namespace fs = std::filesystem;

namespace {

class ArquivoLog : public ::testing::Test {
protected:
    void SetUp() override {
        std::string modelo = (fs::temp_directory_path() / "zv_log_XXXXXX").string();
        ASSERT_NE(mkdtemp(modelo.data()), nullptr);
        raiz_ = modelo;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(raiz_, ec);
    }
    static mode_t Modo(const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    static std::string Ler(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    fs::path raiz_;
};

}  // namespace

TEST_F(ArquivoLog, CriaPastaEArquivoSoDoDonoEAcrescenta) {
    const mode_t antes = ::umask(0);  // even with nothing masked, the modes stay owner-only
    const fs::path pasta = raiz_ / "programa" / "Logs";
    EXPECT_TRUE(AcrescentarAoLog(pasta.string(), "Zelvora_20260503.log", "linha 1\r\n"));
    EXPECT_TRUE(AcrescentarAoLog(pasta.string() + "/", "Zelvora_20260503.log", "linha 2\r\n"));
    ::umask(antes);
    EXPECT_EQ(Modo(pasta), 0700u);
    EXPECT_EQ(Modo(pasta / "Zelvora_20260503.log"), 0600u);
    EXPECT_EQ(Ler(pasta / "Zelvora_20260503.log"), "linha 1\r\nlinha 2\r\n");
}

TEST_F(ArquivoLog, PastaEArquivoAntigosAbertosATodosSaoFechados) {
    const fs::path pasta = raiz_ / "Logs";
    fs::create_directory(pasta);
    std::ofstream(pasta / "velho.log") << "antes\n";
    ASSERT_EQ(::chmod(pasta.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((pasta / "velho.log").c_str(), 0644), 0);
    EXPECT_TRUE(AcrescentarAoLog(pasta.string(), "velho.log", "depois\n"));
    EXPECT_EQ(Modo(pasta), 0700u);
    EXPECT_EQ(Modo(pasta / "velho.log"), 0600u);
    EXPECT_EQ(Ler(pasta / "velho.log"), "antes\ndepois\n");
}

TEST_F(ArquivoLog, LinksEArquivosEspeciaisSaoRecusados) {
    const fs::path alheio = raiz_ / "alheio.txt";
    std::ofstream(alheio) << "intacto\n";
    const fs::path outraPasta = raiz_ / "outra";
    fs::create_directory(outraPasta);

    const fs::path pasta = raiz_ / "Logs";
    fs::create_directory(pasta);
    fs::create_symlink(alheio, pasta / "link.log");
    ASSERT_EQ(::mkfifo((pasta / "fila.log").c_str(), 0600), 0);
    fs::create_symlink(outraPasta, raiz_ / "LogsLink");

    EXPECT_FALSE(AcrescentarAoLog(pasta.string(), "link.log", "x\n"));
    EXPECT_FALSE(AcrescentarAoLog(pasta.string(), "fila.log", "x\n"));  // returns, never hangs
    EXPECT_FALSE(AcrescentarAoLog((raiz_ / "LogsLink").string(), "a.log", "x\n"));
    EXPECT_EQ(Ler(alheio), "intacto\n");
    EXPECT_TRUE(fs::is_empty(outraPasta));
    for (const char* nome : {"", ".", "..", "../fora.log"})
        EXPECT_EQ(AbrirArquivoLog(pasta.string(), nome), -1) << nome;
    EXPECT_FALSE(fs::exists(raiz_ / "fora.log"));
}

// Whether a program can keep its files in its folder, tried for real.
TEST_F(ArquivoLog, PastaSemGravacaoDizOQueFalhou) {
    const fs::path pasta = raiz_ / "programa";
    fs::create_directories(pasta);
    EXPECT_EQ(MotivoSemGravacao(pasta.string(), (pasta / "Logs").string(), "Zelvora_20261216.log"), "");
    EXPECT_TRUE(fs::is_regular_file(pasta / "Logs" / "Zelvora_20261216.log"));
    EXPECT_EQ(std::distance(fs::directory_iterator(pasta), fs::directory_iterator{}), 1);  // nothing else left

    // the log folder's name taken by a file
    const fs::path outra = raiz_ / "outra";
    fs::create_directories(outra);
    std::ofstream(outra / "Logs") << "x";
    EXPECT_EQ(MotivoSemGravacao(outra.string(), (outra / "Logs").string(), "Zelvora_20261216.log"),
              "não foi possível abrir o log em " + (outra / "Logs").string() + ": não é uma pasta");

    // a folder this user cannot write
    ASSERT_EQ(::chmod(raiz_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(pasta.c_str(), 0555), 0);
    const auto motivo = zvt::SemPrivilegio(
        [&] { return MotivoSemGravacao(pasta.string(), (pasta / "Logs").string(), "Zelvora_20261216.log"); });
    ::chmod(pasta.c_str(), 0755);  // so that the fixture can remove it
    ASSERT_TRUE(motivo);
    EXPECT_EQ(*motivo, "não foi possível criar um arquivo em " + pasta.string() + ": permissão negada");
}
