#include <gtest/gtest.h>

#include <stdexcept>

#include "common/valor.h"

using namespace zv;

TEST(Valor, CentavosArredondaOValorDecimal) {
    struct Caso {
        double reais;
        int64_t centavos;
    } casos[] = {
        {0.125, 13}, {2.675, 268}, {1.005, 101}, {-0.125, -13}, {-2.675, -268}, {0.124999, 12},
        {10, 1000},  {0.1 + 0.2, 30}, {1234.5, 123450}, {0, 0},
    };
    for (const auto& c : casos) EXPECT_EQ(Centavos::DeReais(c.reais).valor, c.centavos) << c.reais;
    EXPECT_DOUBLE_EQ(Centavos{1250}.Reais(), 12.5);
}

TEST(Valor, ConversoesComoAsFerramentasDoErp) {
    EXPECT_EQ(Valor().ComoTexto(), "");
    EXPECT_EQ(Valor::Nulo(TipoValor::Inteiro).ComoInteiro(), 0);
    EXPECT_TRUE(Valor::Nulo(TipoValor::Inteiro).EhNulo());
    EXPECT_EQ(Valor::Nulo(TipoValor::Inteiro).Tipo(), TipoValor::Inteiro);

    EXPECT_EQ(Valor(" 42 ").ComoInteiro(), 42);
    EXPECT_EQ(Valor("abc").ComoInt64(), 0);
    EXPECT_DOUBLE_EQ(Valor("12.5").ComoNumero(), 12.5);
    EXPECT_EQ(Valor("12.5").ComoMoeda().valor, 1250);
    EXPECT_EQ(Valor(int64_t{7}).ComoTexto(), "7");
    EXPECT_EQ(Valor(12.5).ComoTexto(), "12.5");
    EXPECT_EQ(Valor(2.5).ComoInteiro(), 3);
    EXPECT_EQ(Valor(Centavos{-1205}).ComoTexto(), "-12.05");
    EXPECT_DOUBLE_EQ(Valor(Centavos{1205}).ComoNumero(), 12.05);
    EXPECT_EQ(Valor(3).ComoMoeda().valor, 300);

    const TDateTime t = CodificarDataHora(2024, 5, 6, 7, 8, 9);
    EXPECT_EQ(Valor::DataHora(t).ComoTexto(), "2024-05-06 07:08:09");
    EXPECT_EQ(Valor::Data(SoData(t)).ComoTexto(), "2024-05-06");
    EXPECT_DOUBLE_EQ(Valor("2024-05-06 07:08:09").ComoDataHora(), t);
    EXPECT_EQ(Valor::Blob("texto longo").ComoTexto(), "texto longo");
}

TEST(Valor, RegistroAchaCampoSemCaixa) {
    Registro r;
    r.Adicionar("CODIGO", Valor(5));
    r.Adicionar("NOME", Valor("Ana"));
    EXPECT_TRUE(r.TemCampo("codigo"));
    EXPECT_FALSE(r.TemCampo("CIDADE"));
    EXPECT_EQ(r.Campo("Nome").ComoTexto(), "Ana");
    EXPECT_EQ(r[0].ComoInteiro(), 5);
    EXPECT_EQ(r.Tamanho(), 2u);
    try {
        r.Campo("CIDADE");
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_NE(std::string(e.what()).find("CIDADE"), std::string::npos);
    }
}
