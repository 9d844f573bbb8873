#include <gtest/gtest.h>

#include "common/json.h"

using namespace zv;

TEST(Json, LeituraDeMembros) {
    Json j;
    ASSERT_TRUE(TentarLerJson(R"({"s":"abc","i":42,"f":12.5,"g":12.0,"b":true,"n":null,"o":{},"a":[1],
        "grande":-9007199254740993,"t1":"TRUE","t2":"1","txt":"12.5","ruim":"12a"})",
                              j));
    EXPECT_EQ(JsonTexto(j, "s"), "abc");
    EXPECT_EQ(JsonTexto(j, "i"), "42");
    EXPECT_EQ(JsonTexto(j, "f"), "12.5");
    EXPECT_EQ(JsonTexto(j, "g"), "12");
    EXPECT_EQ(JsonTexto(j, "b"), "true");
    EXPECT_EQ(JsonTexto(j, "n"), "");
    EXPECT_EQ(JsonTexto(j, "falta"), "");
    EXPECT_EQ(JsonTexto(j, "o"), "");
    EXPECT_EQ(JsonTexto(nullptr, "s"), "");
    EXPECT_EQ(JsonTexto(Json::array(), "s"), "");

    EXPECT_EQ(JsonInt64(j, "i"), 42);
    EXPECT_EQ(JsonInt64(j, "grande"), -9007199254740993LL);
    EXPECT_EQ(JsonInt64(j, "f"), 0);
    EXPECT_EQ(JsonInt64(j, "ruim"), 0);
    EXPECT_DOUBLE_EQ(JsonNumero(j, "txt"), 12.5);
    EXPECT_DOUBLE_EQ(JsonNumero(j, "f"), 12.5);
    EXPECT_DOUBLE_EQ(JsonNumero(j, "s"), 0);

    EXPECT_TRUE(JsonBool(j, "b"));
    EXPECT_TRUE(JsonBool(j, "t1"));
    EXPECT_TRUE(JsonBool(j, "t2"));
    EXPECT_FALSE(JsonBool(j, "s"));
    EXPECT_FALSE(JsonBool(j, "falta"));

    EXPECT_NE(JsonObjeto(j, "o"), nullptr);
    EXPECT_EQ(JsonObjeto(j, "a"), nullptr);
    EXPECT_NE(JsonLista(j, "a"), nullptr);
    EXPECT_EQ(JsonLista(j, "s"), nullptr);

    Json intacto = 5;
    EXPECT_FALSE(TentarLerJson("{quebrado", intacto));
    EXPECT_FALSE(TentarLerJson("{\"a\":\xE3}", intacto));
    EXPECT_EQ(intacto, 5);

    // A Latin-1 byte inside a string costs that letter, not the whole answer.
    Json latin1;
    ASSERT_TRUE(TentarLerJson("{\"nome\":\"Jo\xE3o\",\"id\":7}", latin1));
    EXPECT_EQ(JsonTexto(latin1, "nome"), "Jo\xEF\xBF\xBDo");
    EXPECT_EQ(JsonInt64(latin1, "id"), 7);
}

TEST(Json, CompactoEmAsciiPuro) {
    Json j;
    j["texto"] = "Olá \"mundo\"\\\n\t😀";
    j["a"] = Json::array({1, 2.5, 12.0, true, nullptr});
    j["b"] = -3;
    EXPECT_EQ(JsonCompacto(j),
              R"({"texto":"Ol\u00e1 \"mundo\"\\\u000a\u0009\ud83d\ude00","a":[1,2.5,12,true,null],"b":-3})");

    // A broken byte becomes U+FFFD instead of making the writer fail.
    EXPECT_EQ(JsonCompacto(Json(std::string("a\xFF"))), R"("a\ufffd")");
    EXPECT_EQ(JsonCompacto(Json::object()), "{}");

    // Escaped output reads back to the same value.
    Json volta;
    ASSERT_TRUE(TentarLerJson(JsonCompacto(j), volta));
    EXPECT_EQ(volta["texto"], j["texto"]);
}
