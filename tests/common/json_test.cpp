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

namespace {

std::string Aninhado(int niveis, const std::string& abre, const std::string& fecha, const std::string& miolo) {
    std::string s;
    s.reserve(niveis * (abre.size() + fecha.size()) + miolo.size());
    for (int i = 0; i < niveis; ++i) s += abre;
    s += miolo;
    for (int i = 0; i < niveis; ++i) s += fecha;
    return s;
}

}  // namespace

TEST(Json, AninhamentoFundoDemaisEIlegivel) {
    // The relay answer that once crashed the engine in a loop: 400,000 levels.
    const std::string relay = "{\"mensagens\":" + Aninhado(400000, "[", "]", "") + "}";
    struct Caso {
        const char* nome;
        std::string texto;
        bool le;
    } casos[] = {
        {"64 listas", Aninhado(64, "[", "]", "1"), true},
        {"64 objetos", Aninhado(63, "{\"a\":", "}", "{}"), true},
        {"65 listas", Aninhado(65, "[", "]", "1"), false},
        {"65 níveis mistos", Aninhado(33, "{\"k\":[", "]}", ""), false},
        {"resposta do relay", relay, false},
        {"colchetes dentro de texto não contam", "{\"t\":\"" + std::string(1000, '[') + "\\\"[[\"}", true},
        {"fechamentos a mais não enganam a conta", "]]]]" + Aninhado(65, "[", "]", ""), false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Json j = Json::array({"intacto"});
        EXPECT_EQ(TentarLerJson(c.texto, j), c.le);
        if (c.le) {
            EXPECT_EQ(JsonCompacto(j), JsonCompacto(Json::parse(c.texto)));
        } else {
            EXPECT_EQ(j, Json::array({"intacto"}));
        }
    }
    EXPECT_FALSE(JsonFundoDemais(Aninhado(64, "[", "]", "")));
    EXPECT_TRUE(JsonFundoDemais(Aninhado(3, "[", "]", ""), 2));
}

namespace {

// An object of n members {"k0":0,"k1":0,...}.
std::string Objeto(size_t n, const std::string& valor = "0") {
    std::string s = "{";
    for (size_t i = 0; i < n; ++i) s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + valor;
    return s + "}";
}

std::string Lista(size_t n, const std::string& elemento) {
    std::string s = "[";
    for (size_t i = 0; i < n; ++i) s += (i ? "," : "") + elemento;
    return s + "]";
}

}  // namespace

// Members are counted per object before parsing: a relay answer of 160,000 members once held
// the engine 35 s. Elements and members of every level count towards the whole text's values.
TEST(Json, MembrosPorObjetoEValoresTemLimite) {
    struct Caso {
        const char* nome;
        std::string texto;
        bool le;
    } casos[] = {
        {"objeto no limite", Objeto(kMembrosMaximosJson), true},
        {"um membro a mais", Objeto(kMembrosMaximosJson + 1), false},
        {"resposta de 160 mil chaves", "{\"agora\":\"x\",\"mensagens\":[" + Objeto(160000) + "]}", false},
        {"no limite, em vários objetos", Lista(50, Objeto(kMembrosMaximosJson)), true},
        {"a mais lá dentro", "{\"a\":[1,{\"b\":" + Objeto(kMembrosMaximosJson + 1) + "}]}", false},
        {"vírgulas e chaves dentro de textos não contam", "{\"t\":\"" + std::string(5000, ',') + "{[\\\"\"}", true},
        {"lista longa de números no limite", Lista(kValoresMaximosJson, "7"), true},
        {"um valor a mais", Lista(kValoresMaximosJson + 1, "7"), false},
        {"valores aninhados contam", Lista(kValoresMaximosJson / 2 + 1, "[1]"), false},
        {"brancos entre os itens", "[ 1 ,\n\t2 , [ ] , { } ]", true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Json j;
        EXPECT_EQ(TentarLerJson(c.texto, j), c.le);
        EXPECT_EQ(JsonForaDosLimites(c.texto), !c.le);
    }
    LimitesJson pequeno;
    pequeno.membrosPorObjeto = 2;
    pequeno.valores = 4;
    EXPECT_FALSE(JsonForaDosLimites("{\"a\":[1,2],\"b\":{}}", pequeno));  // 2 members + 2 elements
    EXPECT_TRUE(JsonForaDosLimites("{\"a\":1,\"b\":2,\"c\":3}", pequeno));
    EXPECT_TRUE(JsonForaDosLimites("[1,2,3,4,5]", pequeno));
    EXPECT_FALSE(JsonForaDosLimites("[[],[],[],[]]", pequeno));
}

TEST(Json, CompactoEscreveQualquerProfundidadeSemEstourarAPilha) {
    // Built in memory, not read: the writer must cope with whatever depth a value has.
    Json fundo = Json::array();
    Json* ponta = &fundo;
    for (int i = 0; i < 400000; ++i) {
        ponta->push_back(Json::array());
        ponta = &ponta->back();
    }
    const std::string s = JsonCompacto(fundo);
    EXPECT_EQ(s, Aninhado(400001, "[", "]", ""));

    Json misto = {{"a", Json::array({1, Json::object({{"b", Json::array()}, {"c", "ç"}}), nullptr})},
                  {"vazio", Json::object()}};
    EXPECT_EQ(JsonCompacto(misto), "{\"a\":[1,{\"b\":[],\"c\":\"\\u00e7\"},null],\"vazio\":{}}");
    EXPECT_EQ(JsonCompacto(Json("só")), "\"s\\u00f3\"");
    EXPECT_EQ(JsonCompacto(Json()), "null");
}
