#include <gtest/gtest.h>

#include "common/texto.h"

using namespace zv;

TEST(Texto, SemAcentosSoTrocaMaiusculasListadas) {
    EXPECT_EQ(SemAcentos("AÇÃO"), "ACAO");
    EXPECT_EQ(SemAcentos("ÁÀÂÃÄÉÈÊËÍÌÎÏÓÒÔÕÖÚÙÛÜÇÑ"), "AAAAAEEEEIIIIOOOOOUUUUCN");
    EXPECT_EQ(SemAcentos("dipirona 500mg"), "DIPIRONA 500MG");
    // Without the caller's upper-casing a lower-case accented letter stays as it is.
    EXPECT_EQ(SemAcentos("ção"), "çãO");
    EXPECT_EQ(SemAcentos(Maiusculas("ção")), "CAO");
}

TEST(Texto, CaixaCobreLatin1) {
    EXPECT_EQ(Maiusculas("ação é ÿ ñ abc"), "AÇÃO É Ÿ Ñ ABC");
    EXPECT_EQ(Minusculas("AÇÃO É Ÿ Ñ ABC"), "ação é ÿ ñ abc");
    EXPECT_EQ(Maiusculas("ß × 😀"), "ß × 😀");
    EXPECT_TRUE(IguaisSemCaixa("Pão", "PÃO"));
    EXPECT_TRUE(ContemSemCaixa("Farmácia São João", "são"));
    EXPECT_FALSE(ContemSemCaixa("Farmácia", "sao"));
    // Broken bytes pass through untouched.
    EXPECT_EQ(Maiusculas(std::string("a\xC3") + "b"), std::string("A\xC3") + "B");
}

TEST(Texto, FormatarReais) {
    struct Caso {
        double valor;
        const char* esperado;
    } casos[] = {
        {1234.5, "R$ 1.234,50"}, {0, "R$ 0,00"},          {-1234.5, "R$ -1.234,50"}, {0.125, "R$ 0,13"},
        {2.675, "R$ 2,68"},      {1234567.891, "R$ 1.234.567,89"}, {999.999, "R$ 1.000,00"}, {-0.001, "R$ 0,00"},
        {12, "R$ 12,00"},
    };
    for (const auto& c : casos) EXPECT_EQ(FormatarReais(c.valor), c.esperado) << c.valor;
    EXPECT_EQ(FormatarReais(Centavos{123456}), "R$ 1.234,56");
    EXPECT_EQ(FormatarDecimal2(1234.5), "1234,50");
    EXPECT_EQ(FormatarDecimal2(-0.5), "-0,50");
    EXPECT_DOUBLE_EQ(Arredondar2(1.005), 1.01);
    EXPECT_DOUBLE_EQ(Arredondar2(-1.005), -1.01);
}

TEST(Texto, LerDataHoraPorPosicao) {
    const TDateTime esperado = CodificarDataHora(2024, 3, 5, 14, 7, 9);
    EXPECT_DOUBLE_EQ(LerDataHora("2024-03-05 14:07:09"), esperado);
    EXPECT_DOUBLE_EQ(LerDataHora("2024-03-05T14:07:09"), esperado);
    EXPECT_DOUBLE_EQ(LerDataHora("2024-03-05T14:07:09.123Z"), esperado);
    EXPECT_DOUBLE_EQ(LerDataHora("2024/03/05 14h07m09"), esperado);
    EXPECT_DOUBLE_EQ(LerDataHora("2024-03-05"), CodificarDataHora(2024, 3, 5));
    EXPECT_DOUBLE_EQ(LerDataHora("2024-03-05 xx:07:09"), CodificarDataHora(2024, 3, 5, 0, 7, 9));
    EXPECT_EQ(LerDataHora("2024-02-30 10:00:00"), 0);
    EXPECT_EQ(LerDataHora("2024-03-05 24:00:00"), 0);
    EXPECT_EQ(LerDataHora(""), 0);
    EXPECT_EQ(LerDataHora("abcd-ef-gh"), 0);
}

TEST(Texto, NumerosEstritos) {
    int64_t v = 0;
    EXPECT_TRUE(TentarInt64(" -42 ", v));
    EXPECT_EQ(v, -42);
    EXPECT_TRUE(TentarInt64("+7", v));
    EXPECT_EQ(v, 7);
    EXPECT_TRUE(TentarInt64("9223372036854775807", v));
    for (const char* ruim : {"", "12a", "1.5", "9223372036854775808", "+-1", "- 1", "0x10"})
        EXPECT_FALSE(TentarInt64(ruim, v)) << ruim;
    EXPECT_EQ(Int64Ou("abc", 5), 5);
    EXPECT_EQ(IntOu("3000000000", -1), -1);

    double d = 0;
    EXPECT_TRUE(TentarNumero("12.5", d));
    EXPECT_DOUBLE_EQ(d, 12.5);
    EXPECT_TRUE(TentarNumero("-1e3", d));
    EXPECT_DOUBLE_EQ(d, -1000);
    for (const char* ruim : {"", "12,5", "nan", "inf", "1.2.3", "abc"}) EXPECT_FALSE(TentarNumero(ruim, d)) << ruim;
}

TEST(Texto, Utf8PorCaractere) {
    const std::string s = "Olá 😀!";
    EXPECT_EQ(TamanhoUtf8(s), 6u);
    EXPECT_EQ(CopiarUtf8(s, 2, 3), "á 😀");
    EXPECT_EQ(CopiarUtf8(s, 5, 10), "!");
    EXPECT_EQ(CopiarUtf8(s, 10, 1), "");
    EXPECT_EQ(Utf8Valido(std::string("a\xFF") + "b\xC3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(Utf8Valido("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    EXPECT_EQ(Utf8Valido(s), s);
    EXPECT_EQ(Latin1ParaUtf8("p\xE3o"), "pão");
    EXPECT_EQ(Utf8ParaLatin1("pão 😀"), "p\xE3o ?");
    EXPECT_EQ(Win1252ParaUtf8("\x80 p\xE3o \x93ok\x94 \x81"), "€ pão “ok” \xC2\x81");
    EXPECT_EQ(Utf8ParaWin1252("€ pão “ok” 😀 Ÿ"), "\x80 p\xE3o \x93ok\x94 ? \x9F");
}

TEST(Texto, Auxiliares) {
    EXPECT_EQ(SoDigitos("(11) 9.8765-4321"), "11987654321");
    EXPECT_EQ(Aparar("\t  x y \r\n"), "x y");
    EXPECT_TRUE(ComecaCom("abc", "ab"));
    EXPECT_FALSE(ComecaCom("a", "ab"));
    EXPECT_TRUE(TerminaCom("abc", "bc"));
    EXPECT_EQ(Substituir("a-b-c", "-", "--"), "a--b--c");
    EXPECT_EQ(Substituir("abc", "", "x"), "abc");
    EXPECT_EQ(Dividir("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(Dividir("a,", ','), (std::vector<std::string>{"a", ""}));
    EXPECT_TRUE(Dividir("", ',').empty());
    EXPECT_EQ(NomeDiaSemana(1), "domingo");
    EXPECT_EQ(NomeDiaSemana(3), "terça-feira");
    EXPECT_EQ(NomeDiaSemana(7), "sábado");
    EXPECT_EQ(NomeDiaSemana(0), "");
    EXPECT_EQ(NomeDiaSemana(8), "");
}

TEST(Texto, TextoParaLogNaoDeixaForjarLinhas) {
    struct Caso {
        const char* nome;
        std::string entrada;
        std::string saida;
    } casos[] = {
        {"CR LF forjando uma linha", "oi\r\n03/05 10:00:00  >> pix enviado", "oi  03/05 10:00:00  >> pix enviado"},
        {"tab", "a\tb", "a b"},
        {"ESC de terminal", "\x1b[31mvermelho\x1b[0m", "?[31mvermelho?[0m"},
        {"NUL, BEL e DEL", std::string("a\0b\x07" "c\x7f", 6), "a?b?c?"},
        {"C1 e NEL", "x\xC2\x9By\xC2\x85z", "x?y z"},
        {"separadores Unicode", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", "a b c"},
        {"inversão bidirecional", "ok\xE2\x80\xAEgpj.exe", "ok?gpj.exe"},
        {"UTF-8 inválido", "caf\xE9", "caf\xEF\xBF\xBD"},
        {"acentos e emoji ficam", "Olá, ação 😀 R$ 1.234,50", "Olá, ação 😀 R$ 1.234,50"},
        {"vazio", "", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(TextoParaLog(c.entrada), c.saida);
    }
}

TEST(Texto, TrechoSeguroEscondeSegredosAntesDeCortar) {
    EXPECT_EQ(TrechoSeguro("key=SEGREDO token=TK fim", 300, "SEGREDO", "TK"), "key=*** token=*** fim");
    EXPECT_EQ(TrechoSeguro("ááá", 2, ""), "áá");
    // Cut after masking: a secret that straddles the cut never shows its first half.
    EXPECT_EQ(TrechoSeguro("erro: SEGREDO123", 10, "SEGREDO123"), "erro: ***");
    // A secret that holds the other is hidden whole, whichever comes first.
    EXPECT_EQ(TrechoSeguro("[tok-longo]", 300, "tok", "tok-longo"), "[***]");
    EXPECT_EQ(TrechoSeguro("[tok-longo]", 300, "tok-longo", "tok"), "[***]");
}
