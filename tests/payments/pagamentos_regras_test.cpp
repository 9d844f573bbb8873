#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>

#include "common/banco.h"
#include "common/texto.h"
#include "payments/cartao_regras.h"
#include "payments/pagamentos_comum.h"
#include "tests/payments/erro_de.h"
#include "payments/pix_efi_regras.h"
#include "plataforma/so.h"

namespace zv {
namespace {
using teste::ErroDe;

Json J(const std::string& texto) {
    Json j;
    EXPECT_TRUE(TentarLerJson(texto, j)) << texto;
    return j;
}

Centavos R(int64_t centavos) { return Centavos{centavos}; }

// ---------------------------------------------------------------- shared helpers

TEST(PagamentosComum, ValorDecimal) {
    struct Caso {
        const char* texto;
        bool ok;
        int64_t v;
    } casos[] = {
        {"57.90", true, 579000}, {"57.9", true, 579000},  {"57", true, 570000},     {"0.01", true, 100},
        {"1234.5678", true, 12345678}, {"57.900000", true, 579000}, {".5", true, 5000}, {"5.", true, 50000},
        {"57,90", false, 0},   {"1.234,50", false, 0}, {"57.90001", false, 0}, {"5.79e1", false, 0},
        {"-57.90", false, 0},  {"+57.90", false, 0},  {" 57.90", false, 0},    {"57.90 ", false, 0},
        {"", false, 0},        {".", false, 0},       {"R$ 57,90", false, 0},  {"99999999999999999999", false, 0},
        // The whole part is limited before it is multiplied: 13 digits at most.
        {"9999999999999.9999", true, 99999999999999999}, {"0000000000000000057.90", true, 579000},
        {"10000000000000", false, 0}, {"999999999999999", false, 0}, {"922337203685477.5807", false, 0},
    };
    for (const auto& c : casos) {
        int64_t v = 0;
        EXPECT_EQ(LerValorDecimal(c.texto, v), c.ok) << c.texto;
        if (c.ok) {
            EXPECT_EQ(v, c.v) << c.texto;
        }
    }
    EXPECT_TRUE(ValorDecimalIgual("57.9", R(5790)));
    EXPECT_FALSE(ValorDecimalIgual("57.91", R(5790)));
    EXPECT_FALSE(ValorDecimalIgual("57,90", R(5790)));
    EXPECT_FALSE(ValorDecimalIgual("57.9001", R(5790)));
    // Out of range on either side is a refusal, never a match.
    EXPECT_FALSE(ValorDecimalIgual("999999999999999", R(99999999999999900)));
    EXPECT_FALSE(ValorDecimalIgual("0", R(INT64_MIN)));
    EXPECT_FALSE(ValorDecimalIgual("92233720368547758.07", R(INT64_MAX)));

    EXPECT_EQ(FormatarValorPonto(R(5790)), "57.90");
    EXPECT_EQ(FormatarValorPonto(R(5)), "0.05");
    EXPECT_EQ(FormatarValorPonto(R(123456789)), "1234567.89");
    EXPECT_EQ(FormatarValorPonto(R(-5)), "-0.05");
}

TEST(PagamentosComum, Datas) {
    const TDateTime t = CodificarDataHora(2025, 2, 1, 18, 45, 0, 7);
    EXPECT_EQ(FormatarDataIso(t), "2025-02-01");
    EXPECT_EQ(FormatarDataHoraIso(t, -180), "2025-02-01T18:45:00.007-03:00");
    EXPECT_EQ(FormatarDataHoraIso(t, 0), "2025-02-01T18:45:00.007Z");
    EXPECT_EQ(FormatarDataHoraIso(t, 330), "2025-02-01T18:45:00.007+05:30");
    EXPECT_EQ(FormatarDataHoraIso(t, -570), "2025-02-01T18:45:00.007-09:30");

    // The offset is the one in force at that date: daylight saving moves it.
    const char* antes = std::getenv("TZ");
    const std::string tzAntes = antes ? antes : "";
    so::DefinirAmbiente("TZ", "<-03>3");
    tzset();
    EXPECT_EQ(DeslocamentoLocalMinutos(t), -180);
    so::DefinirAmbiente("TZ", "UTC0");
    tzset();
    EXPECT_EQ(DeslocamentoLocalMinutos(t), 0);
    so::DefinirAmbiente("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    EXPECT_EQ(DeslocamentoLocalMinutos(t), 60);
    EXPECT_EQ(DeslocamentoLocalMinutos(CodificarDataHora(2025, 7, 1, 12, 0, 0)), 120);
    if (antes) so::DefinirAmbiente("TZ", tzAntes.c_str());
    else so::RemoverAmbiente("TZ");
    tzset();
}

TEST(PagamentosComum, Codificacoes) {
    EXPECT_EQ(Base64(""), "");
    EXPECT_EQ(Base64("f"), "Zg==");
    EXPECT_EQ(Base64("fo"), "Zm8=");
    EXPECT_EQ(Base64("foo"), "Zm9v");
    EXPECT_EQ(Base64(std::string(100, 'a')).find('\n'), std::string::npos);
    EXPECT_EQ(Base64("Client_Id_é:\xff"), "Q2xpZW50X0lkX8OpOv8=");
    EXPECT_EQ(AutorizacaoBasica("  id\r\n", "\tsegredo "), "Basic " + Base64("id:segredo"));

    EXPECT_EQ(CodificarUrl("CHEC_AB-12.x~"), "CHEC_AB-12.x~");
    EXPECT_EQ(CodificarUrl("a b/c?d&e=é"), "a%20b%2Fc%3Fd%26e%3D%C3%A9");
    EXPECT_EQ(BaseSemBarra(" https://x.y/api// "), "https://x.y/api");
    EXPECT_TRUE(ComecaComHttps("HTTPS://x"));
    EXPECT_FALSE(ComecaComHttps("http://x"));
    EXPECT_FALSE(ComecaComHttps("https:/x"));
}

TEST(PagamentosComum, LeituraTipada) {
    const Json j = J(R"({"a":{"b":{"c":"x","n":5,"f":5.5,"s":"5","nulo":null,"o":{},"l":[]}},"t":"texto","num":57.9})");
    EXPECT_EQ(TextoJson(j, "a.b.c"), "x");
    EXPECT_EQ(TextoJson(j, "a.b.n"), "5");
    EXPECT_EQ(TextoJson(j, "num"), "57.9");
    EXPECT_EQ(TextoJson(j, "a.b.nulo"), "");
    EXPECT_EQ(TextoJson(j, "a.x.c"), "");
    EXPECT_EQ(TextoJson(j, "t.c"), "");  // a step that is not an object reads as absent
    EXPECT_EQ(InteiroJson(j, "a.b.n", -1), 5);
    EXPECT_EQ(InteiroJson(j, "a.b.nada", -1), -1);
    EXPECT_EQ(InteiroJson(j, "a.b.nulo", -1), -1);
    EXPECT_EQ(ObjetoJson(j, "a.x"), nullptr);
    EXPECT_NE(ObjetoJson(j, "a.b.o"), nullptr);
    EXPECT_NE(ListaJson(j, "a.b.l"), nullptr);
    for (auto f : std::vector<std::function<void()>>{
             [&] { TextoJson(j, "a.b.o"); }, [&] { TextoJson(j, "a.b.l"); },
             [&] { InteiroJson(j, "a.b.f", 0); }, [&] { InteiroJson(j, "a.b.s", 0); },
             [&] { ObjetoJson(j, "a.b.l"); }, [&] { ListaJson(j, "a.b.o"); }}) {
        EXPECT_EQ(ErroDe(f).second, "ErroRespostaPagamento");
    }
    EXPECT_EQ(NomeDoErro(ErroBanco("x")), "ErroBanco");
    EXPECT_EQ(NomeDoErro(ErroHttpPagamento("x", 500)), "ErroHttpPagamento");
    EXPECT_EQ(NomeDoErro(std::runtime_error("x")), "std::runtime_error");
}

// ---------------------------------------------------------------- Efí Pix

TConfigPixEfi ConfigPixBoa() {
    TConfigPixEfi c;
    c.Pix.Banco = 1;
    c.Pix.UsaApi = true;
    c.Pix.Chave = "chave@loja.com";
    c.TemEmpresa = true;
    c.Ambiente = 1;
    c.Certificado = "/certs/loja.p12";
    c.Senha = " senha com brancos ";
    c.ClientId = " Client_Id ";
    c.ClientSecret = "Client_Secret\r\n";
    return c;
}

TEST(PixEfiRegras, ConferenciasNaOrdem) {
    struct Caso {
        const char* nome;
        std::function<void(TConfigPixEfi&)> mudar;
        const char* erro;
    } casos[] = {
        {"tudo certo", [](TConfigPixEfi&) {}, ""},
        {"outro banco", [](TConfigPixEfi& c) { c.Pix.Banco = 0; }, kPixEfiSemApi},
        {"sem a API", [](TConfigPixEfi& c) { c.Pix.UsaApi = false; }, kPixEfiSemApi},
        {"sem chave, e nada mais", [](TConfigPixEfi& c) { c = TConfigPixEfi{}; c.Pix.Banco = 1; c.Pix.UsaApi = true; },
         kPixEfiSemApi},
        {"sem empresa", [](TConfigPixEfi& c) { c.TemEmpresa = false; }, kPixEfiSemHomologacao},
        {"produção", [](TConfigPixEfi& c) { c.Ambiente = 2; c.ClientId.clear(); }, kPixEfiSemHomologacao},
        {"ambiente vazio", [](TConfigPixEfi& c) { c.Ambiente = 0; }, kPixEfiSemHomologacao},
        {"sem client id", [](TConfigPixEfi& c) { c.ClientId.clear(); c.Certificado = "x.pem"; }, kPixEfiSemCredenciais},
        {"sem secret", [](TConfigPixEfi& c) { c.ClientSecret.clear(); }, kPixEfiSemCredenciais},
        {"certificado PEM", [](TConfigPixEfi& c) { c.Certificado = "/certs/loja.pem"; }, kPixEfiSemCertificado},
        {"sem certificado", [](TConfigPixEfi& c) { c.Certificado.clear(); }, kPixEfiSemCertificado},
        {"ponto só na pasta", [](TConfigPixEfi& c) { c.Certificado = "/certs.p12/loja"; }, kPixEfiSemCertificado},
        {"PFX em maiúsculas", [](TConfigPixEfi& c) { c.Certificado = "C:\\Certs\\LOJA.PFX"; }, ""},
        {"homologação substitui", [](TConfigPixEfi& c) { c.Certificado = "x.pem"; c.CertificadoHomologacao = "h.p12"; }, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TConfigPixEfi cfg = ConfigPixBoa();
        c.mudar(cfg);
        const auto [texto, classe] = ErroDe([&] { ConferirConfigPixEfi(cfg); });
        EXPECT_EQ(texto, c.erro);
        if (*c.erro) {
            EXPECT_EQ(classe, "ErroConfigPagamento");
        }
    }

    TAcessoPixEfi a = ConferirConfigPixEfi(ConfigPixBoa());
    EXPECT_EQ(a.Chave, "chave@loja.com");
    EXPECT_EQ(a.Certificado, "/certs/loja.p12");
    EXPECT_EQ(a.Senha, " senha com brancos ");  // used as stored
    EXPECT_EQ(a.ClientId, "Client_Id");
    EXPECT_EQ(a.ClientSecret, "Client_Secret");

    // The homologation certificate has no password, whatever the company's says.
    TConfigPixEfi h = ConfigPixBoa();
    h.CertificadoHomologacao = "  /certs/homolog.P12 ";
    a = ConferirConfigPixEfi(h);
    EXPECT_EQ(a.Certificado, "/certs/homolog.P12");
    EXPECT_EQ(a.Senha, "");
}

TEST(PixEfiRegras, CorpoDaCobranca) {
    EXPECT_EQ(CorpoCobrancaPix("chave@loja.com", R(5790), 600),
              R"({"calendario":{"expiracao":600},"valor":{"original":"57.90"},"chave":"chave@loja.com"})");
    EXPECT_EQ(CorpoCobrancaPix("çh", R(100000), 1),
              R"({"calendario":{"expiracao":1},"valor":{"original":"1000.00"},"chave":"\u00e7h"})");
}

TEST(PixEfiRegras, LeituraDaResposta) {
    const std::string naoAchou = R"({"nome":"cobranca_nao_encontrada","mensagem":"NENHUMA COBRANçA encontrada para o TXID informado"})";
    struct Caso {
        int status;
        std::string corpo;
        bool permitido;
        const char* resultado;  // "objeto", "nenhuma" or the error text
        const char* classe;
    } casos[] = {
        {200, R"({"status":"ATIVA"})", false, "objeto", ""},
        {201, R"({"status":"ATIVA"})", true, "objeto", ""},
        {404, "", true, "nenhuma", ""},
        {404, "", false, "Efí homologacao: HTTP 404.", "ErroHttpPagamento"},
        {400, naoAchou, true, "nenhuma", ""},
        {400, naoAchou, false, "Efí homologacao: HTTP 400.", "ErroHttpPagamento"},
        // Only the letters A-Z are compared without regard to case.
        {400, R"({"mensagem":"Nenhuma COBRANÇA encontrada para o txid informado"})", true, "Efí homologacao: HTTP 400.",
         "ErroHttpPagamento"},
        {400, R"({"mensagem":"Nenhuma cobranca encontrada para o txid informado"})", true, "Efí homologacao: HTTP 400.",
         "ErroHttpPagamento"},
        {400, R"({"mensagem":"Campo chave inválido"})", true, "Efí homologacao: HTTP 400.", "ErroHttpPagamento"},
        {400, "lixo", true, "Efí homologacao: HTTP 400.", "ErroHttpPagamento"},
        {401, "", false, "Efí homologacao: HTTP 401.", "ErroHttpPagamento"},
        {302, "", true, "Efí homologacao: HTTP 302.", "ErroHttpPagamento"},
        {500, naoAchou, true, "Efí homologacao: HTTP 500.", "ErroHttpPagamento"},
        {200, "[1,2]", false, kPixEfiRespostaInvalida, "ErroRespostaPagamento"},
        {200, "<html>", false, kPixEfiRespostaInvalida, "ErroRespostaPagamento"},
        {200, "", false, kPixEfiRespostaInvalida, "ErroRespostaPagamento"},
        {0, "Connection refused", true, "Connection refused", "ErroTransportePagamento"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.corpo);
        std::optional<Json> r;
        const auto [texto, classe] = ErroDe([&] { r = LerRespostaPixEfi(c.status, c.corpo, c.permitido); });
        const std::string esperado = c.resultado;
        if (esperado == "objeto") {
            ASSERT_TRUE(r);
            EXPECT_EQ(JsonTexto(*r, "status"), "ATIVA");
        } else if (esperado == "nenhuma") {
            EXPECT_EQ(texto, "");
            EXPECT_FALSE(r);
        } else {
            EXPECT_EQ(texto, esperado);
            EXPECT_EQ(classe, c.classe);
        }
    }
}

TEST(PixEfiRegras, Recebido) {
    const std::string tx = "7978C0C97EA847E78E8849634473C1F1";
    auto cobranca = [&](const std::string& status, const std::string& pix) {
        return J(R"({"status":")" + status + R"(","txid":")" + tx + R"(","pix":)" + pix + "}");
    };
    auto um = [&](const std::string& valor, const std::string& extra = {}) {
        return R"([{"endToEndId":"E123","txid":")" + tx + R"(","valor":)" + valor + extra + "}]";
    };
    struct Caso {
        const char* nome;
        Json cobranca;
        bool recebido;
    } casos[] = {
        {"pago", cobranca("CONCLUIDA", um("\"57.90\"")), true},
        {"57.9 é 57.90", cobranca("CONCLUIDA", um("\"57.9\"")), true},
        {"número também", cobranca("CONCLUIDA", um("57.9")), true},
        {"vírgula", cobranca("CONCLUIDA", um("\"57,90\"")), false},
        {"outro valor", cobranca("CONCLUIDA", um("\"57.91\"")), false},
        {"centésimo de centavo", cobranca("CONCLUIDA", um("\"57.9001\"")), false},
        {"ativa", cobranca("ATIVA", um("\"57.90\"")), false},
        {"caixa do status", cobranca("concluida", um("\"57.90\"")), false},
        {"dois pagamentos", cobranca("CONCLUIDA", R"([{"endToEndId":"E1","txid":")" + tx + R"(","valor":"57.90"},{"endToEndId":"E2","txid":")" + tx + R"(","valor":"57.90"}])"), false},
        {"nenhum pagamento", cobranca("CONCLUIDA", "[]"), false},
        {"pix não é lista", cobranca("CONCLUIDA", R"({"valor":"57.90"})"), false},
        {"pagamento não é objeto", cobranca("CONCLUIDA", R"(["57.90"])"), false},
        {"sem endToEndId", cobranca("CONCLUIDA", R"([{"txid":")" + tx + R"(","valor":"57.90"}])"), false},
        {"endToEndId nulo", cobranca("CONCLUIDA", R"([{"endToEndId":null,"txid":")" + tx + R"(","valor":"57.90"}])"), false},
        {"txid do pagamento diferente", cobranca("CONCLUIDA", R"([{"endToEndId":"E1","txid":"OUTRO","valor":"57.90"}])"), false},
        {"valor objeto", cobranca("CONCLUIDA", um("{\"original\":\"57.90\"}")), false},
        {"status objeto", J(R"({"status":{},"txid":")" + tx + "\"}"), false},
        {"txid da cobrança diferente", J(R"({"status":"CONCLUIDA","txid":"X","pix":)" + um("\"57.90\"") + "}"), false},
        {"não é objeto", J("[]"), false},
    };
    for (const auto& c : casos) EXPECT_EQ(PixEfiRecebido(c.cobranca, tx, R(5790)), c.recebido) << c.nome;
    EXPECT_FALSE(PixEfiRecebido(cobranca("CONCLUIDA", um("\"57.90\"")), Minusculas(tx), R(5790)));
}

// ---------------------------------------------------------------- card links

const std::string kRef = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

TEST(CartaoRegras, Provedores) {
    EXPECT_EQ(LerProvedorCartao("efi"), ProvedorCartao::Efi);
    EXPECT_EQ(LerProvedorCartao("PagBank"), ProvedorCartao::PagBank);
    EXPECT_EQ(LerProvedorCartao("mercado_pago"), ProvedorCartao::MercadoPago);
    for (const char* p : {"MERCADOPAGO", "MERCADO PAGO", "", " EFI", "GERENCIANET"}) EXPECT_FALSE(LerProvedorCartao(p)) << p;
    EXPECT_STREQ(PalavraProvedor(ProvedorCartao::MercadoPago), "MERCADO_PAGO");
}

TEST(CartaoRegras, CorposDosLinks) {
    const TDateTime expira = CodificarDataHora(2025, 2, 1, 18, 45, 0);
    EXPECT_EQ(CorpoLinkEfi(kRef, R(5790), expira),
              R"({"items":[{"name":"Pedido )" + kRef + R"(","value":5790,"amount":1}],"metadata":{"custom_id":")" +
                  kRef + R"("},"settings":{"payment_method":"credit_card","expire_at":"2025-02-01"}})");
    EXPECT_EQ(CorpoLinkPagBank(kRef, R(5790), expira, -180),
              R"({"items":[{"name":"Pedido )" + kRef + R"(","quantity":1,"unit_amount":5790}],"reference_id":")" + kRef +
                  R"(","expiration_date":"2025-02-01T18:45:00.000-03:00","payment_methods":[{"type":"CREDIT_CARD"}]})");
    EXPECT_EQ(CorpoLinkMercadoPago(kRef, R(5790), expira, 0),
              R"({"items":[{"title":"Pedido )" + kRef + R"(","quantity":1,"currency_id":"BRL","unit_price":57.90}],)"
              R"("external_reference":")" + kRef + R"(","expires":true,"expiration_date_to":"2025-02-01T18:45:00.000Z",)"
              R"("payment_methods":{"excluded_payment_types":[{"id":"ticket"},{"id":"bank_transfer"},)"
              R"({"id":"debit_card"},{"id":"prepaid_card"},{"id":"account_money"}]}})");
    // A reference that looks like the amount marker does not move the amount.
    const std::string estranha = "\"unit_price\":\"#valor#\"";
    const Json mp = J(CorpoLinkMercadoPago(estranha, R(100), expira, 0));
    EXPECT_EQ(mp["external_reference"], estranha);
    EXPECT_EQ(mp["items"][0]["unit_price"], 1.0);
    EXPECT_EQ(J(CorpoLinkEfi("é", R(1), expira))["items"][0]["name"], "Pedido é");
}

TEST(CartaoRegras, CaminhosDeConsulta) {
    struct Caso {
        ProvedorCartao p;
        const char* id;
        const char* ref;
        const char* caminho;  // or the error text
    } casos[] = {
        {ProvedorCartao::Efi, "1001", "", "/v1/charge/1001"},
        {ProvedorCartao::Efi, "0", kRef.c_str(), kCartaoIdEfiInvalido},
        {ProvedorCartao::Efi, "-5", "", kCartaoIdEfiInvalido},
        {ProvedorCartao::Efi, "10a", "", kCartaoIdEfiInvalido},
        {ProvedorCartao::Efi, "", "", kCartaoIdEfiInvalido},
        {ProvedorCartao::Efi, "1/../2", "", kCartaoIdEfiInvalido},
        {ProvedorCartao::PagBank, "CHEC_AB-12", "", "/checkouts/CHEC_AB-12?offset=0&limit=100"},
        {ProvedorCartao::PagBank, "CHEC_a/b", "", "/checkouts/CHEC_a%2Fb?offset=0&limit=100"},
        {ProvedorCartao::PagBank, "chec_AB", "", kCartaoIdPagBankInvalido},
        {ProvedorCartao::PagBank, "", kRef.c_str(), kCartaoIdPagBankInvalido},
        {ProvedorCartao::MercadoPago, "", kRef.c_str(),
         "/v1/payments/search?external_reference=3F2504E0-4F89-11D3-9A0C-0305E82C3301"},
        {ProvedorCartao::MercadoPago, "x", "a&b=c", "/v1/payments/search?external_reference=a%26b%3Dc"},
        {ProvedorCartao::MercadoPago, "123", "  ", kCartaoSemReferencia},
    };
    for (const auto& c : casos) {
        std::string caminho;
        const auto [texto, classe] = ErroDe([&] { caminho = CaminhoConsultaCartao(c.p, c.id, c.ref); });
        EXPECT_EQ(texto.empty() ? caminho : texto, c.caminho) << c.id << " " << c.ref;
    }
}

TEST(CartaoRegras, LeituraDaResposta) {
    EXPECT_EQ(LerRespostaCartao(201, R"({"id":"x"})")["id"], "x");
    struct Caso {
        int status;
        const char* corpo;
        const char* erro;
        const char* classe;
    } casos[] = {
        {400, R"({"id":"x"})", "API de cartao retornou HTTP 400.", "ErroHttpPagamento"},
        {404, "", "API de cartao retornou HTTP 404.", "ErroHttpPagamento"},
        {301, "", "API de cartao retornou HTTP 301.", "ErroHttpPagamento"},
        {200, "[]", kCartaoRespostaInvalida, "ErroRespostaPagamento"},
        {200, "\"texto\"", kCartaoRespostaInvalida, "ErroRespostaPagamento"},
        {200, "{\"a\":", kCartaoRespostaInvalida, "ErroRespostaPagamento"},
        {0, "Operation timed out", "Operation timed out", "ErroTransportePagamento"},
    };
    for (const auto& c : casos) {
        const auto [texto, classe] = ErroDe([&] { LerRespostaCartao(c.status, c.corpo); });
        EXPECT_EQ(texto, c.erro) << c.status << c.corpo;
        EXPECT_EQ(classe, c.classe) << c.status << c.corpo;
    }
}

TEST(CartaoRegras, LinkPagBank) {
    auto checkout = [](const std::string& status, const std::string& id, const std::string& links) {
        return J(R"({"id":")" + id + R"(","reference_id":")" + kRef + R"(","status":")" + status + R"(","links":)" +
                 links + "}");
    };
    const std::string bons =
        R"([{"rel":"SELF","href":"https://api/checkouts/CHEC_1"},7,{"rel":"PAY","href":"HTTPS://pagar/CHEC_1"},{"rel":"PAY","href":"https://outro"}])";
    struct Caso {
        const char* nome;
        Json resposta;
        std::string ref;
        bool ok;
    } casos[] = {
        {"ativo", checkout("ACTIVE", "CHEC_1", bons), kRef, true},
        {"inativo", checkout("INACTIVE", "CHEC_1", bons), kRef, false},
        {"id sem CHEC_", checkout("ACTIVE", "ORDE_1", bons), kRef, false},
        {"outra referência", checkout("ACTIVE", "CHEC_1", bons), "OUTRA", false},
        {"sem referência", checkout("ACTIVE", "CHEC_1", bons), "", false},
        {"primeiro PAY sem https", checkout("ACTIVE", "CHEC_1", R"([{"rel":"PAY","href":"http://pagar"},{"rel":"PAY","href":"https://pagar"}])"), kRef, false},
        {"sem PAY", checkout("ACTIVE", "CHEC_1", R"([{"rel":"SELF","href":"https://x"}])"), kRef, false},
        {"links não é lista", checkout("ACTIVE", "CHEC_1", R"({"rel":"PAY","href":"https://x"})"), kRef, false},
        {"sem links", J(R"({"id":"CHEC_1","reference_id":")" + kRef + R"(","status":"ACTIVE"})"), kRef, false},
    };
    for (const auto& c : casos) {
        std::string id = "lixo", url = "lixo";
        EXPECT_EQ(LerLinkPagBank(&c.resposta, c.ref, id, url), c.ok) << c.nome;
        if (c.ok) {
            EXPECT_EQ(id, "CHEC_1");
            EXPECT_EQ(url, "HTTPS://pagar/CHEC_1");
        } else {
            EXPECT_EQ(id + url, "") << c.nome;
        }
    }
    std::string id, url;
    EXPECT_FALSE(LerLinkPagBank(nullptr, kRef, id, url));
}

TEST(CartaoRegras, LinkCriado) {
    struct Caso {
        const char* nome;
        ProvedorCartao p;
        std::string resposta;
        const char* id;  // nullptr: no link
        const char* url;
    } casos[] = {
        {"Efí", ProvedorCartao::Efi, R"({"code":200,"data":{"charge_id":1001,"payment_url":"https://pay/1001"}})", "1001", "https://pay/1001"},
        {"Efí id 0", ProvedorCartao::Efi, R"({"data":{"charge_id":0,"payment_url":"https://pay/0"}})", nullptr, nullptr},
        {"Efí sem id", ProvedorCartao::Efi, R"({"data":{"payment_url":"https://pay/0"}})", nullptr, nullptr},
        {"Efí sem data", ProvedorCartao::Efi, R"({"code":200})", nullptr, nullptr},
        {"Efí link http", ProvedorCartao::Efi, R"({"data":{"charge_id":5,"payment_url":"http://pay/5"}})", nullptr, nullptr},
        {"Mercado Pago", ProvedorCartao::MercadoPago, R"({"id":"123-ab","init_point":"https://p","sandbox_init_point":"https://sandbox/p"})", "123-ab", "https://sandbox/p"},
        {"Mercado Pago sem sandbox", ProvedorCartao::MercadoPago, R"({"id":"123-ab","init_point":"https://p"})", nullptr, nullptr},
        {"Mercado Pago sem id", ProvedorCartao::MercadoPago, R"({"sandbox_init_point":"https://sandbox/p"})", nullptr, nullptr},
        {"PagBank", ProvedorCartao::PagBank, R"({"id":"CHEC_9","reference_id":")" + kRef + R"(","status":"ACTIVE","links":[{"rel":"PAY","href":"https://pagar"}]})", "CHEC_9", "https://pagar"},
        {"PagBank inativo", ProvedorCartao::PagBank, R"({"id":"CHEC_9","reference_id":")" + kRef + R"(","status":"EXPIRED","links":[{"rel":"PAY","href":"https://pagar"}]})", nullptr, nullptr},
    };
    for (const auto& c : casos) {
        const auto link = LerLinkCriado(c.p, J(c.resposta), kRef);
        ASSERT_EQ(link.has_value(), c.id != nullptr) << c.nome;
        if (link) {
            EXPECT_EQ(link->IdCobranca, c.id);
            EXPECT_EQ(link->Url, c.url);
        }
    }
    // A charge id that is not a whole number is the answer's fault, not a missing link.
    EXPECT_EQ(ErroDe([] { LerLinkCriado(ProvedorCartao::Efi, J(R"({"data":{"charge_id":"1001","payment_url":"https://x"}})"), kRef); }).second,
              "ErroRespostaPagamento");
}

// "ok", "nao" (false) or "erro" (the JSON reader's error).
std::string Confirmado(ProvedorCartao p, const std::string& resposta, const std::string& id,
                       const std::string& ref = kRef, Centavos valor = Centavos{5790}) {
    const Json j = J(resposta);
    try {
        return PagamentoCartaoConfirmado(p, &j, id, ref, valor) ? "ok" : "nao";
    } catch (const ErroRespostaPagamento&) {
        return "erro";
    }
}

TEST(CartaoRegras, ConfirmacaoEfi) {
    auto efi = [](const std::string& dados) { return R"({"code":200,"data":{)" + dados + "}}"; };
    const std::string meta = R"("metadata":{"custom_id":")" + kRef + R"("},)";
    struct Caso {
        const char* nome;
        std::string resposta;
        std::string id;
        const char* esperado;
    } casos[] = {
        {"pago", efi(meta + R"("charge_id":1001,"status":"paid","total":5790)"), "1001", "ok"},
        {"aguardando", efi(meta + R"("charge_id":1001,"status":"waiting","total":5790)"), "1001", "nao"},
        {"estornado", efi(meta + R"("charge_id":1001,"status":"refunded","total":5790)"), "1001", "nao"},
        {"outro total", efi(meta + R"("charge_id":1001,"status":"paid","total":5791)"), "1001", "nao"},
        {"sem total", efi(meta + R"("charge_id":1001,"status":"paid")"), "1001", "nao"},
        {"total com decimais", efi(meta + R"("charge_id":1001,"status":"paid","total":57.90)"), "1001", "erro"},
        {"total em texto", efi(meta + R"("charge_id":1001,"status":"paid","total":"5790")"), "1001", "erro"},
        {"outra cobrança", efi(meta + R"("charge_id":1002,"status":"paid","total":5790)"), "1001", "nao"},
        {"id da linha não é número", efi(meta + R"("charge_id":1001,"status":"paid","total":5790)"), "abc", "nao"},
        {"outra referência", efi(R"("metadata":{"custom_id":"X"},"charge_id":1001,"status":"paid","total":5790)"), "1001", "nao"},
        {"sem metadata", efi(R"("custom_id":")" + kRef + R"(","charge_id":1001,"status":"paid","total":5790)"), "1001", "nao"},
        {"metadata lista", efi(R"("metadata":[],"charge_id":1001,"status":"paid","total":5790)"), "1001", "erro"},
        {"sem data", R"({"code":200})", "1001", "nao"},
        {"data lista", R"({"data":[]})", "1001", "erro"},
    };
    for (const auto& c : casos) EXPECT_EQ(Confirmado(ProvedorCartao::Efi, c.resposta, c.id), c.esperado) << c.nome;
}

TEST(CartaoRegras, ConfirmacaoPagBank) {
    auto cobranca = [](const std::string& status, const std::string& tipo = "CREDIT_CARD", int64_t pago = 5790,
                       int64_t reembolso = 0, const std::string& moeda = "BRL") {
        return R"({"status":")" + status + R"(","payment_method":{"type":")" + tipo + R"("},"amount":{"currency":")" +
               moeda + R"(","summary":{"paid":)" + std::to_string(pago) + R"(,"refunded":)" + std::to_string(reembolso) + "}}}";
    };
    auto pedido = [](const std::string& cobrancas) { return R"({"charges":[)" + cobrancas + "]}"; };
    auto checkout = [](const std::string& pedidos, const std::string& id = "CHEC_1") {
        return R"({"id":")" + id + R"(","reference_id":")" + kRef + R"(","orders":[)" + pedidos + "]}";
    };
    std::string cem;
    for (int i = 0; i < 100; ++i) cem += (i ? "," : "") + pedido(i ? cobranca("DECLINED") : cobranca("PAID"));
    struct Caso {
        const char* nome;
        std::string resposta;
        const char* esperado;
    } casos[] = {
        {"uma paga", checkout(pedido(cobranca("PAID"))), "ok"},
        {"paga e recusada", checkout(pedido(cobranca("PAID")) + "," + pedido(cobranca("DECLINED"))), "ok"},
        {"duas pagas em dois pedidos", checkout(pedido(cobranca("PAID")) + "," + pedido(cobranca("PAID"))), "nao"},
        {"duas pagas num pedido", checkout(pedido(cobranca("PAID") + "," + cobranca("PAID"))), "nao"},
        {"reembolsada", checkout(pedido(cobranca("PAID", "CREDIT_CARD", 5790, 100))), "nao"},
        {"sem reembolso informado", checkout(pedido(R"({"status":"PAID","payment_method":{"type":"CREDIT_CARD"},"amount":{"currency":"BRL","summary":{"paid":5790}}})")), "nao"},
        {"Pix pago", checkout(pedido(cobranca("PAID", "PIX"))), "nao"},
        {"Pix pago e cartão pago", checkout(pedido(cobranca("PAID")) + "," + pedido(cobranca("PAID", "PIX"))), "nao"},
        {"outro valor", checkout(pedido(cobranca("PAID", "CREDIT_CARD", 5789))), "nao"},
        {"outra moeda", checkout(pedido(cobranca("PAID", "CREDIT_CARD", 5790, 0, "USD"))), "nao"},
        {"status em minúsculas", checkout(pedido(cobranca("paid"))), "nao"},
        {"nenhuma paga", checkout(pedido(cobranca("WAITING"))), "nao"},
        {"sem pedidos", checkout(""), "nao"},
        {"cem pedidos", checkout(cem), "nao"},
        {"outro checkout", checkout(pedido(cobranca("PAID")), "CHEC_2"), "nao"},
        {"pedido sem charges", checkout(R"({"id":"ORDE_1"},)" + pedido(cobranca("PAID"))), "nao"},
        {"pedido que não é objeto", checkout("1," + pedido(cobranca("PAID"))), "nao"},
        {"cobrança que não é objeto", checkout(pedido("\"PAID\"," + cobranca("PAID"))), "nao"},
        {"pago em texto", checkout(pedido(R"({"status":"PAID","payment_method":{"type":"CREDIT_CARD"},"amount":{"currency":"BRL","summary":{"paid":"5790","refunded":0}}})")), "erro"},
        {"orders objeto", R"({"id":"CHEC_1","reference_id":")" + kRef + R"(","orders":{"charges":[]}})", "erro"},
        {"sem orders", R"({"id":"CHEC_1","reference_id":")" + kRef + R"("})", "nao"},
    };
    for (const auto& c : casos) EXPECT_EQ(Confirmado(ProvedorCartao::PagBank, c.resposta, "CHEC_1"), c.esperado) << c.nome;
    EXPECT_EQ(Confirmado(ProvedorCartao::PagBank, checkout(pedido(cobranca("PAID"))), "CHEC_1", "OUTRA"), "nao");
    // An empty charge id never matches an answer without "id".
    EXPECT_EQ(Confirmado(ProvedorCartao::PagBank, R"({"reference_id":")" + kRef + R"(","orders":[)" + pedido(cobranca("PAID")) + "]}", ""), "nao");
}

TEST(CartaoRegras, ConfirmacaoMercadoPago) {
    auto pagamento = [](const std::string& status, const std::string& valor = "57.9", const std::string& ref = kRef,
                        const std::string& tipo = "credit_card") {
        return R"({"status":")" + status + R"(","external_reference":")" + ref + R"(","currency_id":"BRL","payment_type_id":")" +
               tipo + R"(","transaction_amount":)" + valor + "}";
    };
    auto busca = [](const std::string& resultados, int total) {
        return R"({"results":[)" + resultados + R"(],"paging":{"total":)" + std::to_string(total) + "}}";
    };
    struct Caso {
        const char* nome;
        std::string resposta;
        const char* esperado;
    } casos[] = {
        {"aprovado", busca(pagamento("approved"), 1), "ok"},
        {"57.90 em texto", busca(pagamento("approved", "\"57.90\""), 1), "ok"},
        {"aprovado e recusado", busca(pagamento("approved") + "," + pagamento("rejected"), 2), "ok"},
        {"dois aprovados", busca(pagamento("approved") + "," + pagamento("approved"), 2), "nao"},
        {"total maior que a página", busca(pagamento("approved") + "," + pagamento("rejected"), 3), "nao"},
        {"sem paging", R"({"results":[)" + pagamento("approved") + "]}", "nao"},
        {"reembolsado", busca(pagamento("refunded"), 1), "nao"},
        {"cancelado", busca(pagamento("cancelled"), 1), "nao"},
        {"outra referência", busca(pagamento("approved", "57.9", "OUTRA"), 1), "nao"},
        {"vírgula", busca(pagamento("approved", "\"57,90\""), 1), "nao"},
        {"outro valor", busca(pagamento("approved", "57.91"), 1), "nao"},
        {"débito", busca(pagamento("approved", "57.9", kRef, "debit_card"), 1), "nao"},
        {"nenhum", busca("", 0), "nao"},
        {"resultado não é objeto", busca("1," + pagamento("approved"), 2), "nao"},
        {"results objeto", R"({"results":{},"paging":{"total":0}})", "erro"},
        {"total em texto", R"({"results":[],"paging":{"total":"0"}})", "erro"},
    };
    for (const auto& c : casos) EXPECT_EQ(Confirmado(ProvedorCartao::MercadoPago, c.resposta, ""), c.esperado) << c.nome;
    const std::string ok = busca(pagamento("approved"), 1);
    EXPECT_EQ(Confirmado(ProvedorCartao::MercadoPago, ok, "", "", Centavos{5790}), "nao");
    EXPECT_EQ(Confirmado(ProvedorCartao::MercadoPago, ok, "", kRef, Centavos{0}), "nao");
    EXPECT_FALSE(PagamentoCartaoConfirmado(ProvedorCartao::MercadoPago, nullptr, "", kRef, Centavos{5790}));
}

}  // namespace
}  // namespace zv
