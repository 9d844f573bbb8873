#include "common/arquivo_log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "plataforma/so.h"
#include "tests/support/arquivos_teste.h"

using namespace zv;
namespace fs = std::filesystem;

namespace {

class ArquivoLog : public ::testing::Test {
protected:
    void SetUp() override { raiz_ = so::Caminho(zvt::PastaTemporaria("zv_log")); }
    void TearDown() override { zvt::ApagarPasta(so::TextoDoCaminho(raiz_)); }
    static std::string Texto(const fs::path& p) { return so::TextoDoCaminho(p); }
    fs::path raiz_;
};

}  // namespace

TEST_F(ArquivoLog, CriaPastaEArquivoSoDoDonoEAcrescenta) {
    ASSERT_TRUE(zvt::AbrirATodos(Texto(raiz_)));  // nothing to inherit from the folder above
    const fs::path pasta = raiz_ / "programa" / "Logs";
    {
        const zvt::SemMascara aberta;  // even with nothing masked, both stay owner-only
        EXPECT_TRUE(AcrescentarAoLog(Texto(pasta), "Zelvora_20260503.log", "linha 1\r\n"));
        EXPECT_TRUE(AcrescentarAoLog(Texto(pasta) + so::SeparadorPasta(), "Zelvora_20260503.log", "linha 2\r\n"));
    }
    EXPECT_TRUE(zvt::SoDoDono(Texto(pasta)));
    EXPECT_TRUE(zvt::SoDoDono(Texto(pasta / "Zelvora_20260503.log")));
    EXPECT_EQ(zvt::LerArquivo(Texto(pasta / "Zelvora_20260503.log")), "linha 1\r\nlinha 2\r\n");
}

TEST_F(ArquivoLog, PastaEArquivoAntigosAbertosATodosSaoFechados) {
    const fs::path pasta = raiz_ / "Logs";
    zvt::EscreverArquivo(Texto(pasta / "velho.log"), "antes\n");
    ASSERT_TRUE(zvt::AbrirATodos(Texto(pasta)));
    ASSERT_TRUE(zvt::AbrirATodos(Texto(pasta / "velho.log")));
    EXPECT_TRUE(AcrescentarAoLog(Texto(pasta), "velho.log", "depois\n"));
    EXPECT_TRUE(zvt::SoDoDono(Texto(pasta)));
    EXPECT_TRUE(zvt::SoDoDono(Texto(pasta / "velho.log")));
    EXPECT_EQ(zvt::LerArquivo(Texto(pasta / "velho.log")), "antes\ndepois\n");
}

TEST_F(ArquivoLog, NomeQueSaiDaPastaERecusado) {
    const fs::path pasta = raiz_ / "Logs";
    fs::create_directory(pasta);
    for (const char* nome : {"", ".", "..", "../fora.log"}) {
        const int fd = AbrirArquivoLog(Texto(pasta), nome);
        EXPECT_EQ(fd, -1) << nome;
        if (fd >= 0) so::Fechar(fd);
    }
    EXPECT_FALSE(fs::exists(raiz_ / "fora.log"));
}

// Whether a program can keep its files in its folder, tried for real.
TEST_F(ArquivoLog, PastaSemGravacaoDizOQueFalhou) {
    const fs::path pasta = raiz_ / "programa";
    fs::create_directories(pasta);
    EXPECT_EQ(MotivoSemGravacao(Texto(pasta), Texto(pasta / "Logs"), "Zelvora_20261216.log"), "");
    EXPECT_TRUE(fs::is_regular_file(pasta / "Logs" / "Zelvora_20261216.log"));
    EXPECT_EQ(std::distance(fs::directory_iterator(pasta), fs::directory_iterator{}), 1);  // nothing else left

    // the log folder's name taken by a file
    const fs::path outra = raiz_ / "outra";
    zvt::EscreverArquivo(Texto(outra / "Logs"), "x");
    EXPECT_EQ(MotivoSemGravacao(Texto(outra), Texto(outra / "Logs"), "Zelvora_20261216.log"),
              "não foi possível abrir o log em " + Texto(outra / "Logs") + ": não é uma pasta");
}
