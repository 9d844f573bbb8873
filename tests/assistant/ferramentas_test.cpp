#include <gtest/gtest.h>

#include "assistant/ferramentas.h"

namespace zv {
namespace {

std::vector<std::string> Chaves(const Json& obj) {
    std::vector<std::string> r;
    for (const auto& [k, v] : obj.items()) r.push_back(k);
    return r;
}

// Every object schema lists all its properties as required and admits no others.
void ConferirEsquema(const Json& esquema, const std::string& onde) {
    ASSERT_EQ(esquema.at("type"), "object") << onde;
    EXPECT_EQ(Chaves(esquema), (std::vector<std::string>{"type", "properties", "required", "additionalProperties"}))
        << onde;
    EXPECT_EQ(esquema.at("additionalProperties"), false) << onde;
    Json nomes = Json::array();
    for (const auto& [nome, prop] : esquema.at("properties").items()) {
        nomes.push_back(nome);
        if (prop.at("type") == "array") ConferirEsquema(prop.at("items"), onde + "." + nome);
    }
    EXPECT_EQ(esquema.at("required"), nomes) << onde;
}

TEST(Ferramentas, Catalogos) {
    struct Caso {
        bool principio;
        size_t tamanho;
        std::vector<std::string> propriedades;
    } casos[] = {
        {false, 4632, {"texto", "categoria"}},
        {true, 4983, {"texto", "categoria", "principio_ativo"}},
    };
    for (const auto& c : casos) {
        const Json f = CarregarFerramentas(c.principio);
        ASSERT_TRUE(f.is_array());
        // Exact length of what is sent: any drift in a description or schema shows here.
        EXPECT_EQ(JsonCompacto(f).size(), c.tamanho) << c.principio;

        std::vector<std::string> nomes;
        for (const auto& t : f) {
            nomes.push_back(t.at("name"));
            EXPECT_EQ(Chaves(t), (std::vector<std::string>{"name", "description", "strict", "input_schema"}));
            EXPECT_EQ(t.at("strict"), true);
            ConferirEsquema(t.at("input_schema"), t.at("name"));
        }
        EXPECT_EQ(nomes, (std::vector<std::string>{"buscar_produtos", "registrar_pedido", "consultar_pedidos",
                                                   "alterar_pedido", "cancelar_pedido", "transferir_atendente"}));
        EXPECT_EQ(Chaves(f[0]["input_schema"]["properties"]), c.propriedades);
    }
}

TEST(Ferramentas, Membros) {
    const Json f = CarregarFerramentas(true);
    const Json& busca = f[0]["input_schema"]["properties"];
    EXPECT_EQ(JsonCompacto(busca["categoria"]),
              "{\"type\":\"string\",\"description\":\"S\\u00f3 produtos desta categoria (use quando o cliente pedir "
              "gen\\u00e9rico, similar ou o de refer\\u00eancia/marca/\\u00e9tico); qualquer = todas\",\"enum\":"
              "[\"qualquer\",\"generico\",\"similar\",\"referencia\"]}");
    EXPECT_EQ(busca["principio_ativo"]["description"],
              "Princípio ativo (ex.: dipirona) para trazer todos os produtos com ele no cadastro, mesmo com outro "
              "nome comercial - use quando o cliente pedir o genérico/similar de um remédio de marca ou outras opções "
              "do mesmo remédio. Vazio quando não precisar");

    const Json& itens = f[1]["input_schema"]["properties"]["itens"];
    EXPECT_EQ(JsonCompacto(itens),
              "{\"type\":\"array\",\"items\":{\"type\":\"object\",\"properties\":{\"codigo\":{\"type\":\"integer\","
              "\"description\":\"c\\u00f3digo do produto vindo da buscar_produtos\"},\"quantidade\":{\"type\":"
              "\"integer\"}},\"required\":[\"codigo\",\"quantidade\"],\"additionalProperties\":false}}");
    EXPECT_EQ(f[1]["input_schema"]["properties"]["troco_para"]["type"], "number");
    EXPECT_EQ(f[1]["input_schema"]["properties"]["entrega"]["type"], "boolean");

    // consultar_pedidos takes nothing, but says so explicitly.
    EXPECT_EQ(JsonCompacto(f[2]["input_schema"]),
              "{\"type\":\"object\",\"properties\":{},\"required\":[],\"additionalProperties\":false}");

    EXPECT_EQ(f[5]["description"],
              "Passa a conversa para uma pessoa da loja. O robô para de responder este cliente por um tempo.");
}

}  // namespace
}  // namespace zv
