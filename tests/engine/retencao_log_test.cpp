#include "engine/retencao_log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/arquivos_teste.h"

using namespace zv;

TEST(RetencaoLog, SoDiasDeLogMaisVelhosQueOPrazo) {
    const TDateTime hoje = CodificarDataHora(2026, 12, 17, 10, 0, 0);
    const std::vector<std::string> nomes = {
        "Zelvora_20261217.log",  // today
        "Zelvora_20260918.log",  // exactly 90 days ago: kept
        "Zelvora_20260917.log",  // 91 days: gone
        "Zelvora_20250101.log",
        "Zelvora_2025010.log",   // not a day log
        "Zelvora_2025o101.log",
        "Outro_20200101.log",
        "Zelvora_20200101.log.bak",
    };
    EXPECT_EQ(LogsVencidos(nomes, hoje, 90), (std::vector<std::string>{"Zelvora_20260917.log", "Zelvora_20250101.log"}));
    EXPECT_EQ(LogsVencidos(nomes, hoje, 1).size(), 3u);
    EXPECT_TRUE(LogsVencidos(nomes, hoje, 0).empty());  // a bad setting never empties the folder
}

TEST(RetencaoLog, ApagaOsArquivosDaPasta) {
    const std::string pasta = zvt::PastaTemporaria("logs");
    for (const char* n : {"Zelvora_20260101.log", "Zelvora_20261216.log", "anotacoes.txt"})
        zvt::EscreverArquivo(pasta + "/" + n, "x");
    auto apagados = ApagarLogsVencidos(pasta, CodificarDataHora(2026, 12, 17), 90);
    EXPECT_EQ(apagados, std::vector<std::string>{"Zelvora_20260101.log"});
    EXPECT_FALSE(std::filesystem::exists(pasta + "/Zelvora_20260101.log"));
    EXPECT_TRUE(std::filesystem::exists(pasta + "/Zelvora_20261216.log"));
    EXPECT_TRUE(std::filesystem::exists(pasta + "/anotacoes.txt"));
    EXPECT_TRUE(ApagarLogsVencidos(pasta + "/nao-existe", CodificarDataHora(2026, 12, 17), 90).empty());
}
