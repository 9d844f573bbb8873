#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "common/texto.h"
#include "payments/pix_efi.h"
#include "tests/support/arquivos_teste.h"
#include "tests/support/fake_pagamentos.h"
#include "tests/payments/pix_efi_apoio.h"

namespace zv {
namespace {

using namespace teste_pix_efi;

// A canned answer of a fake, in case tables.
struct Resp {
    int status = 200;
    std::string corpo;
    teste::ParesTexto cabecalhos = {};
    teste::RespostaFake Fake() const {
        teste::RespostaFake r;
        r.status = status;
        r.corpo = corpo;
        r.cabecalhos = cabecalhos;
        return r;
    }
};

void SemSegredos(const std::string& texto) {
    for (const std::string& s : {kId, kSegredo, kSenha}) EXPECT_EQ(texto.find(s), std::string::npos) << texto;
    EXPECT_EQ(texto.find("pix-"), std::string::npos) << "no token in an error: " << texto;
}

TEST(PixEfi, CobrancaDoComecoAoPagamento) {
    Ambiente a;
    TAtendePixEfi pix(a.Config(), a.Endereco());
    EXPECT_EQ(a.fake.Chamadas("token"), 1);

    EXPECT_FALSE(pix.Consultar(kTx));  // 404: not created yet
    a.fake.DefinirNaoEncontrada(EfiPixFake::NaoEncontrada::Http400);
    EXPECT_FALSE(pix.Consultar(kTx));  // the 400 form says the same

    pix.Criar(kTx, Centavos{5790}, 600);
    const auto criada = a.fake.Cobranca(kTx);
    ASSERT_TRUE(criada);
    EXPECT_EQ((*criada)["calendario"]["expiracao"], 600);
    EXPECT_EQ((*criada)["valor"]["original"], "57.90");

    auto lida = pix.Consultar(kTx);
    ASSERT_TRUE(lida);
    EXPECT_EQ(JsonTexto(*lida, "status"), "ATIVA");
    EXPECT_FALSE(TAtendePixEfi::Recebido(*lida, kTx, Centavos{5790}));
    EXPECT_FALSE(JsonTexto(*lida, "pixCopiaECola").empty());

    a.fake.Pagar(kTx);
    lida = pix.Consultar(kTx);
    ASSERT_TRUE(lida);
    EXPECT_TRUE(TAtendePixEfi::Recebido(*lida, kTx, Centavos{5790}));
    EXPECT_FALSE(TAtendePixEfi::Recebido(*lida, kTx, Centavos{5791}));

    // One token for the instance: none is asked again per request.
    EXPECT_EQ(a.fake.Chamadas("token"), 1);
    EXPECT_EQ(a.fake.Problemas(), std::vector<std::string>{});
    // Every request went with the headers the API wants, the GET too.
    for (const auto& q : a.fake.Servidor().Requisicoes()) {
        EXPECT_EQ(q.Cabecalho("Content-Type"), "application/json") << q.metodo << q.caminho;
        if (q.caminho != "/oauth/token") {
            EXPECT_TRUE(ComecaCom(q.Cabecalho("Authorization"), "Bearer pix-"));
        }
    }
}

TEST(PixEfi, ConfiguracaoRecusadaAntesDeQualquerRequisicao) {
    Ambiente a;
    struct Caso {
        const char* nome;
        std::function<void(TConfigPixEfi&, TEnderecoPixEfi&)> mudar;
        const char* erro;
    } casos[] = {
        {"produção", [](TConfigPixEfi& c, TEnderecoPixEfi&) { c.Ambiente = 2; }, kPixEfiSemHomologacao},
        {"sem API", [](TConfigPixEfi& c, TEnderecoPixEfi&) { c.Pix.UsaApi = false; }, kPixEfiSemApi},
        {"sem credenciais", [](TConfigPixEfi& c, TEnderecoPixEfi&) { c.ClientSecret.clear(); }, kPixEfiSemCredenciais},
        {"arquivo inexistente", [](TConfigPixEfi& c, TEnderecoPixEfi&) { c.Certificado += ".nao-existe.p12"; },
         kPixEfiSemCertificado},
        {"pasta com nome de p12", [&](TConfigPixEfi& c, TEnderecoPixEfi&) {
             c.CertificadoHomologacao = a.fake.Servidor().Pasta() + "/pasta.p12";
             std::filesystem::create_directories(c.CertificadoHomologacao);
         }, kPixEfiSemCertificado},
        {"endereço sem TLS", [](TConfigPixEfi&, TEnderecoPixEfi& e) { e.Base = "http://127.0.0.1:9/"; }, kPixEfiEnderecoInseguro},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TConfigPixEfi cfg = a.Config();
        TEnderecoPixEfi end = a.Endereco();
        c.mudar(cfg, end);
        const auto [texto, classe] = ErroDe([&] { TAtendePixEfi pix(cfg, end); });
        EXPECT_EQ(texto, c.erro);
        EXPECT_EQ(classe, "ErroConfigPagamento");
    }
    EXPECT_EQ(a.fake.Servidor().Quantidade(), 0u);
}

TEST(PixEfi, CertificadoDoCliente) {
    Ambiente a;
    EfiPixFake outroBanco{kId, kSegredo, kChave};  // another CA: its certificates mean nothing here
    const std::string estranho = outroBanco.CriarCertificadoCliente(kSenha);
    const std::string semSenha = a.fake.CriarCertificadoCliente("", "homologacao");
    const std::string legado = a.fake.CriarCertificadoCliente(kSenha, "exportado", true);
    const std::string naoP12 = a.fake.Servidor().Pasta() + "/texto.p12";
    zvt::EscreverArquivo(naoP12, "-----BEGIN CERTIFICATE-----\nnao e pkcs12\n");

    struct Caso {
        const char* nome;
        std::string certificado, senha, homologacao;
        bool aceito;
    } casos[] = {
        {"certificado da loja", a.p12, kSenha, "", true},
        {"exportado com RC2", legado, kSenha, "", true},
        {"senha errada", a.p12, "errada", "", false},
        {"sem senha", a.p12, "", "", false},
        {"de outra autoridade", estranho, kSenha, "", false},
        {"não é PKCS#12", naoP12, kSenha, "", false},
        // The homologation certificate has no password, even with the company's password filled.
        {"homologação sem senha", naoP12, kSenha, semSenha, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TConfigPixEfi cfg = a.Config();
        cfg.Certificado = c.certificado;
        cfg.Senha = c.senha;
        cfg.CertificadoHomologacao = c.homologacao;
        const int antes = a.fake.Chamadas("token");
        const auto [texto, classe] = ErroDe([&] { TAtendePixEfi pix(cfg, a.Endereco()); });
        if (c.aceito) {
            EXPECT_EQ(texto, "");
            EXPECT_EQ(a.fake.Chamadas("token"), antes + 1);
        } else {
            EXPECT_EQ(classe, "ErroTransportePagamento") << texto;
            EXPECT_EQ(a.fake.Chamadas("token"), antes) << "refused before any request reached the API";
            SemSegredos(texto);
        }
    }
    // A client with no certificate at all is refused by the server too.
    OpcoesHttp o;
    o.caArquivo = a.fake.ArquivoCa();
    ClienteHttp semCertificado(o);
    EXPECT_EQ(semCertificado.PostJson(a.fake.Base() + "/oauth/token", "{}").status, 0);
    EXPECT_EQ(a.fake.Problemas(), std::vector<std::string>{});
}

TEST(PixEfi, FalhasDoToken) {
    Ambiente a;
    struct Caso {
        const char* nome;
        Resp resposta;
        const char* erro;
        const char* classe;
    } casos[] = {
        {"sem access_token", {200, R"({"token_type":"Bearer"})"}, kPixEfiSemToken, "ErroRespostaPagamento"},
        {"access_token nulo", {200, R"({"access_token":null})"}, kPixEfiSemToken, "ErroRespostaPagamento"},
        {"access_token objeto", {200, R"({"access_token":{}})"}, nullptr, "ErroRespostaPagamento"},
        {"credenciais recusadas", {401, R"({"error":"invalid_client"})"}, "Efí homologacao: HTTP 401.", "ErroHttpPagamento"},
        {"lixo", {200, "<html>erro</html>"}, kPixEfiRespostaInvalida, "ErroRespostaPagamento"},
        {"lista", {200, "[]"}, kPixEfiRespostaInvalida, "ErroRespostaPagamento"},
        {"redirecionamento não seguido", {302, "", {{"Location", "/oauth/token"}}}, "Efí homologacao: HTTP 302.",
         "ErroHttpPagamento"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        a.fake.Forcar("token", c.resposta.Fake());
        const auto [texto, classe] = ErroDe([&] { TAtendePixEfi pix(a.Config(), a.Endereco()); });
        if (c.erro) {
            EXPECT_EQ(texto, c.erro);
        }
        EXPECT_EQ(classe, c.classe);
        SemSegredos(texto);
    }
    a.fake.Atrasar("token", 3000);
    const auto [texto, classe] = ErroDe([&] { TAtendePixEfi pix(a.Config(), a.Endereco(300)); });
    EXPECT_EQ(classe, "ErroTransportePagamento") << texto;
}

TEST(PixEfi, FalhasDasCobrancas) {
    Ambiente a;
    TAtendePixEfi pix(a.Config(), a.Endereco(2000));
    struct Caso {
        const char* nome;
        const char* rota;
        Resp resposta;
        const char* erro;  // nullptr: none (the charge does not exist)
    } casos[] = {
        {"400 de outra razão", "consultar", {400, R"({"mensagem":"txid inválido"})"}, "Efí homologacao: HTTP 400."},
        {"400 sem corpo", "consultar", {400, ""}, "Efí homologacao: HTTP 400."},
        {"404", "consultar", {404, ""}, nullptr},
        {"400 não encontrada", "consultar", {400, R"({"mensagem":"Nenhuma cobrança encontrada para o txid informado"})"}, nullptr},
        {"500", "consultar", {500, "erro interno"}, "Efí homologacao: HTTP 500."},
        {"corpo quebrado", "consultar", {200, R"({"status":"ATIVA")"}, kPixEfiRespostaInvalida},
        {"404 ao criar", "criar", {404, ""}, "Efí homologacao: HTTP 404."},
        {"409 ao criar", "criar", {409, R"({"mensagem":"Nenhuma cobrança encontrada para o txid informado"})"}, "Efí homologacao: HTTP 409."},
        {"criar responde lixo", "criar", {201, "ok"}, kPixEfiRespostaInvalida},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        a.fake.Forcar(c.rota, c.resposta.Fake());
        std::optional<Json> r = Json::object();
        const auto [texto, classe] = ErroDe([&] {
            if (std::string(c.rota) == "criar") pix.Criar(kTx, Centavos{100}, 900);
            else r = pix.Consultar(kTx);
        });
        if (c.erro) {
            EXPECT_EQ(texto, c.erro);
        } else {
            EXPECT_EQ(texto, "");
            EXPECT_FALSE(r);
        }
    }
    a.fake.Normalizar();
    a.fake.Atrasar("consultar", 10000);  // cut short when the fake ends
    EXPECT_EQ(ErroDe([&] { pix.Consultar(kTx); }).second, "ErroTransportePagamento");
    EXPECT_FALSE(a.fake.Cobranca(kTx)) << "no failed create left a charge behind";
}

}  // namespace
}  // namespace zv
