#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "assistant/despacho.h"
#include "assistant/pedidos.h"
#include "common/texto.h"
#include "tests/assistant/pedidos_apoio.h"

namespace zv {
namespace {

class Despacho : public ::testing::Test {
protected:
    void SetUp() override { zvt::PrepararLoja(t); }

    // The "   [nome] ..." lines and the "ERRO ferramenta" lines logged so far.
    std::vector<std::string> Linhas(const std::string& inicio) const {
        std::vector<std::string> r;
        for (const auto& l : t.rel.Logs())
            if (ComecaCom(l, inicio)) r.push_back(l);
        return r;
    }

    zvt::ContextoTeste t;
    TContexto& ctx = t.ctx;
    TTurno& turno = t.turno;
};

TEST_F(Despacho, Roteamento) {
    const Json busca{{"texto", "dipirona"}, {"categoria", "qualquer"}};
    const std::string naoEncontrado =
        "Pedido 0 não encontrado para este cliente. Use consultar_pedidos para ver o número certo.";
    struct Caso {
        std::string nome;
        std::optional<Json> entrada;  // no value: the tool use had no "input"
        std::string resultado;        // empty: checked apart
        bool erro;
        bool linhaDeErro;
    } casos[] = {
        {"consultar_pedidos", Json::object(),
         "{\"pedidos\":[],\"mensagem\":\"nenhum pedido deste cliente nos \\u00faltimos 3 dias\"}", false, false},
        {"consultar_pedidos", std::nullopt, "Erro ao executar consultar_pedidos: entrada vazia", true, true},
        {"registrar_pedido", Json::array({1, 2}), "Erro ao executar registrar_pedido: entrada vazia", true, true},
        {"registrar_pedido", Json("texto"), "Erro ao executar registrar_pedido: entrada vazia", true, true},
        {"nao_existe", std::nullopt, "Erro ao executar nao_existe: entrada vazia", true, true},
        {"BUSCAR_PRODUTOS", Json::object(), "Ferramenta desconhecida: BUSCAR_PRODUTOS", true, false},
        {"registrar pedido", Json::object(), "Ferramenta desconhecida: registrar pedido", true, false},
        {"registrar_pedido", Json::object(), "Falta o nome do cliente. Pergunte o nome antes de registrar.", true,
         false},
        {"alterar_pedido", Json::object(), naoEncontrado, true, false},
        {"cancelar_pedido", Json::object(), naoEncontrado, false, false},
        {"transferir_atendente", Json{{"motivo", "receita"}},
         "{\"transferido\":true,\"mensagem\":\"Uma pessoa da loja vai assumir esta conversa.\"}", false, false},
        {"buscar_produtos", busca, "", false, false},
    };
    for (const auto& c : casos) {
        const size_t logs = t.rel.Logs().size();
        bool erro = !c.erro;
        const std::string r = ExecutarFerramenta(ctx, turno, c.nome, c.entrada ? &*c.entrada : nullptr, erro);
        if (!c.resultado.empty()) {
            EXPECT_EQ(r, c.resultado) << c.nome;
        }
        EXPECT_EQ(erro, c.erro) << c.nome;

        const std::vector<std::string> todos = t.rel.Logs();
        std::vector<std::string> novos(todos.begin() + static_cast<long>(logs), todos.end());
        ASSERT_FALSE(novos.empty()) << c.nome;
        EXPECT_EQ(novos.back(), "   [" + c.nome + "] " + CopiarUtf8(r, 0, 160)) << c.nome;
        const bool temErro = std::any_of(novos.begin(), novos.end(),
                                         [&](const std::string& l) { return ComecaCom(l, "ERRO ferramenta "); });
        EXPECT_EQ(temErro, c.linhaDeErro) << c.nome;
        if (c.linhaDeErro) {
            EXPECT_NE(std::find(novos.begin(), novos.end(), "ERRO ferramenta " + c.nome + ": entrada vazia"), novos.end())
                << c.nome;
        }
    }
    EXPECT_TRUE(turno.Transferiu);
    // The product search answered with its own JSON.
    bool erro = true;
    Json j;
    EXPECT_TRUE(TentarLerJson(ExecutarFerramenta(ctx, turno, "buscar_produtos", &busca, erro), j));
    EXPECT_TRUE(j.is_object());
    EXPECT_FALSE(erro);
}

TEST_F(Despacho, ErroDoBancoViraResultado) {
    ctx.Con().Executar("DROP TABLE DELIVERY_ITENS");
    bool erro = false;
    const Json vazio = Json::object();
    const std::string r = ExecutarFerramenta(ctx, turno, "consultar_pedidos", &vazio, erro);
    EXPECT_TRUE(erro);
    ASSERT_TRUE(ComecaCom(r, "Erro ao executar consultar_pedidos: ")) << r;
    const std::string mensagem = r.substr(std::string("Erro ao executar consultar_pedidos: ").size());
    EXPECT_FALSE(mensagem.empty());
    EXPECT_TRUE(t.rel.TemLog("ERRO ferramenta consultar_pedidos: " + mensagem));

    // No connection at all.
    ctx.FCon.reset();
    EXPECT_EQ(ExecutarFerramenta(ctx, turno, "transferir_atendente", &vazio, erro),
              "Erro ao executar transferir_atendente: sem conexão com o banco");
    EXPECT_TRUE(erro);
}

TEST_F(Despacho, LogCortadoEm160Caracteres) {
    // A refusal listing many unknown products is long and holds accented letters.
    Json e = zvt::PedidoBase();
    e["itens"] = Json::array();
    for (int i = 0; i < 8; ++i) e["itens"].push_back(Json{{"codigo", 900000 + i}, {"quantidade", 1}});
    bool erro = false;
    const std::string r = ExecutarFerramenta(ctx, turno, "registrar_pedido", &e, erro);
    EXPECT_TRUE(erro);
    EXPECT_TRUE(ComecaCom(r, "Pedido NÃO registrado:\r\n- produto 900000 não existe"));
    EXPECT_GT(TamanhoUtf8(r), 400u);  // the model gets it whole
    const auto linhas = Linhas("   [registrar_pedido] ");
    ASSERT_EQ(linhas.size(), 1u);
    const std::string logado = linhas[0].substr(std::string("   [registrar_pedido] ").size());
    EXPECT_EQ(TamanhoUtf8(logado), 160u);
    EXPECT_EQ(logado, CopiarUtf8(r, 0, 160));
    EXPECT_TRUE(Linhas("ERRO ferramenta").empty());
}

}  // namespace
}  // namespace zv
