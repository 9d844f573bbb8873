// The day log against what only a Unix file system has: links, named pipes, modes that shut
// out a user.
#include "common/arquivo_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/arquivos_teste.h"
#include "tests/support/processo.h"

using namespace zv;
namespace fs = std::filesystem;

namespace {

class ArquivoLogLinux : public ::testing::Test {
protected:
    void SetUp() override { raiz_ = zvt::PastaTemporaria("zv_log"); }
    void TearDown() override { zvt::ApagarPasta(raiz_.string()); }
    fs::path raiz_;
};

}  // namespace

TEST_F(ArquivoLogLinux, LinksEArquivosEspeciaisSaoRecusados) {
    const fs::path alheio = raiz_ / "alheio.txt";
    zvt::EscreverArquivo(alheio.string(), "intacto\n");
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
    EXPECT_EQ(zvt::LerArquivo(alheio.string()), "intacto\n");
    EXPECT_TRUE(fs::is_empty(outraPasta));
}

TEST_F(ArquivoLogLinux, PastaSemGravacaoDizPermissaoNegada) {
    const fs::path pasta = raiz_ / "programa";
    fs::create_directories(pasta);
    ASSERT_EQ(::chmod(raiz_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(pasta.c_str(), 0555), 0);
    const auto motivo = zvt::SemPrivilegio(
        [&] { return MotivoSemGravacao(pasta.string(), (pasta / "Logs").string(), "Zelvora_20261216.log"); });
    ::chmod(pasta.c_str(), 0755);  // so that the fixture can remove it
    ASSERT_TRUE(motivo);
    EXPECT_EQ(*motivo, "não foi possível criar um arquivo em " + pasta.string() + ": permissão negada");
}
