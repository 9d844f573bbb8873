#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "payments/credenciais.h"

namespace zv {
namespace {

// ---- Parsing and the reader over a fake store ------------------------------------------------

TEST(Credenciais, SepararTexto) {
    struct Caso {
        std::string texto;
        bool resultado;
        std::string id, segredo;
    } casos[] = {
        {"cliente\nsegredo", true, "cliente", "segredo"},
        {"cliente\r\nsegredo", true, "cliente\r", "segredo"},  // users trim the CR
        {" cliente \n segredo \n", true, " cliente ", " segredo \n"},
        {"cliente\nseg\nredo", true, "cliente", "seg\nredo"},  // only the first line feed counts
        {"cliente\n", false, "cliente", ""},
        {"\nsegredo", false, "", ""},
        {"sem quebra de linha", false, "", ""},
        {"", false, "", ""},
        {std::string("id\n\0x", 5), true, "id", std::string("\0x", 2)},
    };
    for (const auto& c : casos) {
        std::string id = "velho", segredo = "velho";
        EXPECT_EQ(SepararCredenciais(c.texto, id, segredo), c.resultado) << c.texto;
        EXPECT_EQ(id, c.id) << c.texto;
        EXPECT_EQ(segredo, c.segredo) << c.texto;
    }
}

TEST(Credenciais, ChaveSoComOsDigitosDoCnpj) {
    const TChaveCredenciais chave = ChaveCredenciais("12.345.678/0001-95", "PagBank");
    EXPECT_EQ(chave.Cnpj, "12345678000195");
    EXPECT_EQ(chave.Provedor, "PagBank");
    for (const char* cnpj : {"1234567800019", "123456780001950", "", "CNPJ"}) {
        try {
            ChaveCredenciais(cnpj, "Efi");
            ADD_FAILURE() << cnpj;
        } catch (const ErroCredenciais& e) {
            EXPECT_STREQ(e.what(), "CNPJ da empresa invalido para gravar as credenciais.");
        }
    }
}

class CofreFalso : public ICofreSegredos {
public:
    std::optional<std::string> guardado;
    bool falhar = false;
    std::vector<TChaveCredenciais> pedidos;

    bool Ler(const TChaveCredenciais& chave, std::string& texto) override {
        pedidos.push_back(chave);
        if (falhar) throw ErroCredenciais("chaveiro recusou");
        if (!guardado) return false;
        texto = *guardado;
        return true;
    }
};

TEST(Credenciais, LeituraPorProvedor) {
    CofreFalso cofre;
    cofre.guardado = "client-id\nclient-secret";
    std::string id, segredo, token = "velho";
    EXPECT_TRUE(LerCredenciaisEfi(cofre, "12.345.678/0001-95", id, segredo));
    EXPECT_EQ(id, "client-id");
    EXPECT_EQ(segredo, "client-secret");
    EXPECT_TRUE(LerTokenPagBank(cofre, "12345678000195", token));
    EXPECT_EQ(token, "client-secret");
    ASSERT_EQ(cofre.pedidos.size(), 2u);
    EXPECT_EQ(cofre.pedidos[0].Provedor, "Efi");
    EXPECT_EQ(cofre.pedidos[0].Cnpj, "12345678000195");
    EXPECT_EQ(cofre.pedidos[1].Provedor, "PagBank");

    // The PagBank identifier line is ignored but still required.
    cofre.guardado = "\ntoken";
    EXPECT_FALSE(LerTokenPagBank(cofre, "12345678000195", token));
    EXPECT_EQ(token, "");
    cofre.guardado = "x\ntoken";
    EXPECT_TRUE(LerTokenPagBank(cofre, "12345678000195", token));
    EXPECT_EQ(token, "token");
}

TEST(Credenciais, NadaGuardadoOuFalhaDoCofre) {
    CofreFalso cofre;
    std::string id = "velho", segredo = "velho";
    EXPECT_FALSE(LerCredenciaisEfi(cofre, "12345678000195", id, segredo));
    EXPECT_EQ(id, "");
    EXPECT_EQ(segredo, "");

    cofre.falhar = true;
    id = segredo = "velho";
    EXPECT_THROW(LerCredenciaisEfi(cofre, "12345678000195", id, segredo), ErroCredenciais);
    EXPECT_EQ(id, "");
    EXPECT_EQ(segredo, "");

    // A bad CNPJ fails before the store is asked anything.
    cofre.pedidos.clear();
    std::string token;
    EXPECT_THROW(LerTokenPagBank(cofre, "1234567800019", token), ErroCredenciais);
    EXPECT_TRUE(cofre.pedidos.empty());
}

}  // namespace
}  // namespace zv
