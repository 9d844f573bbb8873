#include <gtest/gtest.h>

#include <stdexcept>

#include "common/regex.h"

using namespace zv;

TEST(Regex, ProcuraComGruposEUtf8) {
    const Regex r(R"((?<![0-9])(\d{8,14})(?:\s*(kg))?)");
    const auto c = r.Procurar("código 7891234567895 aqui");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->grupos[0], "7891234567895");
    EXPECT_EQ(c->grupos[1], "7891234567895");
    EXPECT_FALSE(c->definido[2]);
    EXPECT_EQ(c->grupos[2], "");
    EXPECT_EQ(c->inicio, 8u);  // "código " is 8 bytes

    EXPECT_FALSE(Regex("^\\w+$").Casa("ação"));  // ASCII classes: accented letters are not \w
    EXPECT_TRUE(Regex("^N\\W*(\\d+)$").Casa("Nº12"));
    EXPECT_TRUE(Regex("^.$").Casa("😀"));
    EXPECT_TRUE(Regex("entregue", true).Casa("ENTREGUE"));
    EXPECT_TRUE(Regex("ç", true).Casa("Ç"));
    EXPECT_FALSE(Regex("x").Casa("abc"));
    EXPECT_TRUE(Regex("b").Casa(std::string("a\xFF" "b")));  // broken byte in the text
    EXPECT_FALSE(Regex("a").Procurar("a", 2));
}

TEST(Regex, TodosESubstituir) {
    const Regex num("\\d+");
    const auto todos = num.TodosCasamentos("a1 b22 c333");
    ASSERT_EQ(todos.size(), 3u);
    EXPECT_EQ(todos[2].grupos[0], "333");
    EXPECT_EQ(Regex("x*").TodosCasamentos("ãb").size(), 3u);  // empty matches advance by character
    EXPECT_EQ(num.SubstituirTudo("a1 b22", "<$0>"), "a<1> b<22>");
    EXPECT_EQ(Regex("(\\w+)@(\\w+)").SubstituirTudo("ana@loja", "${2}: $1 $$"), "loja: ana $");
    EXPECT_EQ(num.SubstituirTudo("sem números", "#"), "sem números");
}

TEST(Regex, PadraoInvalidoDizOndeErrou) {
    try {
        Regex r("abc(");
        FAIL();
    } catch (const std::invalid_argument& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("missing closing parenthesis"), std::string::npos) << m;
        EXPECT_NE(m.find("4"), std::string::npos) << m;
    }
}

// A match PCRE2 gives up on is no match, reported by the pattern's purpose only: the text is a
// customer's. The newest report alive receives it.
TEST(Regex, CasamentoQueDesisteViraSemCasamentoERelato) {
    const Regex armadilha(Padrao{"teste de retrocesso", R"((\w+\s?)+$)"}, 1000);
    const std::string texto = std::string(40, 'a') + " segredo do cliente!";
    std::vector<std::string> antigos, novos;
    {
        RelatoRegex primeiro([&](const std::string& f, const std::string& e) { antigos.push_back(f + ": " + e); });
        {
            RelatoRegex segundo([&](const std::string& f, const std::string& e) { novos.push_back(f + ": " + e); });
            EXPECT_FALSE(armadilha.Casa(texto));
            EXPECT_FALSE(armadilha.Procurar(texto));
            EXPECT_TRUE(armadilha.TodosCasamentos(texto).empty());
            EXPECT_EQ(armadilha.SubstituirTudo(texto, "#"), texto);
        }
        EXPECT_FALSE(armadilha.Casa(texto));
    }
    ASSERT_EQ(novos.size(), 4u);
    for (const auto& r : novos) EXPECT_EQ(r, "teste de retrocesso: match limit exceeded");
    EXPECT_EQ(antigos, std::vector<std::string>{"teste de retrocesso: match limit exceeded"});

    // With the usual limit the same pattern works, and a bad replacement is still the caller's error.
    const Regex normal(Padrao{"teste", R"((\w+\s?)+$)"});
    EXPECT_EQ(normal.SubstituirTudo("ab cd", "<$1>"), "<cd>");
    EXPECT_THROW(normal.SubstituirTudo("ab", "$9"), std::invalid_argument);

    // Without a purpose, the pattern itself names it.
    std::vector<std::string> sem;
    RelatoRegex relato([&](const std::string& f, const std::string&) { sem.push_back(f); });
    EXPECT_FALSE(Regex(Padrao{"", R"((\w+\s?)+$)"}, 1000).Casa(texto));
    EXPECT_EQ(sem, std::vector<std::string>{R"((\w+\s?)+$)"});
}
