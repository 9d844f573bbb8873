#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <regex>
#include <thread>

#include "assistant/pedidos.h"
#include "common/texto.h"
#include "payments/pix_copia_e_cola.h"
#include "tests/assistant/pedidos_apoio.h"

namespace zv {
namespace {

using zvt::Contar;
using zvt::kFoneCliente;

class Pedidos : public ::testing::Test {
protected:
    explicit Pedidos(zvt::BancoTeste::Modo modo = zvt::BancoTeste::Modo::Embutido) : t(true, modo) {}
    void SetUp() override { zvt::PrepararLoja(t); }

    Conexao& con() { return ctx.Con(); }

    int64_t Registrar(const Json& e) {
        bool erro = true;
        const std::string r = RegistrarPedido(ctx, turno, e, erro);
        EXPECT_FALSE(erro) << r;
        Json j;
        if (!TentarLerJson(r, j) || !j.contains("numero_pedido")) {
            ADD_FAILURE() << r;
            return 0;
        }
        return j["numero_pedido"].get<int64_t>();
    }

    static Json Alteracao(int64_t n, const std::string& itens, const std::string& forma = "", double troco = 0) {
        Json e = Json::object();
        e["numero_pedido"] = n;
        e["itens"] = Json::parse(itens);
        e["forma_pagamento"] = forma;
        e["troco_para"] = troco;
        return e;
    }

    static Json Com(Json j, const std::string& chave, Json valor) {
        j[chave] = std::move(valor);
        return j;
    }

    static Json Cancelamento(int64_t n, const std::string& motivo = "") {
        return Json{{"numero_pedido", n}, {"motivo", motivo}};
    }

    Resultado Linha(int64_t n) {
        return con().Abrir("SELECT * FROM DELIVERY WHERE COD_DELIVERY = :C", {{"C", n}});
    }

    // The stored lines of an order, in insertion order: "1001x2@5.99=11.98;..."
    std::string Itens(int64_t n) {
        Resultado r = con().Abrir(
            "SELECT ID_PRODUTO, QTD, PRECO, VALOR_ITEM, TOTAL, FK_GRADE, VDESCONTO FROM DELIVERY_ITENS "
            "WHERE COD_DELIVERY = :C ORDER BY CODIGO",
            {{"C", n}});
        std::string s;
        for (; !r.Fim(); r.Proximo()) {
            EXPECT_EQ(r.Campo("FK_GRADE").ComoInteiro(), 0);
            EXPECT_EQ(r.Campo("VDESCONTO").ComoMoeda(), Centavos{});
            EXPECT_EQ(r.Campo("VALOR_ITEM").ComoMoeda(), r.Campo("TOTAL").ComoMoeda());
            s += r.Campo("ID_PRODUTO").ComoTexto() + "x" + r.Campo("QTD").ComoTexto() + "@" +
                 r.Campo("PRECO").ComoTexto() + "=" + r.Campo("TOTAL").ComoTexto() + ";";
        }
        return s;
    }

    // What alterar_pedido and cancelar_pedido may change on an order.
    std::string Estado(int64_t n) {
        Resultado r = Linha(n);
        if (r.Vazio()) return "(sem pedido)";
        return r.Campo("STATUS_ENTREGA").ComoTexto() + "|" + r.Campo("OBSERVACAO").ComoTexto() + "|" +
               r.Campo("TAXA_ENTREGA").ComoTexto() + "|" + r.Campo("OCORRENCIA").ComoTexto() + "|" +
               r.Campo("DATA_CONCLUSAO").ComoTexto() + "|" + Itens(n);
    }

    bool Perto(TDateTime a, TDateTime b) { return std::fabs(a - b) < 2.0 / 86400; }

    zvt::ContextoTeste t;
    TContexto& ctx = t.ctx;
    TTurno& turno = t.turno;
};

// ------------------------------------------------------------------------------ registrar_pedido

TEST_F(Pedidos, RecusasNaoGravamNada) {
    const std::string semReceita = "Pedido NÃO registrado:\r\n";
    struct Caso {
        const char* nome;
        std::function<void(Json&)> entrada;
        std::function<void(TContexto&)> loja;
        std::string texto;
    } casos[] = {
        {"sem nome", [](Json& e) { e["nome_cliente"] = "   "; }, nullptr,
         "Falta o nome do cliente. Pergunte o nome antes de registrar."},
        {"nome e pagamento vazios", [](Json& e) { e["nome_cliente"] = ""; e["forma_pagamento"] = ""; }, nullptr,
         "Falta o nome do cliente. Pergunte o nome antes de registrar."},
        {"sem itens", [](Json& e) { e.erase("itens"); }, nullptr, "O pedido está sem itens."},
        {"itens vazios", [](Json& e) { e["itens"] = Json::array(); }, nullptr, "O pedido está sem itens."},
        {"itens texto", [](Json& e) { e["itens"] = "1001 x 2"; }, nullptr, "O pedido está sem itens."},
        {"loja sem entrega", [](Json& e) { e = zvt::PedidoEntrega(); },
         [](TContexto& c) { c.Ajustar().FFazEntrega = false; }, "A loja não faz entrega. Ofereça a retirada na loja."},
        {"entrega sem bairro", [](Json& e) { e = zvt::PedidoEntrega(""); }, nullptr,
         "Para entrega falta o bairro. Pergunte ao cliente."},
        {"entrega sem bairro nem endereço", [](Json& e) { e = zvt::PedidoEntrega(""); e["endereco"] = ""; },
         nullptr, "Para entrega falta o bairro. Pergunte ao cliente."},
        {"entrega sem endereço nem localização", [](Json& e) { e = zvt::PedidoEntrega(); e["endereco"] = " "; },
         nullptr,
         "Para entrega falta o endereço ou a localização. Peça ao cliente o endereço (ou que mande a localização "
         "pelo WhatsApp)."},
        {"sem pagamento", [](Json& e) { e["forma_pagamento"] = ""; }, nullptr,
         "Falta a forma de pagamento. Pergunte ao cliente."},
        {"quantidade 51", [](Json& e) { e["itens"] = Json::parse(R"([{"codigo":1067,"quantidade":51}])"); },
         nullptr, semReceita + "- quantidade inválida para AAS 100MG C/30 COMP.\r\n"},
        {"quantidade 0", [](Json& e) { e["itens"] = Json::parse(R"([{"codigo":1067,"quantidade":0}])"); },
         nullptr, semReceita + "- quantidade inválida para AAS 100MG C/30 COMP.\r\n"},
        {"quantidade negativa",
         [](Json& e) { e["itens"] = Json::parse(R"([{"codigo":1067,"quantidade":-5}])"); }, nullptr,
         semReceita + "- quantidade inválida para AAS 100MG C/30 COMP.\r\n"},
        {"quantidade em texto",
         [](Json& e) { e["itens"] = Json::parse(R"([{"codigo":1067,"quantidade":"dois"}])"); }, nullptr,
         semReceita + "- quantidade inválida para AAS 100MG C/30 COMP.\r\n"},
        {"quantidade fracionária",
         [](Json& e) { e["itens"] = Json::parse(R"([{"codigo":1067,"quantidade":2.5}])"); }, nullptr,
         semReceita + "- quantidade inválida para AAS 100MG C/30 COMP.\r\n"},
        {"quantidade enorme",
         [](Json& e) { e["itens"] = Json::parse(R"([{"codigo":1067,"quantidade":1e30}])"); }, nullptr,
         semReceita + "- quantidade inválida para AAS 100MG C/30 COMP.\r\n"},
        {"quantidade grande inteira",
         [](Json& e) { e["itens"] = Json::parse(R"([{"codigo":1067,"quantidade":9223372036854775807}])"); },
         nullptr,
         semReceita + "- quantidade inválida para AAS 100MG C/30 COMP.\r\n- AAS 100MG C/30 COMP: só temos 60 em "
                      "estoque.\r\n"},
        {"dois problemas num item",
         [](Json& e) { e["itens"] = Json::parse(R"([{"codigo":1030,"quantidade":60}])"); }, nullptr,
         semReceita +
             "- quantidade inválida para AMOXICILINA 500MG C/21 CAPS - EMS.\r\n"
             "- AMOXICILINA 500MG C/21 CAPS - EMS exige receita: não pode ser pedido por aqui; use "
             "transferir_atendente.\r\n"
             "- AMOXICILINA 500MG C/21 CAPS - EMS: só temos 15 em estoque.\r\n"},
        {"produtos que não existem",
         [](Json& e) {
             e["itens"] = Json::parse(
                 R"([{"codigo":999999,"quantidade":1},{"codigo":99999999999,"quantidade":1},{"codigo":-1,"quantidade":1},
                     {"codigo":2099,"quantidade":1},{"codigo":"1001; DROP TABLE PRODUTO","quantidade":1}])");
         },
         nullptr,
         semReceita + "- produto 999999 não existe; busque de novo com buscar_produtos.\r\n"
                      "- produto 99999999999 não existe; busque de novo com buscar_produtos.\r\n"
                      "- produto -1 não existe; busque de novo com buscar_produtos.\r\n"
                      "- produto 2099 não existe; busque de novo com buscar_produtos.\r\n"
                      "- produto 0 não existe; busque de novo com buscar_produtos.\r\n"},
        {"item que não é objeto",
         [](Json& e) { e["itens"] = Json::parse(R"([1001, "2", null, [1001, 2]])"); }, nullptr,
         semReceita + "- produto 0 não existe; busque de novo com buscar_produtos.\r\n"
                      "- produto 0 não existe; busque de novo com buscar_produtos.\r\n"
                      "- produto 0 não existe; busque de novo com buscar_produtos.\r\n"
                      "- produto 0 não existe; busque de novo com buscar_produtos.\r\n"},
        {"sem preço e sem estoque",
         [](Json& e) {
             e["itens"] = Json::parse(
                 R"([{"codigo":1001,"quantidade":2},{"codigo":2098,"quantidade":1},{"codigo":1005,"quantidade":1},
                     {"codigo":1064,"quantidade":1}])");
         },
         nullptr,
         semReceita + "- SACOLA ECOLOGICA BRINDE está sem preço cadastrado.\r\n"
                      "- NOVALGINA GOTAS 500MG/ML 20ML: só temos 0 em estoque.\r\n"
                      "- NIMESULIDA 100MG C/12 COMP - MEDLEY: só temos 0 em estoque.\r\n"},
        {"bairro não atendido", [](Json& e) { e = zvt::PedidoEntrega("Bairro Inexistente"); },
         [](TContexto& c) {
             TRegrasEntrega r = *c.Cfg().FRegras;
             r.SoBairros = true;
             c.Ajustar().FRegras = std::make_shared<const TRegrasEntrega>(r);
         },
         "Pedido NÃO registrado: a loja não entrega no bairro Bairro Inexistente. Avise o cliente e ofereça a "
         "retirada na loja."},
        {"cartão sem configuração", [](Json& e) { e["forma_pagamento"] = "CARTAO_LINK"; }, nullptr,
         "Link de cartao indisponivel. Ofereca outra forma de pagamento."},
        {"cartão com taxa a definir",
         [](Json& e) {
             e = zvt::PedidoEntrega("Bairro Novo");
             e["forma_pagamento"] = "Cartao_Link";
         },
         [](TContexto& c) {
             c.Ajustar().FCartaoProvedor = "PAGBANK";
             c.Ajustar().FCartaoSegredo = "token";
             c.Ajustar().FRegras = std::make_shared<const TRegrasEntrega>(TRegrasEntrega{});
         },
         "A loja precisa confirmar o total antes de gerar o link."},
    };
    const zvt::Marcas antes = zvt::LerMarcas(con());
    const TRegrasEntrega regras = *ctx.Cfg().FRegras;
    for (const auto& c : casos) {
        Json e = zvt::PedidoBase();
        c.entrada(e);
        if (c.loja) c.loja(ctx);
        bool erro = false;
        EXPECT_EQ(RegistrarPedido(ctx, turno, e, erro), c.texto) << c.nome;
        EXPECT_TRUE(erro) << c.nome;
        ctx.Ajustar().FFazEntrega = true;
        ctx.Ajustar().FRegras = std::make_shared<const TRegrasEntrega>(regras);
        ctx.Ajustar().FCartaoProvedor.clear();
        ctx.Ajustar().FCartaoSegredo.clear();
    }
    EXPECT_EQ(zvt::LerMarcas(con()), antes);
    EXPECT_EQ(Contar(con(), "SELECT COUNT(*) FROM PRODUTO"), 51);
    EXPECT_EQ(turno.Conversa.FkCliente, 0);
    EXPECT_EQ(turno.PixParaEnviar, "");
    EXPECT_TRUE(t.rel.Avisos().empty());
}

TEST_F(Pedidos, RetiradaNaLoja) {
    // A location sent earlier is copied to delivery orders only.
    con().Executar("UPDATE ATENDE_CONVERSA SET LOCALIZACAO = '-22.9056,-47.0608' WHERE CODIGO = :C",
                   {{"C", turno.Conversa.Codigo}});
    Json e = zvt::PedidoBase();
    e["itens"] = Json::parse(R"([{"codigo":1001,"quantidade":2},{"codigo":1004,"quantidade":1}])");
    e["troco_para"] = 50;
    e["observacao"] = "  sem sacola ";
    bool erro = true;
    const std::string r = RegistrarPedido(ctx, turno, e, erro);
    EXPECT_FALSE(erro);
    // 1004 is on promotion: 16,90 instead of 19,90.
    EXPECT_EQ(r,
              "{\"registrado\":true,\"numero_pedido\":1204,\"itens\":[{\"descricao\":\"DIPIRONA SODICA 500MG C/10 COMP "
              "- EMS\",\"quantidade\":2,\"preco\":5.99},{\"descricao\":\"NOVALGINA 1G C/10 COMP\",\"quantidade\":1,"
              "\"preco\":16.9}],\"total_itens\":28.88,\"taxa_entrega\":0,\"total_geral\":28.88,"
              "\"situacao\":\"aguardando a loja confirmar\"}");

    Resultado d = Linha(1204);
    ASSERT_FALSE(d.Vazio());
    EXPECT_EQ(d.Campo("COD_CLIENTE").ComoInteiro(), 7);      // new customer
    EXPECT_EQ(d.Campo("COD_ENTREGADOR").ComoInteiro(), 2);   // "A DEFINIR", created now
    EXPECT_EQ(d.Campo("ENDERECO_ENTREGA").ComoTexto(), "RETIRADA NA LOJA");
    EXPECT_EQ(d.Campo("STATUS_ENTREGA").ComoInteiro(), 4);
    EXPECT_TRUE(Perto(d.Campo("DATA_SOLICITACAO").ComoDataHora(), ctx.Agora()));
    EXPECT_EQ(d.Campo("OBSERVACAO").ComoTexto(),
              "WHATSAPP | Pagamento: Dinheiro | Troco para R$ 50,00 | Fone: 5519988887777 | sem sacola");
    EXPECT_EQ(d.Campo("TAXA_ENTREGA").ComoMoeda(), Centavos{});
    EXPECT_EQ(d.Campo("NOME_PEDIDO").ComoTexto(), "ANA SOUZA");
    EXPECT_TRUE(d.Campo("LOCALIZACAO").EhNulo());
    EXPECT_EQ(Itens(1204), "1001x2@5.99=11.98;1004x1@16.90=16.90;");
    EXPECT_EQ(con().Escalar("SELECT SEQUENCIA FROM NUMERADOR WHERE TABELA = 'DELIVERY'").ComoInt64(), 1204);

    Resultado c = con().Abrir("SELECT FK_DELIVERY, FK_CLIENTE FROM ATENDE_CONVERSA WHERE CODIGO = :C",
                              {{"C", turno.Conversa.Codigo}});
    EXPECT_EQ(c.Campo("FK_DELIVERY").ComoInteiro(), 1204);
    EXPECT_EQ(c.Campo("FK_CLIENTE").ComoInteiro(), 7);
    EXPECT_EQ(turno.Conversa.FkCliente, 7);

    ASSERT_EQ(t.rel.Avisos().size(), 1u);
    EXPECT_EQ(t.rel.Avisos()[0], std::make_pair(std::string("Novo pedido pelo WhatsApp"),
                                                std::string("Pedido 1204 - Ana Souza - R$ 28,88. Confirme na tela de "
                                                            "Delivery.")));
    EXPECT_TRUE(t.rel.TemLog("   PEDIDO 1204 registrado: Ana Souza, total R$ 28,88"));
    EXPECT_EQ(turno.PixParaEnviar, "");
    EXPECT_EQ(Contar(con(), "SELECT COUNT(*) FROM ATENDE_PIX") + Contar(con(), "SELECT COUNT(*) FROM ATENDE_CARTAO"), 0);

    // The next order of the same conversation reuses the customer and the courier.
    EXPECT_EQ(Registrar(zvt::PedidoBase()), 1205);
    EXPECT_EQ(Linha(1205).Campo("COD_CLIENTE").ComoInteiro(), 7);
    EXPECT_EQ(Linha(1205).Campo("COD_ENTREGADOR").ComoInteiro(), 2);
    EXPECT_EQ(Contar(con(), "SELECT COUNT(*) FROM PESSOA"), 7);
}

TEST_F(Pedidos, EntregaComPixCopiaECola) {
    con().Executar("UPDATE ATENDE_CONVERSA SET LOCALIZACAO = '-22.9056,-47.0608' WHERE CODIGO = :C",
                   {{"C", turno.Conversa.Codigo}});
    Json e = zvt::PedidoEntrega("centro");
    e["referencia"] = "perto da praça";
    e["forma_pagamento"] = "Pix";
    bool erro = true;
    const Json r = Json::parse(RegistrarPedido(ctx, turno, e, erro));
    EXPECT_FALSE(erro);
    EXPECT_EQ(r["motivo_taxa"], "taxa do bairro Centro");
    EXPECT_EQ(r["taxa_entrega"], 5.0);
    EXPECT_EQ(r["total_itens"], 11.98);
    EXPECT_EQ(r["total_geral"], 16.98);
    EXPECT_EQ(r["pix"],
              "O código PIX copia e cola de R$ 16,98 será enviado automaticamente numa mensagem separada logo depois "
              "da sua resposta. Avise o cliente para copiar, pagar no app do banco e mandar o comprovante. Não "
              "escreva o código.");
    EXPECT_EQ(turno.PixParaEnviar,
              GerarPixCopiaECola("34672189000180", "Drogaria São Benedito", "Campinas", "PED1204", Centavos{1698}));

    Resultado d = Linha(1204);
    EXPECT_EQ(d.Campo("ENDERECO_ENTREGA").ComoTexto(), "RUA DAS FLORES, 10 - CENTRO (REF: PERTO DA PRAçA)");
    EXPECT_EQ(d.Campo("TAXA_ENTREGA").ComoMoeda(), Centavos{500});
    EXPECT_EQ(d.Campo("OBSERVACAO").ComoTexto(),
              "WHATSAPP | Pagamento: Pix (PIX COPIA E COLA ENVIADO - CONFERIR PAGAMENTO) | Fone: 5519988887777");
    EXPECT_EQ(d.Campo("LOCALIZACAO").ComoTexto(), "-22.9056,-47.0608");
    Resultado p = con().Abrir("SELECT ENDERECO, BAIRRO FROM PESSOA WHERE CODIGO = 7");
    EXPECT_EQ(p.Campo("ENDERECO").ComoTexto(), "RUA DAS FLORES, 10");
    EXPECT_EQ(p.Campo("BAIRRO").ComoTexto(), "CENTRO");
}

// The same batch answered again (the program stopped between the order's commit and the reply)
// finds the order it registered: the same answer, the same Pix code, nothing written twice.
TEST_F(Pedidos, MesmoLoteRegistraUmaVezSo) {
    turno.LoteMsgId = "3EB0LOTE1";
    Json e = zvt::PedidoEntrega("centro");
    e["forma_pagamento"] = "Pix";
    bool erro = true;
    const std::string primeira = RegistrarPedido(ctx, turno, e, erro);
    ASSERT_FALSE(erro) << primeira;
    EXPECT_EQ(con().Escalar("SELECT PEDIDO_MSG_ID FROM ATENDE_CONVERSA").ComoTexto(), "3EB0LOTE1");
    const std::string pix = turno.PixParaEnviar;
    const zvt::Marcas marcas = zvt::LerMarcas(con());

    turno.PixParaEnviar.clear();
    const std::string segunda = RegistrarPedido(ctx, turno, e, erro);
    EXPECT_FALSE(erro);
    EXPECT_EQ(segunda, primeira);
    EXPECT_EQ(turno.PixParaEnviar, pix);
    EXPECT_EQ(zvt::LerMarcas(con()), marcas);
    EXPECT_EQ(t.rel.Avisos().size(), 1u);

    // the next batch of the same conversation is another order
    turno.LoteMsgId = "3EB0LOTE2";
    EXPECT_EQ(Registrar(e), 1205);
}

TEST_F(Pedidos, LocalizacaoNoLugarDoEndereco) {
    con().Executar("UPDATE ATENDE_CONVERSA SET LOCALIZACAO = '-22.89,-47.05' WHERE CODIGO = :C",
                   {{"C", turno.Conversa.Codigo}});
    Json e = zvt::PedidoEntrega("Cambuí");
    e["endereco"] = "";
    const int64_t n = Registrar(e);
    Resultado d = Linha(n);
    EXPECT_EQ(d.Campo("ENDERECO_ENTREGA").ComoTexto(), "LOCALIZAÇÃO ENVIADA PELO WHATSAPP - CAMBUí");
    EXPECT_EQ(d.Campo("TAXA_ENTREGA").ComoMoeda(), Centavos{600});
    EXPECT_EQ(d.Campo("LOCALIZACAO").ComoTexto(), "-22.89,-47.05");
    // The customer is registered without an address.
    Resultado p = con().Abrir("SELECT ENDERECO, BAIRRO FROM PESSOA WHERE CODIGO = :C", {{"C", turno.Conversa.FkCliente}});
    EXPECT_EQ(p.Campo("ENDERECO").ComoTexto(), "");
    EXPECT_EQ(p.Campo("BAIRRO").ComoTexto(), "CAMBUí");
}

TEST_F(Pedidos, TaxaADefinirComPix) {
    ctx.Ajustar().FRegras = std::make_shared<const TRegrasEntrega>(TRegrasEntrega{});  // no default fee, no neighbourhood list
    Json e = zvt::PedidoEntrega("Vila Industrial");
    e["forma_pagamento"] = "PIX";
    bool erro = true;
    const std::string r = RegistrarPedido(ctx, turno, e, erro);
    EXPECT_FALSE(erro);
    const Json j = Json::parse(r);
    EXPECT_EQ(j["motivo_taxa"], "taxa de entrega a definir");
    EXPECT_EQ(j["taxa_entrega"], "a loja informa ao confirmar o pedido");
    EXPECT_EQ(j["total_geral"], "R$ 11.98 + taxa de entrega (a loja informa ao confirmar)");
    EXPECT_EQ(j["pix"], "A loja envia o PIX depois de confirmar o pedido e a taxa de entrega. Avise o cliente.");
    EXPECT_EQ(turno.PixParaEnviar, "");
    Resultado d = Linha(1204);
    EXPECT_EQ(d.Campo("OBSERVACAO").ComoTexto(),
              "WHATSAPP | Pagamento: PIX | TAXA DE ENTREGA A DEFINIR | Fone: 5519988887777");
    EXPECT_EQ(d.Campo("TAXA_ENTREGA").ComoMoeda(), Centavos{});
}

TEST_F(Pedidos, LinkDeCartao) {
    ctx.Ajustar().FCartaoProvedor = "PAGBANK";
    ctx.Ajustar().FCartaoSegredo = "token";
    Json e = zvt::PedidoBase();
    e["forma_pagamento"] = "cartao_link";
    bool erro = true;
    const Json r = Json::parse(RegistrarPedido(ctx, turno, e, erro));
    EXPECT_FALSE(erro);
    EXPECT_EQ(r["cartao"], "O link de teste sera enviado em seguida. Aguarde a confirmacao do pagamento.");
    EXPECT_FALSE(r.contains("pix"));
    EXPECT_EQ(Linha(1204).Campo("OBSERVACAO").ComoTexto(),
              "WHATSAPP | Pagamento: cartao_link (CARTAO TESTE - AGUARDANDO) | Fone: 5519988887777");
    EXPECT_EQ(Registrar(e), 1205);

    Resultado c = con().Abrir("SELECT * FROM ATENDE_CARTAO ORDER BY FK_DELIVERY");
    ASSERT_EQ(c.Quantidade(), 2u);
    EXPECT_EQ(c.Campo("EMPRESA").ComoInteiro(), 1);
    EXPECT_EQ(c.Campo("FK_DELIVERY").ComoInteiro(), 1204);
    EXPECT_EQ(c.Campo("TENTATIVA").ComoInteiro(), 1);
    EXPECT_EQ(c.Campo("VAGA").ComoInteiro(), 0);
    EXPECT_EQ(c.Campo("PROVEDOR").ComoTexto(), "PAGBANK");
    EXPECT_EQ(c.Campo("STATUS").ComoTexto(), "CRIANDO");
    EXPECT_EQ(c.Campo("VALOR").ComoMoeda(), Centavos{1198});
    const std::string ref = c.Campo("REFERENCIA").ComoTexto();
    EXPECT_TRUE(std::regex_match(ref, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))) << ref;
    c.Proximo();
    EXPECT_NE(c.Campo("REFERENCIA").ComoTexto(), ref);
    EXPECT_EQ(turno.PixParaEnviar, "");
}

TEST_F(Pedidos, PixDeTesteDoBanco) {
    ctx.Ajustar().FUsaPixBanco = true;
    ctx.Ajustar().FChavePix.clear();
    Json e = zvt::PedidoEntrega("Taquaral");
    e["forma_pagamento"] = "pix";
    bool erro = true;
    const Json r = Json::parse(RegistrarPedido(ctx, turno, e, erro));
    EXPECT_FALSE(erro);
    EXPECT_EQ(r["pix"], "A cobranca Pix de teste sera enviada em seguida. Aguarde a confirmacao da loja.");
    EXPECT_EQ(Linha(1204).Campo("OBSERVACAO").ComoTexto(),
              "WHATSAPP | Pagamento: pix (PIX TESTE EFI - AGUARDANDO) | Fone: 5519988887777");
    Resultado p = con().Abrir("SELECT * FROM ATENDE_PIX");
    ASSERT_EQ(p.Quantidade(), 1u);
    EXPECT_EQ(p.Campo("FK_DELIVERY").ComoInteiro(), 1204);
    EXPECT_EQ(p.Campo("FK_CONVERSA").ComoInt64(), turno.Conversa.Codigo);
    EXPECT_EQ(p.Campo("EMPRESA").ComoInteiro(), 1);
    EXPECT_EQ(p.Campo("VALOR").ComoMoeda(), Centavos{1998});  // 11,98 + 8,00
    EXPECT_EQ(p.Campo("STATUS").ComoTexto(), "G");
    EXPECT_EQ(p.Campo("AVISO").ComoTexto(), "N");
    EXPECT_TRUE(Perto(p.Campo("CRIADO_EM").ComoDataHora(), ctx.Agora()));
    EXPECT_TRUE(Perto(p.Campo("PROXIMA").ComoDataHora(), ctx.Agora()));
    EXPECT_TRUE(std::regex_match(p.Campo("TXID").ComoTexto(), std::regex("[0-9A-F]{32}"))) << p.Campo("TXID").ComoTexto();
    EXPECT_EQ(turno.PixParaEnviar, "");

    // With the fee still to be defined there is no charge yet: the store sends the Pix later.
    ctx.Ajustar().FRegras = std::make_shared<const TRegrasEntrega>(TRegrasEntrega{});
    const Json r2 = Json::parse(RegistrarPedido(ctx, turno, Com(zvt::PedidoEntrega("Longe"), "forma_pagamento", "PIX"), erro));
    EXPECT_FALSE(erro);
    EXPECT_EQ(r2["pix"], "A loja envia o PIX depois de confirmar o pedido e a taxa de entrega. Avise o cliente.");
    EXPECT_EQ(Contar(con(), "SELECT COUNT(*) FROM ATENDE_PIX"), 1);
}

TEST_F(Pedidos, ClienteDaConversaOuPeloFone) {
    // Already linked: no search, no creation.
    turno.Conversa.FkCliente = 3;
    EXPECT_EQ(Registrar(zvt::PedidoBase()), 1204);
    EXPECT_EQ(Linha(1204).Campo("COD_CLIENTE").ComoInteiro(), 3);
    EXPECT_EQ(Contar(con(), "SELECT COUNT(*) FROM PESSOA"), 6);

    // Found by the phone stored with punctuation, country code in the WhatsApp number.
    turno.Conversa.FkCliente = 0;
    turno.Telefone = "5519998123456";
    EXPECT_EQ(Registrar(zvt::PedidoBase()), 1205);
    EXPECT_EQ(Linha(1205).Campo("COD_CLIENTE").ComoInteiro(), 2);
    EXPECT_EQ(turno.Conversa.FkCliente, 2);
    EXPECT_EQ(Contar(con(), "SELECT COUNT(*) FROM PESSOA"), 6);
    EXPECT_EQ(con().Escalar("SELECT FK_CLIENTE FROM ATENDE_CONVERSA WHERE CODIGO = :C", {{"C", turno.Conversa.Codigo}})
                  .ComoInteiro(),
              2);
}

TEST_F(Pedidos, Quantidade50) {
    Json e = zvt::PedidoBase();
    e["itens"] = Json::parse(R"([{"codigo":"1067","quantidade":"50"}])");  // numbers as texts read too
    EXPECT_EQ(Registrar(e), 1204);
    EXPECT_EQ(Itens(1204), "1067x50@4.99=249.50;");
}

TEST_F(Pedidos, TextosEstranhosOuLongos) {
    Json e = zvt::PedidoEntrega("Centro");
    e["nome_cliente"] = "O'Brien\"); DROP TABLE DELIVERY; -- 😀 " + std::string(200, 'z');
    e["endereco"] = "Rua ' OR '1'='1 " + std::string(1000, 'a');
    e["referencia"] = "'; DELETE FROM DELIVERY_ITENS; --";
    e["observacao"] = "😀 " + std::string(5000, 'o');
    e["forma_pagamento"] = "Dinheiro" + std::string(500, '!');
    e["entrega"] = "TRUE";
    e["troco_para"] = "muito";
    const int64_t n = Registrar(e);
    ASSERT_EQ(n, 1204);
    Resultado d = Linha(n);
    const std::string end = d.Campo("ENDERECO_ENTREGA").ComoTexto();
    EXPECT_EQ(TamanhoUtf8(end), 255u);
    EXPECT_TRUE(TerminaCom(end, " - CENTRO")) << end;
    const std::string obs = d.Campo("OBSERVACAO").ComoTexto();
    EXPECT_LE(TamanhoUtf8(obs), 300u);
    EXPECT_NE(obs.find(" | Fone: 5519988887777 | ? ooo"), std::string::npos) << obs;
    EXPECT_EQ(obs.find("Troco"), std::string::npos);
    // The name is cut to each column: 60 characters on the order, 100 on the new customer.
    const std::string nome = "O'BRIEN\"); DROP TABLE DELIVERY; -- ? " + std::string(200, 'Z');
    EXPECT_EQ(d.Campo("NOME_PEDIDO").ComoTexto(), CopiarUtf8(nome, 0, 60));
    EXPECT_EQ(con().Escalar("SELECT RAZAO FROM PESSOA WHERE CODIGO = :C", {{"C", turno.Conversa.FkCliente}}).ComoTexto(),
              CopiarUtf8(nome, 0, 100));
    EXPECT_EQ(d.Campo("TAXA_ENTREGA").ComoMoeda(), Centavos{500});
    EXPECT_EQ(Contar(con(), "SELECT COUNT(*) FROM DELIVERY_ITENS"), 6);  // 5 of the counter orders + 1
    ASSERT_EQ(t.rel.Avisos().size(), 1u);
    EXPECT_NE(t.rel.Avisos()[0].second.find("O'Brien"), std::string::npos);
}

TEST_F(Pedidos, ErroNaTransacaoDesfazOPedido) {
    con().Executar("ALTER TABLE DELIVERY_ITENS DROP VDESCONTO");
    const int64_t pedidos = Contar(con(), "SELECT COUNT(*) FROM DELIVERY");
    Json e = zvt::PedidoBase();
    e["forma_pagamento"] = "pix";
    bool erro = false;
    EXPECT_THROW(RegistrarPedido(ctx, turno, e, erro), ErroBanco);
    EXPECT_EQ(Contar(con(), "SELECT COUNT(*) FROM DELIVERY"), pedidos);
    EXPECT_EQ(turno.PixParaEnviar, "");
    EXPECT_TRUE(t.rel.Avisos().empty());
    // The number was taken and stays taken; the customer stays registered.
    EXPECT_EQ(con().Escalar("SELECT SEQUENCIA FROM NUMERADOR WHERE TABELA = 'DELIVERY'").ComoInt64(), 1204);
    EXPECT_EQ(turno.Conversa.FkCliente, 7);
}

TEST_F(Pedidos, BancoSemColunasNovas) {
    con().Executar("ALTER TABLE DELIVERY DROP NOME_PEDIDO");
    con().Executar("ALTER TABLE DELIVERY DROP LOCALIZACAO");
    ctx.FCon = t.db.NovaConexao();  // a connection learns the columns once, when it first needs them
    EXPECT_EQ(Registrar(zvt::PedidoEntrega()), 1204);
    EXPECT_EQ(Itens(1204), "1001x2@5.99=11.98;");
    EXPECT_FALSE(t.rel.TemLog("ERRO"));
}

// The columns are there, so a failing write of the name is a real fault: the order stands (it
// is committed) and the fault is logged, not taken for an older database.
TEST_F(Pedidos, FalhaRealAoCompletarOPedidoAparece) {
    con().Executar("CREATE EXCEPTION E_TESTE_PEDIDO 'falha simulada'");
    con().Executar(
        "CREATE TRIGGER T_TESTE_PEDIDO FOR DELIVERY BEFORE UPDATE AS BEGIN "
        "IF (NEW.NOME_PEDIDO IS NOT NULL) THEN EXCEPTION E_TESTE_PEDIDO; END");
    EXPECT_EQ(Registrar(zvt::PedidoEntrega()), 1204);
    EXPECT_TRUE(t.rel.TemLog("ERRO ao completar o pedido 1204: "));
}

// Once the order is committed, a failing conversation update must not tell the model that
// nothing was registered: it would register the order twice.
TEST_F(Pedidos, FalhaAoLigarAConversaNaoDesfazORegistro) {
    con().Executar("DROP INDEX IX_ATENDE_CONVERSA_DELIVERY");
    con().Executar("ALTER TABLE ATENDE_CONVERSA DROP FK_DELIVERY");
    EXPECT_EQ(Registrar(zvt::PedidoBase()), 1204);
    EXPECT_TRUE(t.rel.TemLog("ERRO ao ligar o pedido 1204 à conversa: "));
    EXPECT_EQ(t.rel.Avisos().size(), 1u);
}

// ------------------------------------------------------------------------------ consultar_pedidos

void InserirPedido(Conexao& con, int64_t n, int status, TDateTime quando, const std::string& endereco,
                   const std::string& fone, double taxa) {
    con.Executar(
        "INSERT INTO DELIVERY (COD_DELIVERY, STATUS_ENTREGA, DATA_SOLICITACAO, ENDERECO_ENTREGA, OBSERVACAO, "
        "TAXA_ENTREGA) VALUES (:N, :S, :D, :E, :O, :T)",
        {{"N", n}, {"S", status}, {"D", Valor::DataHora(quando)}, {"E", endereco},
         {"O", "WHATSAPP | Pagamento: Pix | Fone: " + fone}, {"T", Centavos::DeReais(taxa)}});
    con.Executar(
        "INSERT INTO DELIVERY_ITENS (COD_DELIVERY, ID_PRODUTO, FK_GRADE, QTD, PRECO, VALOR_ITEM, VDESCONTO, TOTAL) "
        "VALUES (:N, 1001, 0, 2, 5.99, 11.98, 0, 11.98)",
        {{"N", n}});
}

TEST_F(Pedidos, ConsultarPedidos) {
    const TDateTime agora = ctx.Agora();
    auto horas = [&](double h) { return agora - h / 24.0; };
    InserirPedido(con(), 3001, 4, horas(70), "RUA A - CENTRO", kFoneCliente, 5);
    InserirPedido(con(), 3002, 4, horas(60), "RUA A - CENTRO", kFoneCliente, 5);
    InserirPedido(con(), 3003, 2, horas(50), "RUA A - CENTRO", kFoneCliente, 5);
    InserirPedido(con(), 3004, 3, horas(40), "RETIRADA NA LOJA", kFoneCliente, 0);
    InserirPedido(con(), 3005, 4, horas(30), "RUA A - CENTRO", kFoneCliente, 0);
    InserirPedido(con(), 3006, 0, horas(20), "RUA A - CENTRO", kFoneCliente, 5);
    InserirPedido(con(), 3007, 1, horas(1), "RETIRADA NA LOJA", kFoneCliente, 0);
    InserirPedido(con(), 3008, 4, horas(73), "RUA A - CENTRO", kFoneCliente, 5);   // too old
    InserirPedido(con(), 3100, 4, horas(2), "RUA A - CENTRO", "5519911112222", 5);  // someone else
    InserirPedido(con(), 3101, 4, horas(2), "RUA A - CENTRO", kFoneCliente + "1", 5);  // a longer number

    const Json r = Json::parse(ConsultarPedidos(ctx, turno));
    ASSERT_TRUE(r["pedidos"].is_array());
    EXPECT_FALSE(r.contains("mensagem"));
    std::vector<int64_t> numeros;
    for (const auto& p : r["pedidos"]) numeros.push_back(p["numero_pedido"].get<int64_t>());
    EXPECT_EQ(numeros, (std::vector<int64_t>{3007, 3006, 3005, 3004, 3003}));
    const Json& p = r["pedidos"];
    EXPECT_EQ(p[0].dump(), Json({{"numero_pedido", 3007},
                                 {"feito_em", FormatarDataHora("dd/mm hh:nn", horas(1))},
                                 {"situacao", "separado e pronto: o cliente já pode vir buscar na loja"},
                                 {"retirada_na_loja", true},
                                 {"total", 11.98}})
                               .dump());
    EXPECT_EQ(p[1]["situacao"], "confirmado pela loja, sendo separado para entrega");
    EXPECT_EQ(p[1]["retirada_na_loja"], false);
    EXPECT_EQ(p[1]["total"], 16.98);
    EXPECT_EQ(p[2]["situacao"], "recebido, aguardando a loja confirmar");
    EXPECT_EQ(p[3]["situacao"], "cancelado pela loja");
    EXPECT_EQ(p[4]["situacao"], "entregue / concluído");

    // The order of the longer number is not this customer's to see, change or cancel.
    bool erro = false;
    EXPECT_EQ(AlterarPedido(ctx, turno, Alteracao(3101, R"([{"codigo":1001,"quantidade":1}])"), erro),
              "Pedido 3101 não encontrado para este cliente. Use consultar_pedidos para ver o número certo.");
    EXPECT_EQ(CancelarPedido(ctx, turno, Cancelamento(3101)),
              "Pedido 3101 não encontrado para este cliente. Use consultar_pedidos para ver o número certo.");
    EXPECT_EQ(Linha(3101).Campo("STATUS_ENTREGA").ComoInteiro(), 4);

    // Non-ASCII characters leave as \u escapes.
    EXPECT_NE(ConsultarPedidos(ctx, turno).find("j\\u00e1 pode vir buscar"), std::string::npos);
}

TEST_F(Pedidos, ConsultarSemPedidosOuSemTelefone) {
    InserirPedido(con(), 3008, 4, ctx.Agora() - 73.0 / 24, "RUA A - CENTRO", kFoneCliente, 5);
    EXPECT_EQ(ConsultarPedidos(ctx, turno), "{\"pedidos\":[],\"mensagem\":\"nenhum pedido deste cliente nos \\u00faltimos 3 dias\"}");
    turno.Telefone = "";
    EXPECT_EQ(ConsultarPedidos(ctx, turno), "{\"pedidos\":[],\"mensagem\":\"não consegui identificar o telefone do cliente\"}");
}

// ------------------------------------------------------------------------------ alterar_pedido

TEST_F(Pedidos, AlterarRecusas) {
    Json e = zvt::PedidoEntrega();
    e["observacao"] = "sem sacola";
    const int64_t n = Registrar(e);
    ASSERT_EQ(n, 1204);
    const std::string antes = Estado(n);
    const std::string itens = R"([{"codigo":1001,"quantidade":3}])";
    const std::string naoEncontrado =
        " não encontrado para este cliente. Use consultar_pedidos para ver o número certo.";
    struct Caso {
        const char* nome;
        Json entrada;
        std::function<void()> preparo, desfaz;
        std::string texto;
    } casos[] = {
        {"sem telefone", Alteracao(n, itens), [&] { turno.Telefone = " "; },
         [&] { turno.Telefone = kFoneCliente; },
         "Não consegui identificar o telefone do cliente; use transferir_atendente."},
        {"pedido de outro cliente", Alteracao(n, itens), [&] { turno.Telefone = "5519911112222"; },
         [&] { turno.Telefone = kFoneCliente; }, "Pedido 1204" + naoEncontrado},
        {"pedido do balcão", Alteracao(1201, itens), nullptr, nullptr, "Pedido 1201" + naoEncontrado},
        {"número em texto", Com(Alteracao(0, itens), "numero_pedido", "mil"), nullptr, nullptr,
         "Pedido 0" + naoEncontrado},
        {"número enorme", Alteracao(99999999999, itens), nullptr, nullptr, "Pedido 99999999999" + naoEncontrado},
        {"link de cartão", Alteracao(n, itens, "cartao_link"), nullptr, nullptr,
         "Para emitir um link em um pedido existente, use transferir_atendente."},
        {"pix do banco", Alteracao(n, itens, "PIX"), [&] { ctx.Ajustar().FUsaPixBanco = true; },
         [&] { ctx.Ajustar().FUsaPixBanco = false; }, "Pedido com Pix bancario: use transferir_atendente para alterar com a loja."},
        {"sem itens", Alteracao(n, "[]"), nullptr, nullptr,
         "Mande a lista completa de itens do pedido. Para desistir do pedido inteiro use cancelar_pedido."},
        {"itens não lista", Alteracao(n, "{\"codigo\":1001}"), nullptr, nullptr,
         "Mande a lista completa de itens do pedido. Para desistir do pedido inteiro use cancelar_pedido."},
        {"item com receita", Alteracao(n, R"([{"codigo":1001,"quantidade":1},{"codigo":1032,"quantidade":1}])"),
         nullptr, nullptr,
         "Pedido NÃO alterado:\r\n- AZITROMICINA 500MG C/3 COMP - MEDLEY exige receita: não pode ser pedido por "
         "aqui; use transferir_atendente.\r\n"},
        {"cancelado", Alteracao(n, itens), [&] { con().Executar("UPDATE DELIVERY SET STATUS_ENTREGA = 3 WHERE COD_DELIVERY = 1204"); },
         [&] { con().Executar("UPDATE DELIVERY SET STATUS_ENTREGA = 4 WHERE COD_DELIVERY = 1204"); },
         "Esse pedido já está cancelado. Se o cliente quiser, registre um pedido novo."},
        {"confirmado", Alteracao(n, itens), [&] { con().Executar("UPDATE DELIVERY SET STATUS_ENTREGA = 0 WHERE COD_DELIVERY = 1204"); },
         [&] { con().Executar("UPDATE DELIVERY SET STATUS_ENTREGA = 4 WHERE COD_DELIVERY = 1204"); },
         "A loja já confirmou esse pedido (está sendo separado ou já saiu), então não dá para alterar por aqui. "
         "Explique ao cliente e use transferir_atendente para uma pessoa da loja ajustar."},
        {"com cobrança pix do banco", Alteracao(n, itens),
         [&] { con().Executar("INSERT INTO ATENDE_PIX (FK_DELIVERY, TXID, STATUS) VALUES (1204, 'X1', 'P')"); },
         [&] { con().Executar("DELETE FROM ATENDE_PIX"); },
         "Pedido com Pix bancario: use transferir_atendente para alterar com a loja."},
        {"link de cartão vivo sem nova forma", Alteracao(n, itens),
         [&] { con().Executar("INSERT INTO ATENDE_CARTAO (EMPRESA, FK_DELIVERY, TENTATIVA, PROVEDOR, REFERENCIA) VALUES (1, 1204, 1, 'EFI', 'R1')"); },
         [&] { con().Executar("DELETE FROM ATENDE_CARTAO"); },
         "Informe a nova forma de pagamento solicitada pelo cliente."},
    };
    for (auto& c : casos) {
        if (c.preparo) c.preparo();
        bool erro = false;
        EXPECT_EQ(AlterarPedido(ctx, turno, c.entrada, erro), c.texto) << c.nome;
        EXPECT_TRUE(erro) << c.nome;
        if (c.desfaz) c.desfaz();
        EXPECT_EQ(Estado(n), antes) << c.nome;
    }
    EXPECT_EQ(turno.PixParaEnviar, "");
    EXPECT_EQ(t.rel.Avisos().size(), 1u);  // only the registration's
}

TEST_F(Pedidos, AlterarItensEPagamento) {
    Json e = zvt::PedidoEntrega();
    e["observacao"] = "sem sacola";
    e["troco_para"] = 20;
    const int64_t n = Registrar(e);
    bool erro = true;
    const std::string r =
        AlterarPedido(ctx, turno, Alteracao(n, R"([{"codigo":1001,"quantidade":3},{"codigo":1010,"quantidade":1}])", "Pix"), erro);
    EXPECT_FALSE(erro);
    EXPECT_EQ(Json::parse(r).dump(),
              Json({{"alterado", true},
                    {"numero_pedido", 1204},
                    {"itens", Json::parse(R"([{"descricao":"DIPIRONA SODICA 500MG C/10 COMP - EMS","quantidade":3,"preco":5.99},
                                             {"descricao":"PARACETAMOL 750MG C/20 COMP - EMS","quantidade":1,"preco":8.49}])")},
                    {"total_itens", 26.46},
                    {"taxa_entrega", 5},
                    {"total_geral", 31.46},
                    {"forma_pagamento", "Pix"},
                    {"situacao", "aguardando a loja confirmar"},
                    {"pix", "Um NOVO código PIX copia e cola de R$ 31,46 será enviado automaticamente numa mensagem "
                            "separada logo depois da sua resposta. Avise o cliente para usar o código novo (o anterior "
                            "era de outro valor). Não escreva o código."}})
                  .dump());
    EXPECT_EQ(Estado(n),
              "4|WHATSAPP | Pagamento: Pix (PIX COPIA E COLA ENVIADO - CONFERIR PAGAMENTO) | Fone: 5519988887777 | sem "
              "sacola|5.00|||1001x3@5.99=17.97;1010x1@8.49=8.49;");
    EXPECT_EQ(turno.PixParaEnviar,
              GerarPixCopiaECola("34672189000180", "Drogaria São Benedito", "Campinas", "PED1204", Centavos{3146}));
    ASSERT_EQ(t.rel.Avisos().size(), 2u);
    EXPECT_EQ(t.rel.Avisos()[1],
              std::make_pair(std::string("Pedido alterado pelo WhatsApp"),
                             std::string("Pedido 1204 alterado pelo cliente - novo total R$ 31,46. Confira na aba "
                                         "WhatsApp (F6).")));
    EXPECT_TRUE(t.rel.TemLog("   PEDIDO 1204 alterado pelo cliente: total R$ 31,46"));

    // From Pix to cash with change: the Pix tag goes, the change comes, the phone stays.
    turno.PixParaEnviar.clear();
    AlterarPedido(ctx, turno, Alteracao(n, R"([{"codigo":1001,"quantidade":1}])", "Dinheiro", 50), erro);
    EXPECT_FALSE(erro);
    EXPECT_EQ(Estado(n),
              "4|WHATSAPP | Pagamento: Dinheiro | Troco para R$ 50,00 | Fone: 5519988887777 | sem sacola|5.00|||"
              "1001x1@5.99=5.99;");
    EXPECT_EQ(turno.PixParaEnviar, "");
}

TEST_F(Pedidos, AlterarSemNovaFormaEmPedidoPix) {
    Json e = zvt::PedidoEntrega();
    e["forma_pagamento"] = "Pix";
    const int64_t n = Registrar(e);
    const std::string obs = Linha(n).Campo("OBSERVACAO").ComoTexto();
    turno.PixParaEnviar.clear();
    bool erro = true;
    const Json r = Json::parse(AlterarPedido(ctx, turno, Alteracao(n, R"([{"codigo":1001,"quantidade":1}])"), erro));
    EXPECT_FALSE(erro);
    EXPECT_EQ(Linha(n).Campo("OBSERVACAO").ComoTexto(), obs);
    EXPECT_EQ(r["forma_pagamento"], "Pix (PIX COPIA E COLA ENVIADO - CONFERIR PAGAMENTO)");
    EXPECT_EQ(r["total_geral"], 10.99);
    EXPECT_NE(r["pix"].get<std::string>().find("Um NOVO código PIX copia e cola de R$ 10,99"), std::string::npos);
    EXPECT_EQ(turno.PixParaEnviar,
              GerarPixCopiaECola("34672189000180", "Drogaria São Benedito", "Campinas", "PED1204", Centavos{1099}));
}

TEST_F(Pedidos, AlterarRecalculaATaxa) {
    const int64_t entrega = Registrar(zvt::PedidoEntrega("Centro"));
    const int64_t retirada = Registrar(zvt::PedidoBase());
    bool erro = true;
    // Free from R$ 150,00 in products.
    Json r = Json::parse(AlterarPedido(ctx, turno, Alteracao(entrega, R"([{"codigo":1042,"quantidade":2}])"), erro));
    EXPECT_FALSE(erro);
    EXPECT_EQ(r["taxa_entrega"], 0.0);
    EXPECT_EQ(r["total_geral"], 179.8);
    // Pick-up stays without fee.
    r = Json::parse(AlterarPedido(ctx, turno, Alteracao(retirada, R"([{"codigo":1001,"quantidade":1}])"), erro));
    EXPECT_EQ(r["taxa_entrega"], 0.0);

    // A neighbourhood that left the list with delivery only to listed ones: the old fee stays.
    AlterarPedido(ctx, turno, Alteracao(entrega, R"([{"codigo":1001,"quantidade":1}])"), erro);
    EXPECT_EQ(Linha(entrega).Campo("TAXA_ENTREGA").ComoMoeda(), Centavos{500});
    {
        TRegrasEntrega regras = *ctx.Cfg().FRegras;
        regras.SoBairros = true;
        regras.Bairros = {"Cambuí"};
        regras.Taxas = {6};
        ctx.Ajustar().FRegras = std::make_shared<const TRegrasEntrega>(regras);
    }
    r = Json::parse(AlterarPedido(ctx, turno, Alteracao(entrega, R"([{"codigo":1001,"quantidade":2}])"), erro));
    EXPECT_FALSE(erro);
    EXPECT_EQ(r["taxa_entrega"], 5.0);

    // Fee now unknown, payment changed: the tag says so and no Pix code goes out.
    ctx.Ajustar().FRegras = std::make_shared<const TRegrasEntrega>(TRegrasEntrega{});
    r = Json::parse(AlterarPedido(ctx, turno, Alteracao(entrega, R"([{"codigo":1001,"quantidade":2}])", "PIX"), erro));
    EXPECT_FALSE(erro);
    EXPECT_FALSE(r.contains("pix"));
    EXPECT_EQ(r["taxa_entrega"], 0.0);
    EXPECT_EQ(Linha(entrega).Campo("OBSERVACAO").ComoTexto(),
              "WHATSAPP | Pagamento: PIX | TAXA DE ENTREGA A DEFINIR | Fone: 5519988887777");
    EXPECT_EQ(turno.PixParaEnviar, "");
}

TEST_F(Pedidos, AlterarDeixandoOLinkDeCartao) {
    ctx.Ajustar().FCartaoProvedor = "PAGBANK";
    ctx.Ajustar().FCartaoSegredo = "token";
    Json e = zvt::PedidoBase();
    e["forma_pagamento"] = "CARTAO_LINK";
    const int64_t n = Registrar(e);
    const int64_t m = Registrar(e);

    // The provider already answered for m: nothing may change.
    con().Executar("UPDATE ATENDE_CARTAO SET ID_COBRANCA = 'ch_1' WHERE FK_DELIVERY = :D", {{"D", m}});
    const std::string antes = Estado(m);
    bool erro = false;
    EXPECT_EQ(AlterarPedido(ctx, turno, Alteracao(m, R"([{"codigo":1001,"quantidade":1}])", "Dinheiro"), erro),
              "O link pode estar em processamento, disponivel ou pago. Use transferir_atendente para conferir a "
              "cobranca antes de oferecer outro pagamento.");
    EXPECT_TRUE(erro);
    EXPECT_EQ(Estado(m), antes);
    EXPECT_EQ(Contar(con(), "SELECT COUNT(*) FROM ATENDE_CARTAO WHERE FK_DELIVERY = :D AND STATUS = 'CRIANDO' AND VAGA = 0",
                     {{"D", m}}),
              1);

    // Still being created: the row is taken out of play and the order changes.
    t.relogio.Avancar(60);
    AlterarPedido(ctx, turno, Alteracao(n, R"([{"codigo":1001,"quantidade":1}])", "Dinheiro"), erro);
    EXPECT_FALSE(erro);
    Resultado c = con().Abrir("SELECT STATUS, VAGA, ATUALIZADO_EM FROM ATENDE_CARTAO WHERE FK_DELIVERY = :D", {{"D", n}});
    EXPECT_EQ(c.Campo("STATUS").ComoTexto(), "TROCADO");
    EXPECT_EQ(c.Campo("VAGA").ComoInteiro(), 1);
    EXPECT_TRUE(Perto(c.Campo("ATUALIZADO_EM").ComoDataHora(), ctx.Agora()));
    EXPECT_EQ(Linha(n).Campo("OBSERVACAO").ComoTexto(), "WHATSAPP | Pagamento: Dinheiro | Fone: 5519988887777");
    EXPECT_EQ(Itens(n), "1001x1@5.99=5.99;");

    // A database without the card table alters as usual.
    con().Executar("DROP TABLE ATENDE_CARTAO");
    AlterarPedido(ctx, turno, Alteracao(m, R"([{"codigo":1001,"quantidade":4}])"), erro);
    EXPECT_FALSE(erro);
    EXPECT_EQ(Itens(m), "1001x4@5.99=23.96;");
}

// ------------------------------------------------------------------------------ cancelar_pedido

TEST_F(Pedidos, CancelarRecusas) {
    const int64_t n = Registrar(zvt::PedidoBase());
    const std::string antes = Estado(n);
    struct Caso {
        const char* nome;
        int64_t numero;
        std::function<void()> preparo, desfaz;
        std::string texto;
    } casos[] = {
        {"sem telefone", n, [&] { turno.Telefone.clear(); }, [&] { turno.Telefone = kFoneCliente; },
         "Não consegui identificar o telefone do cliente; use transferir_atendente."},
        {"de outro cliente", n, [&] { turno.Telefone = "5519911112222"; },
         [&] { turno.Telefone = kFoneCliente; },
         "Pedido 1204 não encontrado para este cliente. Use consultar_pedidos para ver o número certo."},
        {"inexistente", -7, nullptr, nullptr,
         "Pedido -7 não encontrado para este cliente. Use consultar_pedidos para ver o número certo."},
        {"já cancelado", n, [&] { con().Executar("UPDATE DELIVERY SET STATUS_ENTREGA = 3 WHERE COD_DELIVERY = 1204"); },
         [&] { con().Executar("UPDATE DELIVERY SET STATUS_ENTREGA = 4 WHERE COD_DELIVERY = 1204"); },
         "Esse pedido já estava cancelado."},
        {"confirmado", n, [&] { con().Executar("UPDATE DELIVERY SET STATUS_ENTREGA = 0 WHERE COD_DELIVERY = 1204"); },
         [&] { con().Executar("UPDATE DELIVERY SET STATUS_ENTREGA = 4 WHERE COD_DELIVERY = 1204"); },
         "A loja já confirmou esse pedido, então o cancelamento tem que ser com uma pessoa da loja. Explique ao "
         "cliente e use transferir_atendente."},
        {"pix do banco", n,
         [&] { con().Executar("INSERT INTO ATENDE_PIX (FK_DELIVERY, TXID, STATUS) VALUES (1204, 'X1', 'A')"); },
         [&] { con().Executar("DELETE FROM ATENDE_PIX"); },
         "Pedido com Pix bancario: use transferir_atendente para cancelar com a loja."},
        {"link de cartão", n,
         [&] { con().Executar("INSERT INTO ATENDE_CARTAO (EMPRESA, FK_DELIVERY, TENTATIVA, PROVEDOR, REFERENCIA) VALUES (1, 1204, 1, 'EFI', 'R1')"); },
         [&] { con().Executar("DELETE FROM ATENDE_CARTAO"); },
         "Pedido com Pix bancario: use transferir_atendente para cancelar com a loja."},
    };
    for (auto& c : casos) {
        if (c.preparo) c.preparo();
        EXPECT_EQ(CancelarPedido(ctx, turno, Cancelamento(c.numero, "desisti")), c.texto) << c.nome;
        if (c.desfaz) c.desfaz();
        EXPECT_EQ(Estado(n), antes) << c.nome;
    }
    // A Pix row counts only where the store has the bank Pix column.
    con().Executar("INSERT INTO ATENDE_PIX (FK_DELIVERY, TXID, STATUS) VALUES (1204, 'X1', 'A')");
    ctx.Ajustar().FTemPixBanco = false;
    EXPECT_EQ(CancelarPedido(ctx, turno, Cancelamento(n)), "{\"cancelado\":true,\"numero_pedido\":1204}");
}

TEST_F(Pedidos, Cancelar) {
    const int64_t n = Registrar(zvt::PedidoBase());
    const int64_t m = Registrar(zvt::PedidoBase());
    t.relogio.Avancar(120);
    EXPECT_EQ(CancelarPedido(ctx, turno, Cancelamento(n, "  comprei em outro lugar ")),
              "{\"cancelado\":true,\"numero_pedido\":1204}");
    Resultado d = Linha(n);
    EXPECT_EQ(d.Campo("STATUS_ENTREGA").ComoInteiro(), 3);
    EXPECT_TRUE(Perto(d.Campo("DATA_CONCLUSAO").ComoDataHora(), ctx.Agora()));
    EXPECT_EQ(d.Campo("OCORRENCIA").ComoTexto(), "Cancelado pelo cliente no WhatsApp: comprei em outro lugar");
    EXPECT_EQ(t.rel.Avisos().back(),
              std::make_pair(std::string("Pedido cancelado pelo cliente"),
                             std::string("Pedido 1204 cancelado pelo cliente no WhatsApp (comprei em outro lugar)")));
    EXPECT_TRUE(t.rel.TemLog("   PEDIDO 1204 cancelado pelo cliente"));
    EXPECT_EQ(CancelarPedido(ctx, turno, Cancelamento(n)), "Esse pedido já estava cancelado.");

    EXPECT_EQ(CancelarPedido(ctx, turno, Json{{"numero_pedido", std::to_string(m)}, {"motivo", std::string(500, 'x')}}),
              "{\"cancelado\":true,\"numero_pedido\":1205}");
    EXPECT_EQ(Linha(m).Campo("OCORRENCIA").ComoTexto(),
              CopiarUtf8("Cancelado pelo cliente no WhatsApp: " + std::string(500, 'x'), 0, 200));
}

TEST_F(Pedidos, CancelarSemMotivo) {
    const int64_t n = Registrar(zvt::PedidoBase());
    CancelarPedido(ctx, turno, Cancelamento(n));
    EXPECT_EQ(Linha(n).Campo("OCORRENCIA").ComoTexto(), "Cancelado pelo cliente no WhatsApp");
    EXPECT_EQ(t.rel.Avisos().back().second, "Pedido 1204 cancelado pelo cliente no WhatsApp");
}

// ------------------------------------------------------------------------------ transferir_atendente

TEST_F(Pedidos, TransferirAtendente) {
    EXPECT_EQ(TransferirAtendente(ctx, turno, Json{{"motivo", " quer falar com o farmacêutico "}}),
              "{\"transferido\":true,\"mensagem\":\"Uma pessoa da loja vai assumir esta conversa.\"}");
    EXPECT_TRUE(turno.Transferiu);
    const std::string sql = "SELECT MOTIVO FROM ATENDE_CONVERSA WHERE CODIGO = :C";
    EXPECT_EQ(con().Escalar(sql, {{"C", turno.Conversa.Codigo}}).ComoTexto(), "quer falar com o farmacêutico");
    EXPECT_EQ(t.rel.Avisos().back(), std::make_pair(std::string("Atendimento WhatsApp: cliente esperando"),
                                                    std::string("Ana: quer falar com o farmacêutico")));

    // No reason and no name: the reason is emptied, the notice names the phone.
    turno.Nome.clear();
    TransferirAtendente(ctx, turno, Json::object());
    EXPECT_EQ(con().Escalar(sql, {{"C", turno.Conversa.Codigo}}).ComoTexto(), "");
    EXPECT_EQ(t.rel.Avisos().back().second, "5519988887777: ");

    TransferirAtendente(ctx, turno, Json{{"motivo", std::string(300, 'm')}});
    EXPECT_EQ(con().Escalar(sql, {{"C", turno.Conversa.Codigo}}).ComoTexto(), std::string(200, 'm'));
}

// ------------------------------------------------------------------------------ races with the back office

class GanchoTeste {
public:
    explicit GanchoTeste(std::function<void(int64_t)> f) { DefinirGanchoAntesDeGravar(std::move(f)); }
    ~GanchoTeste() { DefinirGanchoAntesDeGravar(nullptr); }
};

class PedidosConcorrencia : public Pedidos {
protected:
    PedidosConcorrencia()
        : Pedidos(zvt::ServidorDisponivel() ? zvt::BancoTeste::Modo::Servidor : zvt::BancoTeste::Modo::Embutido) {}
    void SetUp() override {
        if (!zvt::ServidorDisponivel()) GTEST_SKIP() << "servidor Firebird local indisponível";
        Pedidos::SetUp();
        loja = t.db.NovaConexao();
    }
    void TearDown() override {
        if (confirma.joinable()) confirma.join();
    }

    // The back office changes the order and commits before the tool writes.
    std::function<void(int64_t)> LojaMuda(const std::string& sql) {
        return [this, sql](int64_t n) { loja->Executar(sql, {{"C", n}}); };
    }
    // The back office is changing the order when the tool writes, and commits a moment later.
    std::function<void(int64_t)> LojaSegura(const std::string& sql, bool confirmar = true) {
        return [this, sql, confirmar](int64_t n) {
            transacao = std::make_unique<Transacao>(loja->Iniciar());
            transacao->Executar(sql, {{"C", n}});
            confirma = std::thread([this, confirmar] {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                if (confirmar)
                    transacao->Confirmar();
                else
                    transacao->Desfazer();
            });
        };
    }

    std::unique_ptr<Conexao> loja;
    std::unique_ptr<Transacao> transacao;
    std::thread confirma;
};

const char* const kConfirma = "UPDATE DELIVERY SET STATUS_ENTREGA = 0 WHERE COD_DELIVERY = :C";
const char* const kLojaCancela =
    "UPDATE DELIVERY SET STATUS_ENTREGA = 3, OCORRENCIA = 'CANCELADO NA LOJA' WHERE COD_DELIVERY = :C";
const char* const kPerdeuAlterar =
    "A loja acabou de confirmar esse pedido, então não dá mais para alterar por aqui. Explique ao cliente e use "
    "transferir_atendente.";
const char* const kPerdeuCancelar =
    "A loja acabou de confirmar esse pedido; o cancelamento tem que ser com uma pessoa da loja. Use "
    "transferir_atendente.";

TEST_F(PedidosConcorrencia, AlterarDepoisDaLojaConfirmar) {
    const int64_t n = Registrar(zvt::PedidoBase());
    const std::string itensAntes = Itens(n);
    const std::string obsAntes = Linha(n).Campo("OBSERVACAO").ComoTexto();
    for (auto gancho : {LojaMuda(kConfirma), LojaSegura(kConfirma)}) {
        con().Executar("UPDATE DELIVERY SET STATUS_ENTREGA = 4 WHERE COD_DELIVERY = :C", {{"C", n}});
        GanchoTeste g(gancho);
        bool erro = false;
        EXPECT_EQ(AlterarPedido(ctx, turno, Alteracao(n, R"([{"codigo":1001,"quantidade":5}])", "Pix"), erro), kPerdeuAlterar);
        EXPECT_TRUE(erro);
        if (confirma.joinable()) confirma.join();
        EXPECT_EQ(Linha(n).Campo("STATUS_ENTREGA").ComoInteiro(), 0);
        EXPECT_EQ(Itens(n), itensAntes);
        EXPECT_EQ(Linha(n).Campo("OBSERVACAO").ComoTexto(), obsAntes);
        EXPECT_EQ(turno.PixParaEnviar, "");
    }
}

TEST_F(PedidosConcorrencia, AlterarComCartaoDepoisDaLojaConfirmar) {
    ctx.Ajustar().FCartaoProvedor = "PAGBANK";
    ctx.Ajustar().FCartaoSegredo = "token";
    const int64_t n = Registrar(Com(zvt::PedidoBase(), "forma_pagamento", "CARTAO_LINK"));
    GanchoTeste g(LojaMuda(kConfirma));
    bool erro = false;
    EXPECT_EQ(AlterarPedido(ctx, turno, Alteracao(n, R"([{"codigo":1001,"quantidade":5}])", "Dinheiro"), erro), kPerdeuAlterar);
    // The card row is left as it was: the whole change went back.
    EXPECT_EQ(Contar(con(), "SELECT COUNT(*) FROM ATENDE_CARTAO WHERE STATUS = 'CRIANDO' AND VAGA = 0"), 1);
}

TEST_F(PedidosConcorrencia, CancelarDepoisDaLoja) {
    const int64_t n = Registrar(zvt::PedidoBase());
    // Committed first, or still being written when the tool arrives: the store's change wins.
    struct Caso {
        std::function<void(int64_t)> gancho;
        int status;
        const char* ocorrencia;
    } casos[] = {
        {LojaMuda(kConfirma), 0, ""},
        {LojaMuda(kLojaCancela), 3, "CANCELADO NA LOJA"},
        {LojaSegura(kConfirma), 0, ""},
        {LojaSegura(kLojaCancela), 3, "CANCELADO NA LOJA"},
    };
    for (auto& c : casos) {
        con().Executar("UPDATE DELIVERY SET STATUS_ENTREGA = 4, OCORRENCIA = NULL WHERE COD_DELIVERY = :C", {{"C", n}});
        GanchoTeste g(c.gancho);
        EXPECT_EQ(CancelarPedido(ctx, turno, Cancelamento(n, "desisti")), kPerdeuCancelar);
        if (confirma.joinable()) confirma.join();
        Resultado d = Linha(n);
        EXPECT_EQ(d.Campo("STATUS_ENTREGA").ComoInteiro(), c.status);
        EXPECT_EQ(d.Campo("OCORRENCIA").ComoTexto(), c.ocorrencia);
        EXPECT_TRUE(d.Campo("DATA_CONCLUSAO").EhNulo());
    }
    EXPECT_FALSE(t.rel.TemLog("cancelado pelo cliente"));
}

TEST_F(PedidosConcorrencia, LojaDesisteDaMudanca) {
    const int64_t n = Registrar(zvt::PedidoBase());
    GanchoTeste g(LojaSegura(kConfirma, false));
    EXPECT_EQ(CancelarPedido(ctx, turno, Cancelamento(n)), "{\"cancelado\":true,\"numero_pedido\":1204}");
    if (confirma.joinable()) confirma.join();
    EXPECT_EQ(Linha(n).Campo("STATUS_ENTREGA").ComoInteiro(), 3);
}

}  // namespace
}  // namespace zv
