#include <gtest/gtest.h>

#include <stdexcept>

#include "common/datahora.h"

using namespace zv;

TEST(DataHora, CodificaEDecodificaIdaEVolta) {
    EXPECT_DOUBLE_EQ(CodificarDataHora(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(CodificarDataHora(1900, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(CodificarDataHora(2024, 1, 1, 12), 45292.5);

    const TDateTime t = CodificarDataHora(2024, 2, 29, 23, 59, 58, 7);
    const PartesData p = DecodificarDataHora(t);
    EXPECT_EQ(p.ano, 2024);
    EXPECT_EQ(p.mes, 2);
    EXPECT_EQ(p.dia, 29);
    EXPECT_EQ(p.hora, 23);
    EXPECT_EQ(p.minuto, 59);
    EXPECT_EQ(p.segundo, 58);
    EXPECT_EQ(p.milis, 7);

    // Before 1899-12-30 the fraction still counts forward from midnight.
    const PartesData antes = DecodificarDataHora(-1.25);
    EXPECT_EQ(antes.dia, 29);
    EXPECT_EQ(antes.hora, 6);
    EXPECT_DOUBLE_EQ(CodificarDataHora(1899, 12, 29, 6), -1.25);
}

TEST(DataHora, RecusaPartesInvalidas) {
    EXPECT_FALSE(DataValida(2023, 2, 29));
    EXPECT_TRUE(DataValida(2000, 2, 29));
    EXPECT_FALSE(DataValida(1900, 2, 29));
    EXPECT_FALSE(DataValida(2024, 13, 1));
    EXPECT_FALSE(DataValida(0, 1, 1));
    EXPECT_THROW(CodificarDataHora(2024, 2, 30), std::invalid_argument);
    EXPECT_THROW(CodificarDataHora(2024, 1, 1, 24), std::invalid_argument);
    TDateTime t = 123;
    EXPECT_FALSE(TentarCodificarDataHora(PartesData{2024, 4, 31}, t));
    EXPECT_DOUBLE_EQ(t, 123);
}

TEST(DataHora, DiferencasSaoUnidadesInteirasTruncadas) {
    const TDateTime antes = CodificarDataHora(2024, 3, 9, 23, 59, 30);
    const TDateTime depois = CodificarDataHora(2024, 3, 10, 0, 0, 29);
    EXPECT_EQ(SegundosEntre(antes, depois), 59);
    EXPECT_EQ(SegundosEntre(depois, antes), 59);
    EXPECT_EQ(MinutosEntre(antes, depois), 0);
    EXPECT_EQ(MinutosEntre(antes, SomarSegundos(antes, 60)), 1);
    EXPECT_EQ(DiasEntre(antes, depois), 0);

    // Exact whole units built by addition must not lose one to floating error.
    const TDateTime base = CodificarDataHora(2024, 5, 1, 10);
    for (int h = 1; h <= 48; ++h) {
        EXPECT_EQ(HorasEntre(base, base + h / 24.0), h) << h;
        EXPECT_EQ(MinutosEntre(base, base + h / 1440.0), h) << h;
        EXPECT_EQ(SegundosEntre(base, base + h / 86400.0), h) << h;
    }
    EXPECT_EQ(HorasEntre(base, SomarMinutos(base, 359)), 5);
    EXPECT_EQ(DiasEntre(base, SomarDias(base, 3)), 3);
}

TEST(DataHora, SomasAtravessamMeiaNoiteEMeses) {
    const TDateTime t = SomarSegundos(CodificarDataHora(2023, 12, 31, 23, 59, 59), 2);
    EXPECT_EQ(FormatarDataHora("yyyy-mm-dd hh:nn:ss", t), "2024-01-01 00:00:01");
    EXPECT_EQ(FormatarDataHora("dd/mm", SomarDias(CodificarDataHora(2024, 2, 28), 1)), "29/02");
    EXPECT_DOUBLE_EQ(SoData(t), CodificarDataHora(2024, 1, 1));
}

TEST(DataHora, DiaDaSemanaComecaNoDomingo) {
    EXPECT_EQ(DiaDaSemana(CodificarDataHora(2024, 6, 2)), 1);   // Sunday
    EXPECT_EQ(DiaDaSemana(CodificarDataHora(2024, 6, 8, 23)), 7);  // Saturday
    EXPECT_EQ(DiaDaSemana(0), 7);
    EXPECT_EQ(DiaDaSemana(CodificarDataHora(1899, 12, 24)), 1);
}

TEST(DataHora, FormataTodosOsTokens) {
    const TDateTime t = CodificarDataHora(2024, 7, 5, 8, 9, 3, 45);
    EXPECT_EQ(FormatarDataHora("dd/mm/yyyy hh:nn:ss.zzz", t), "05/07/2024 08:09:03.045");
    EXPECT_EQ(FormatarDataHora("yyyymmdd_hhnn", t), "20240705_0809");
    EXPECT_EQ(FormatarDataHora("dd/mm/yy", t), "05/07/24");
    EXPECT_EQ(FormatarDataHora("Zelvora_yyyymmdd.log", t), "Zelvora_20240705.log");
}

TEST(DataHora, TempoUnixIdaEVolta) {
    const int64_t agora = 1717245296;  // 2024-06-01 12:34:56 UTC
    const TDateTime local = DeTempoUnix(agora);
    EXPECT_EQ(ParaTempoUnix(local), agora);
    EXPECT_LE(SegundosEntre(AgoraSistema(), DeTempoUnix(ParaTempoUnix(AgoraSistema()))), 1);
}
