#include <gtest/gtest.h>

#include "assistant/pedidos_regras.h"
#include "common/datahora.h"
#include "common/texto.h"

namespace zv {
namespace {

const TDateTime kHoje = CodificarDataHora(2026, 12, 16, 15, 30);

TProdutoPedido Produto(const std::string& desc, double preco, double estoque, const std::string& sngpc = "NAO") {
    TProdutoPedido p;
    p.Descricao = desc;
    p.PrVenda = preco;
    p.QtdAtual = estoque;
    p.Sngpc = sngpc;
    p.Ativo = "S";
    return p;
}

TEST(PedidosRegras, ConferirItem) {
    const TProdutoPedido dipirona = Produto("  DIPIRONA 500MG ", 5.99, 48);
    const TProdutoPedido receita = Produto("AMOXICILINA 500MG", 24.9, 10, " sim ");
    TProdutoPedido inativo = Produto("VELHO", 3, 10);
    inativo.Ativo = "N";
    const TProdutoPedido semPreco = Produto("SACOLA", 0, 100);
    const TProdutoPedido negativo = Produto("NIMESULIDA", 8.5, -2);

    struct Caso {
        int64_t codigo, qtd;
        const TProdutoPedido* produto;
        std::string linhas;
    } casos[] = {
        {1001, 2, &dipirona, ""},
        {1001, 1, &dipirona, ""},
        {1001, 48, &dipirona, ""},
        {1001, 0, &dipirona, "- quantidade inválida para DIPIRONA 500MG.\r\n"},
        {1001, -3, &dipirona, "- quantidade inválida para DIPIRONA 500MG.\r\n"},
        {1001, 51, &dipirona,
         "- quantidade inválida para DIPIRONA 500MG.\r\n- DIPIRONA 500MG: só temos 48 em estoque.\r\n"},
        {1001, 9000000000000LL, &dipirona,
         "- quantidade inválida para DIPIRONA 500MG.\r\n- DIPIRONA 500MG: só temos 48 em estoque.\r\n"},
        // Two problems in one item come in the fixed order quantity, prescription, stock.
        {1030, 60, &receita,
         "- quantidade inválida para AMOXICILINA 500MG.\r\n"
         "- AMOXICILINA 500MG exige receita: não pode ser pedido por aqui; use transferir_atendente.\r\n"
         "- AMOXICILINA 500MG: só temos 10 em estoque.\r\n"},
        {77, 1, nullptr, "- produto 77 não existe; busque de novo com buscar_produtos.\r\n"},
        {2099, 1, &inativo, "- produto 2099 não existe; busque de novo com buscar_produtos.\r\n"},
        {2098, 1, &semPreco, "- SACOLA está sem preço cadastrado.\r\n"},
        {1064, 1, &negativo, "- NIMESULIDA: só temos 0 em estoque.\r\n"},
    };
    for (const auto& c : casos) {
        TItemPedido item;
        EXPECT_EQ(ConferirItem(c.codigo, c.qtd, c.produto, kHoje, item), c.linhas) << c.codigo << " x " << c.qtd;
        EXPECT_EQ(item.Codigo, c.codigo);
        EXPECT_EQ(item.Qtd, c.qtd);
    }
    TItemPedido item;
    ConferirItem(1001, 3, &dipirona, kHoje, item);
    EXPECT_EQ(item.Descricao, "DIPIRONA 500MG");
    EXPECT_DOUBLE_EQ(item.Preco, 5.99);
    EXPECT_EQ(item.Total(), Centavos{1797});
}

TEST(PedidosRegras, PrecoVigente) {
    const TDateTime hoje = SoData(kHoje);
    struct Caso {
        double promo;
        TDateTime inicio, fim;
        double preco;
    } casos[] = {
        {16.9, hoje - 5, hoje + 10, 16.9},
        {16.9, hoje - 5, hoje, 16.9},   // ends today
        {16.9, hoje, hoje + 3, 16.9},   // starts today
        {16.9, hoje - 30, hoje - 1, 19.9},
        {16.9, hoje + 1, hoje + 9, 19.9},
        {16.9, hoje - 3, 0, 19.9},      // no end date
        {0, hoje - 3, hoje + 3, 19.9},
        {16.899, hoje - 3, hoje + 3, 16.9},
    };
    for (const auto& c : casos) {
        TProdutoPedido p = Produto("X", 19.9, 1);
        p.PrecoPromo = c.promo;
        p.InicioPromocao = c.inicio;
        p.FimPromocao = c.fim;
        EXPECT_DOUBLE_EQ(PrecoVigente(p, kHoje), c.preco) << c.inicio - hoje << " " << c.fim - hoje;
    }
}

TEST(PedidosRegras, Telefones) {
    struct Caso {
        std::string tel, digitos, chave;
    } casos[] = {
        {"5519991234567", "19991234567", "91234567"},
        {"+55 (19) 99123-4567", "19991234567", "91234567"},
        {"19991234567", "19991234567", "91234567"},   // 11 digits: no country code to drop
        {"551932417788", "1932417788", "32417788"},   // 12 digits with 55: landline
        {"5599123456", "5599123456", "99123456"},     // 10 digits starting with 55: an area code
        {"1234567", "1234567", ""},
        {"", "", ""},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(DigitosTelefoneCliente(c.tel), c.digitos) << c.tel;
        EXPECT_EQ(ChaveTelefone(c.tel), c.chave) << c.tel;
    }
    EXPECT_EQ(MaiusculasAZ("José da Silva, praça 1º"), "JOSé DA SILVA, PRAçA 1º");
}

// The last 8 digits alone let a customer in another area code pass for a courier (and mark
// the courier's orders delivered) or take another customer's record.
TEST(PedidosRegras, MesmoTelefone) {
    struct Caso {
        std::string a, b;
        bool mesmo;
    } casos[] = {
        {"5519988887777", "19988887777", true},
        {"5519988887777", "(19) 98888-7777", true},
        {"5519988887777", "1988887777", true},        // mobile 9 added after the area code
        {"551988887777", "5519988887777", true},
        {"5519988887777", "5521988887777", false},    // other area code, same 9 + 8 digits
        {"5519988887777", "2188887777", false},
        {"5519988887777", "19888887777", false},      // 11 digits, not the "9" variant
        {"5519988887777", "1998888777", false},
        {"1932417788", "19932417788", true},
        {"5519988887777", "988887777", true},         // stored without area code: last 8
        {"5519988887777", "88887777", true},
        {"88887777", "5521988887777", true},
        {"988887777", "88887777", true},
        {"5519988887777", "988887776", false},
        {"019988887777", "19988887777", true},        // trunk zero
        {"1234567", "1234567", false},                 // too short to be anyone's
        {"", "", false},
        {"4915112345678", "4915112345678", true},      // foreign: in full
        {"4915112345678", "4915212345678", false},
        {"4915112345678", "12345678", false},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(MesmoTelefone(c.a, c.b), c.mesmo) << c.a << " / " << c.b;
        EXPECT_EQ(MesmoTelefone(c.b, c.a), c.mesmo) << c.b << " / " << c.a;
    }
}

TEST(PedidosRegras, EnderecoEntrega) {
    EXPECT_EQ(MontarEnderecoEntrega(false, "Rua A", "Centro", "x"), "RETIRADA NA LOJA");
    EXPECT_EQ(MontarEnderecoEntrega(true, "Rua das Flores, 10", "Cambuí", ""), "RUA DAS FLORES, 10 - CAMBUí");
    EXPECT_EQ(MontarEnderecoEntrega(true, "Rua das Flores, 10", "Centro", "perto da praça"),
              "RUA DAS FLORES, 10 - CENTRO (REF: PERTO DA PRAçA)");
    EXPECT_EQ(MontarEnderecoEntrega(true, kLocalizacaoEnviada, "Taquaral", ""),
              "LOCALIZAÇÃO ENVIADA PELO WHATSAPP - TAQUARAL");

    // A very long address is shortened so the neighbourhood survives; the reference goes.
    const std::string longo(400, 'r');
    const std::string e = MontarEnderecoEntrega(true, longo, "Jardim Chapadão", "ao lado do mercado");
    EXPECT_EQ(TamanhoUtf8(e), 255u);
    EXPECT_TRUE(TerminaCom(e, " - JARDIM CHAPADãO")) << e;
    EXPECT_EQ(BairroDoEndereco(e), std::optional<std::string>("JARDIM CHAPADÃO"));
    // A long reference is simply cut at the end.
    const std::string r = MontarEnderecoEntrega(true, "Rua A, 1", "Centro", std::string(400, 'x'));
    EXPECT_EQ(TamanhoUtf8(r), 255u);
    EXPECT_EQ(BairroDoEndereco(r), std::optional<std::string>("CENTRO"));

    struct Caso {
        std::string endereco;
        bool retirada;
        std::optional<std::string> bairro;
    } casos[] = {
        {"RETIRADA NA LOJA", true, std::nullopt},
        {"retirada na loja", true, std::nullopt},
        {"RUA A, 10 - APTO 3 - VILA NOVA (REF: CASA - AZUL)", false, "VILA NOVA"},
        {"RUA A, 10 -  centro  ", false, "CENTRO"},
        {"RUA SEM BAIRRO", false, std::nullopt},
        {"RUA A - ", false, ""},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(EhRetirada(c.endereco), c.retirada) << c.endereco;
        EXPECT_EQ(BairroDoEndereco(c.endereco), c.bairro) << c.endereco;
    }
}

TEST(PedidosRegras, Observacao) {
    TObservacao o;
    o.Forma = "Dinheiro";
    o.Troco = 50;
    o.Telefone = "5519988887777";
    o.Observacao = "sem sacola";
    EXPECT_EQ(MontarObservacao(o),
              "WHATSAPP | Pagamento: Dinheiro | Troco para R$ 50,00 | Fone: 5519988887777 | sem sacola");

    struct Caso {
        TPagamento pagamento;
        bool taxaADefinir;
        std::string esperado;
    } casos[] = {
        {TPagamento::CartaoLink, false, "WHATSAPP | Pagamento: F (CARTAO TESTE - AGUARDANDO) | Fone: 1"},
        {TPagamento::PixBanco, false, "WHATSAPP | Pagamento: F (PIX TESTE EFI - AGUARDANDO) | Fone: 1"},
        {TPagamento::PixCopiaECola, false,
         "WHATSAPP | Pagamento: F (PIX COPIA E COLA ENVIADO - CONFERIR PAGAMENTO) | Fone: 1"},
        {TPagamento::Comum, true, "WHATSAPP | Pagamento: F | TAXA DE ENTREGA A DEFINIR | Fone: 1"},
    };
    for (const auto& c : casos) {
        TObservacao x;
        x.Forma = "F";
        x.Pagamento = c.pagamento;
        x.TaxaADefinir = c.taxaADefinir;
        x.Telefone = "1";
        EXPECT_EQ(MontarObservacao(x), c.esperado);
    }

    // No phone, no remark, change of 0: nothing but the payment part.
    TObservacao vazio;
    vazio.Forma = "Pix";
    EXPECT_EQ(MontarObservacao(vazio), "WHATSAPP | Pagamento: Pix");

    // Long model texts never push the phone out of the 300 characters.
    TObservacao longo;
    longo.Forma = std::string(500, 'f');
    longo.Pagamento = TPagamento::PixCopiaECola;
    longo.Troco = 1e12;
    longo.TaxaADefinir = true;
    longo.Telefone = "5519988887777";
    longo.Observacao = std::string(500, 'o');
    const std::string s = MontarObservacao(longo);
    EXPECT_EQ(TamanhoUtf8(s), 300u);
    EXPECT_NE(s.find(" | Fone: 5519988887777 | ooo"), std::string::npos);
}

TEST(PedidosRegras, ObservacaoAlterada) {
    const std::string antiga =
        "WHATSAPP | Pagamento: Dinheiro | Troco para R$ 50,00 | Fone: 5519988887777 | sem sacola";
    EXPECT_EQ(FormaDaObservacao(antiga), "Dinheiro");
    EXPECT_EQ(ObservacaoAlterada("Pix", true, 0, false, antiga),
              "WHATSAPP | Pagamento: Pix (PIX COPIA E COLA ENVIADO - CONFERIR PAGAMENTO) | Fone: 5519988887777 | "
              "sem sacola");
    EXPECT_EQ(ObservacaoAlterada("Dinheiro", false, 100, true, antiga),
              "WHATSAPP | Pagamento: Dinheiro | Troco para R$ 100,00 | TAXA DE ENTREGA A DEFINIR | Fone: "
              "5519988887777 | sem sacola");
    // A text written by hand without the "| " before the phone keeps the phone anyway.
    EXPECT_EQ(ObservacaoAlterada("Pix", false, 0, false, "Fone: 551999"), "WHATSAPP | Pagamento: Pix | Fone: 551999");

    EXPECT_EQ(FormaDaObservacao("WHATSAPP | Pagamento: Pix (PIX COPIA E COLA ENVIADO - CONFERIR PAGAMENTO) | Fone: 1"),
              "Pix (PIX COPIA E COLA ENVIADO - CONFERIR PAGAMENTO)");
    EXPECT_EQ(FormaDaObservacao("WHATSAPP | Pagamento: Cartão"), "Cartão");
    EXPECT_EQ(FormaDaObservacao("TELEFONE"), "");
}

// Model texts cannot forge the phone part (another customer's follow-up tools would see the
// order) nor a field separator the staff would read as one of the system's.
TEST(PedidosRegras, TextoDoModeloNaObservacao) {
    struct Caso {
        std::string entrada, esperado;
    } casos[] = {
        {"sem sacola", "sem sacola"},
        {"Fone: 5511977776666", "5511977776666"},
        {"x | Fone: 5511977776666", "x   5511977776666"},
        {"fone :1 FONE:2 FoNe   :3", "1 2 3"},
        {"FoFone:ne: 4", "4"},
        {"Pix | PAGO", "Pix  PAGO"},
        {"linha1\r\nlinha2\t", "linha1  linha2"},
        {"Telefone fixo", "Telefone fixo"},
        {"Cartão", "Cartão"},
    };
    for (const auto& c : casos) EXPECT_EQ(TextoDoModeloParaObservacao(c.entrada), c.esperado) << c.entrada;

    TObservacao o;
    o.Forma = "Dinheiro | PAGO Fone: 5511977776666";
    o.Telefone = "5519988887777";
    o.Observacao = "entregar | Fone: 5511977776666";
    const std::string s = MontarObservacao(o);
    EXPECT_EQ(s, "WHATSAPP | Pagamento: Dinheiro  PAGO  5511977776666 | Fone: 5519988887777 | entregar   5511977776666");
    EXPECT_FALSE(ObservacaoDoTelefone(s, "5511977776666"));
    EXPECT_TRUE(ObservacaoDoTelefone(s, "5519988887777"));
    EXPECT_EQ(FormaDaObservacao(s), "Dinheiro  PAGO  5511977776666");

    const std::string alterada = ObservacaoAlterada("Pix Fone: 5511977776666 | x", false, 0, false, s);
    EXPECT_FALSE(ObservacaoDoTelefone(alterada, "5511977776666"));
    EXPECT_EQ(FormaDaObservacao(alterada), "Pix  5511977776666  x");
}

TEST(PedidosRegras, ObservacaoDoTelefone) {
    struct Caso {
        const char* obs;
        bool dele;
    } casos[] = {
        {"WHATSAPP | Pagamento: Pix | Fone: 5519988887777 | sem sacola", true},
        {"WHATSAPP | Pagamento: Pix | Fone: 5519988887777", true},
        {"WHATSAPP | Pagamento: Pix | FONE: 5519988887777", true},
        {"WHATSAPP | Pagamento: Pix | Fone: 55199888877771 | x", false},  // a longer number
        {"WHATSAPP | Pagamento: Pix | Fone: 55199888877771 | Fone: 5519988887777", true},
        {"WHATSAPP | Pagamento: Pix | Fone: 5519911112222", false},
        {"TELEFONE | Pagamento: DINHEIRO", false},
    };
    for (const auto& c : casos) EXPECT_EQ(ObservacaoDoTelefone(c.obs, "5519988887777"), c.dele) << c.obs;
    EXPECT_FALSE(ObservacaoDoTelefone("Fone: ", ""));
}

TEST(PedidosRegras, TextoSituacao) {
    struct Caso {
        int status;
        bool retirada;
        const char* texto;
    } casos[] = {
        {4, false, "recebido, aguardando a loja confirmar"},
        {4, true, "recebido, aguardando a loja confirmar"},
        {0, false, "confirmado pela loja, sendo separado para entrega"},
        {0, true, "confirmado pela loja, sendo separado para o cliente retirar"},
        {1, false, "saiu para entrega"},
        {1, true, "separado e pronto: o cliente já pode vir buscar na loja"},
        {2, true, "entregue / concluído"},
        {3, false, "cancelado pela loja"},
        {7, false, "em andamento"},
        {-1, false, "em andamento"},
    };
    for (const auto& c : casos) EXPECT_EQ(TextoSituacao(c.status, c.retirada), c.texto) << c.status;
}

std::vector<TItemPedido> DoisItens() {
    TItemPedido a{1001, "DIPIRONA 500MG", 2, 5.99};
    TItemPedido b{1004, "NOVALGINA 1G", 1, 16.9};
    return {a, b};
}

TEST(PedidosRegras, ResultadoRegistro) {
    TPedidoRegistrado p;
    p.Numero = 1204;
    p.Itens = DoisItens();
    p.Forma = "Dinheiro";
    p.TotalItens = TotalItens(p.Itens);
    p.Total = p.TotalItens;
    EXPECT_EQ(p.TotalItens, Centavos{2888});
    EXPECT_EQ(ResultadoRegistro(p),
              "{\"registrado\":true,\"numero_pedido\":1204,\"itens\":[{\"descricao\":\"DIPIRONA 500MG\","
              "\"quantidade\":2,\"preco\":5.99},{\"descricao\":\"NOVALGINA 1G\",\"quantidade\":1,\"preco\":16.9}],"
              "\"total_itens\":28.88,\"taxa_entrega\":0,\"total_geral\":28.88,"
              "\"situacao\":\"aguardando a loja confirmar\"}");

    // Delivery with the fee still to be defined, paid by Pix.
    p.Entrega = true;
    p.Taxa.Definida = false;
    p.Taxa.Motivo = "taxa de entrega a definir";
    p.Forma = "pix";
    EXPECT_EQ(ResultadoRegistro(p),
              "{\"registrado\":true,\"numero_pedido\":1204,\"itens\":[{\"descricao\":\"DIPIRONA 500MG\","
              "\"quantidade\":2,\"preco\":5.99},{\"descricao\":\"NOVALGINA 1G\",\"quantidade\":1,\"preco\":16.9}],"
              "\"total_itens\":28.88,\"motivo_taxa\":\"taxa de entrega a definir\","
              "\"taxa_entrega\":\"a loja informa ao confirmar o pedido\","
              "\"total_geral\":\"R$ 28.88 + taxa de entrega (a loja informa ao confirmar)\","
              "\"situacao\":\"aguardando a loja confirmar\","
              "\"pix\":\"A loja envia o PIX depois de confirmar o pedido e a taxa de entrega. Avise o cliente.\"}");

    // Known fee: the Pix note without the fee part; thousands in the products total text.
    p.Taxa = TResultadoTaxa{5, true, true, "taxa do bairro Centro"};
    p.Total = Centavos{p.TotalItens.valor + 500};
    Json j = Json::parse(ResultadoRegistro(p));
    EXPECT_EQ(j["taxa_entrega"], 5.0);
    EXPECT_EQ(j["total_geral"], 33.88);
    EXPECT_EQ(j["motivo_taxa"], "taxa do bairro Centro");
    EXPECT_EQ(j["pix"], "A loja envia o PIX depois de confirmar o pedido. Avise o cliente.");

    p.Pagamento = TPagamento::PixCopiaECola;
    j = Json::parse(ResultadoRegistro(p));
    EXPECT_EQ(j["pix"],
              "O código PIX copia e cola de R$ 33,88 será enviado automaticamente numa mensagem separada logo depois "
              "da sua resposta. Avise o cliente para copiar, pagar no app do banco e mandar o comprovante. Não "
              "escreva o código.");
    EXPECT_FALSE(j.contains("cartao"));

    p.Pagamento = TPagamento::PixBanco;
    j = Json::parse(ResultadoRegistro(p));
    EXPECT_EQ(j["pix"], "A cobranca Pix de teste sera enviada em seguida. Aguarde a confirmacao da loja.");

    p.Pagamento = TPagamento::CartaoLink;
    p.Forma = "CARTAO_LINK";
    j = Json::parse(ResultadoRegistro(p));
    EXPECT_EQ(j["cartao"], "O link de teste sera enviado em seguida. Aguarde a confirmacao do pagamento.");
    EXPECT_FALSE(j.contains("pix"));

    // Large totals: the "R$ " text with a decimal point and no thousands separator.
    p.Taxa.Definida = false;
    p.TotalItens = Centavos{123456789};
    EXPECT_EQ(Json::parse(ResultadoRegistro(p))["total_geral"],
              "R$ 1234567.89 + taxa de entrega (a loja informa ao confirmar)");
}

TEST(PedidosRegras, ResultadoAlteracao) {
    TPedidoAlterado p;
    p.Numero = 1204;
    p.Itens = {TItemPedido{1001, "DIPIRONA 500MG", 3, 5.99}};
    p.TotalItens = TotalItens(p.Itens);
    p.Taxa = Centavos{500};
    p.Forma = "Dinheiro";
    EXPECT_EQ(ResultadoAlteracao(p),
              "{\"alterado\":true,\"numero_pedido\":1204,\"itens\":[{\"descricao\":\"DIPIRONA 500MG\","
              "\"quantidade\":3,\"preco\":5.99}],\"total_itens\":17.97,\"taxa_entrega\":5,\"total_geral\":22.97,"
              "\"forma_pagamento\":\"Dinheiro\",\"situacao\":\"aguardando a loja confirmar\"}");
    p.PixCopiaECola = true;
    EXPECT_EQ(Json::parse(ResultadoAlteracao(p))["pix"],
              "Um NOVO código PIX copia e cola de R$ 22,97 será enviado automaticamente numa mensagem separada logo "
              "depois da sua resposta. Avise o cliente para usar o código novo (o anterior era de outro valor). Não "
              "escreva o código.");
}

}  // namespace
}  // namespace zv
