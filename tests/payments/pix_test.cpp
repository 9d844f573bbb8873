#include <gtest/gtest.h>

#include "payments/pix_copia_e_cola.h"

namespace zv {
namespace {

TEST(Pix, ExemplosCompletos) {
    EXPECT_EQ(GerarPixCopiaECola("123.456.789-09", "Farmácia São João", "São Paulo", "PED1234", 57.90),
              "00020126330014br.gov.bcb.pix011112345678909520400005303986540557.905802BR"
              "5917FARMaCIA SaO JOaO6009SaO PAULO62110507PED12346304001B");
    EXPECT_EQ(GerarPixCopiaECola("123.456.789-09", "Farmácia São João", "São Paulo", "", 0.0),
              "00020126330014br.gov.bcb.pix0111123456789095204000053039865802BR"
              "5917FARMaCIA SaO JOaO6009SaO PAULO62070503***63044B04");
}

// Splits the payload into its top-level fields, checking every length on the way.
std::vector<std::pair<std::string, std::string>> Campos(const std::string& p) {
    std::vector<std::pair<std::string, std::string>> r;
    for (size_t i = 0; i < p.size();) {
        EXPECT_LE(i + 4, p.size());
        const size_t n = std::stoul(p.substr(i + 2, 2));
        r.emplace_back(p.substr(i, 2), p.substr(i + 4, n));
        i += 4 + n;
    }
    return r;
}

std::string Campo(const std::string& payload, const std::string& id) {
    for (const auto& [i, v] : Campos(payload))
        if (i == id) return v;
    return "(ausente)";
}

TEST(Pix, Valor) {
    struct Caso {
        double reais;
        const char* campo54;
    } casos[] = {
        {57.899999, "57.90"}, {0.1 + 0.2, "0.30"}, {1234567.5, "1234567.50"},
        {0.004, "(ausente)"}, {0, "(ausente)"}, {-10, "(ausente)"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(Campo(GerarPixCopiaECola("a@b.com", "Loja", "Cidade", "PED1", c.reais), "54"), c.campo54)
            << c.reais;
    EXPECT_EQ(Campo(GerarPixCopiaECola("a@b.com", "Loja", "Cidade", "PED1", Centavos{5}), "54"), "0.05");
}

TEST(Pix, CamposDoPayload) {
    const std::string p = GerarPixCopiaECola(" +55 (11) 98765-4321 ", "  Drogaria e Perfumaria Boa Saúde Ltda",
                                             "Ribeirão das Neves €", "#PED-00042/abcdefghijklmnopqrstuvwxyz", 10);
    const auto campos = Campos(p);
    std::vector<std::string> ids;
    for (const auto& [id, v] : campos) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string>{"00", "26", "52", "53", "54", "58", "59", "60", "62", "63"}));
    EXPECT_EQ(Campo(p, "26"), "0014br.gov.bcb.pix0114+5511987654321");
    EXPECT_EQ(Campo(p, "59"), "DROGARIA E PERFUMARIA BOA");
    EXPECT_EQ(Campo(p, "60"), "RIBEIRaO DAS NE");
    EXPECT_EQ(Campo(p, "62"), "0525PED00042abcdefghijklmnopq");
    EXPECT_EQ(p.substr(p.size() - 8, 4), "6304");
    EXPECT_EQ(p.substr(p.size() - 4), Crc16Pix(p.substr(0, p.size() - 4)));

    EXPECT_EQ(Campo(GerarPixCopiaECola("x@y.z", "L", "C", "-- / --", 1), "62"), "0503***");
    // Empty inputs still make a well-formed payload; callers avoid an empty key.
    const std::string vazio = GerarPixCopiaECola("", "", "", "", 0.0);
    EXPECT_EQ(Campo(vazio, "26"), "0014br.gov.bcb.pix0100");
    EXPECT_EQ(Campo(vazio, "59"), "");
    EXPECT_NE(vazio.find("5900"), std::string::npos);
}

TEST(Pix, Crc16) {
    EXPECT_EQ(Crc16Pix("123456789"), "29B1");
    EXPECT_EQ(Crc16Pix("f9P"), "00AF");  // leading zeros kept, hexadecimal in capitals
    EXPECT_EQ(Crc16Pix(""), "FFFF");
}

TEST(Pix, CampoPix) {
    EXPECT_EQ(CampoPix("00", "01"), "000201");
    EXPECT_EQ(CampoPix("05", ""), "0500");
    EXPECT_EQ(CampoPix("59", std::string(25, 'X')), "5925" + std::string(25, 'X'));
    EXPECT_EQ(CampoPix("01", std::string(100, 'k')), "01100" + std::string(100, 'k'));
}

TEST(Pix, LimparTexto) {
    struct Caso {
        const char* texto;
        size_t maximo;
        const char* esperado;
    } casos[] = {
        {"ÁÀÂÃÄÉÈÊËÍÌÎÏÓÒÔÕÖÚÙÛÜÇÑáàâãäéèêëíìîïóòôõöúùûüçñ", 100,
         "AAAAAEEEEIIIIOOOOOUUUUCNaaaaaeeeeiiiiooooouuuucn"},
        {"  Loja € do João 😀 ", 50, "Loja  do Joao"},
        {"Tab\there\r\n", 50, "Tabhere"},
        {"  abcdefghij  ", 5, "abcde"},
        {"abcd efgh", 5, "abcd "},  // a cut may leave a blank at the end
        {"ŠŽ ß", 10, ""},
        {"\xff\xfe ok", 10, "ok"},   // invalid UTF-8 bytes are dropped
    };
    for (const auto& c : casos) EXPECT_EQ(LimparTextoPix(c.texto, c.maximo), c.esperado) << c.texto;
}

TEST(Pix, CpfValido) {
    EXPECT_TRUE(CpfValido("52998224725"));
    EXPECT_TRUE(CpfValido("12345678909"));
    EXPECT_FALSE(CpfValido("52998224724"));  // wrong second check digit
    EXPECT_FALSE(CpfValido("52998224715"));  // wrong first check digit
    EXPECT_FALSE(CpfValido("11111111111"));
    EXPECT_FALSE(CpfValido("5299822472"));
    EXPECT_FALSE(CpfValido("529982247250"));
    EXPECT_FALSE(CpfValido("529.982.247-25"));
}

TEST(Pix, DeteccaoDaChave) {
    struct Caso {
        const char* chave;
        const char* esperado;
    } casos[] = {
        {"  Fulano.Silva@Exemplo.COM.br ", "fulano.silva@exemplo.com.br"},
        {"123E4567-E89B-12D3-A456-426614174000", "123e4567-e89b-12d3-a456-426614174000"},
        {"(11) 98765-4321", "+5511987654321"},     // mobile with area code, not a CPF
        {"529.982.247-25", "52998224725"},         // valid CPF with a 9 in third place
        {"(11) 3456-7890", "+551134567890"},       // landline with area code
        {"11.222.333/0001-81", "11222333000181"},  // CNPJ
        {"+55 11 98765-4321", "+5511987654321"},
        {"5511987654321", "+5511987654321"},
        {"+1 (555) 123-4567", "+15551234567"},
        {"21899999999", "21899999999"},            // 11 digits, third not 9: left as digits
    };
    for (const auto& c : casos) EXPECT_EQ(NormalizarChavePix(c.chave), c.esperado) << c.chave;
}

TEST(Pix, ChavePorTipo) {
    struct Caso {
        const char* chave;
        int tipo;
        const char* esperado;
    } casos[] = {
        {"11.222.333/0001-81", 0, "11222333000181"},
        {"(11) 98765-4321", 0, "11987654321"},
        {"(11) 98765-4321", 1, "+5511987654321"},
        {"+55 11 98765-4321", 1, "+5511987654321"},
        {" \tLoja@Farmacia.COM.br\r\n", 2, "loja@farmacia.com.br"},
        {" 123E4567-E89B-12D3-A456-426614174000 ", 3, "123e4567-e89b-12d3-a456-426614174000"},
        {"(11) 3456-7890", 7, "+551134567890"},
        {"Fulano@X.com", -1, "fulano@x.com"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(NormalizarChavePorTipo(c.chave, c.tipo), c.esperado) << c.chave << " tipo " << c.tipo;
}

}  // namespace
}  // namespace zv
