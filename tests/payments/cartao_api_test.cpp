#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>

#include "common/texto.h"
#include "payments/cartao_api.h"
#include "tests/payments/erro_de.h"
#include "tests/support/relatorio_teste.h"
#include "tests/support/fake_pagamentos.h"
#include "plataforma/so.h"

namespace zv {
namespace {

using teste::EfiCobrancasFake;
using teste::ErroDe;
using teste::MercadoPagoFake;
using teste::PagBankFake;

const std::string kId = "Client_Id_cartao_41b2";
const std::string kSegredo = "Client_Secret_cartao_77de";
const std::string kTokenPagBank = "token-pagbank-sandbox-5c3a";
const std::string kTokenMp = "TEST-1234567890-mp-token-e0f1";
const std::string kRef = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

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
    for (const std::string& s : {kId, kSegredo, kTokenPagBank, kTokenMp})
        EXPECT_EQ(texto.find(s), std::string::npos) << texto;
}

// The three providers' fakes and settings pointing at them.
struct Provedores {
    EfiCobrancasFake efi{kId, kSegredo};
    PagBankFake pagBank{kTokenPagBank};
    MercadoPagoFake mp{kTokenMp};
    zvt::RelogioTeste relogio;

    TConfigCartao Config(const std::string& provedor) const {
        TConfigCartao c;
        c.Provedor = provedor;
        c.EfiCobrancasUrl = efi.Base() + "/";
        c.PagBankUrl = pagBank.Base();
        c.MercadoPagoUrl = mp.Base() + "//";
        if (IguaisSemCaixa(provedor, "EFI")) {
            c.Identificador = " " + kId + "\r";  // as a credentials store may give it
            c.Segredo = kSegredo + "\n";
        } else if (IguaisSemCaixa(provedor, "PAGBANK")) {
            c.Segredo = " " + kTokenPagBank + " ";
        } else {
            c.Segredo = kTokenMp;
        }
        return c;
    }
    // One client per provider's server: each server has its own CA.
    std::string Ca(const std::string& provedor) const {
        if (IguaisSemCaixa(provedor, "EFI")) return efi.ArquivoCa();
        if (IguaisSemCaixa(provedor, "PAGBANK")) return pagBank.ArquivoCa();
        return mp.ArquivoCa();
    }
    void Pagar(const std::string& provedor, const std::string& ref) {
        if (IguaisSemCaixa(provedor, "EFI")) efi.Pagar(ref);
        else if (IguaisSemCaixa(provedor, "PAGBANK")) pagBank.Pagar(ref);
        else mp.Pagar(ref);
    }
    size_t Requisicoes() {
        return efi.Servidor().Quantidade() + pagBank.Servidor().Quantidade() + mp.Servidor().Quantidade();
    }
};

TEST(CartaoApi, LinkDoComecoAoPagamentoNosTresProvedores) {
    Provedores p;
    for (const std::string provedor : {"EFI", "pagbank", "MERCADO_PAGO"}) {
        SCOPED_TRACE(provedor);
        ClienteHttp http(OpcoesHttpCartao(p.Ca(provedor)));
        TAtendeCartaoApi api(p.Config(provedor), http, p.relogio);

        const Json criado = api.CriarLink(kRef, Centavos{5790}, SomarDias(p.relogio.Agora(), 1));
        const auto link = api.LerLink(criado, kRef);
        ASSERT_TRUE(link) << criado.dump();
        EXPECT_TRUE(ComecaCom(link->Url, "https://127.0.0.1:"));

        Json estado = api.Consultar(link->IdCobranca, kRef);
        EXPECT_FALSE(api.PagamentoConfirmado(&estado, link->IdCobranca, kRef, Centavos{5790}));

        p.Pagar(provedor, kRef);
        estado = api.Consultar(link->IdCobranca, kRef);
        EXPECT_TRUE(api.PagamentoConfirmado(&estado, link->IdCobranca, kRef, Centavos{5790})) << estado.dump();
        EXPECT_FALSE(api.PagamentoConfirmado(&estado, link->IdCobranca, kRef, Centavos{5791}));

        // A second payment of the same order is no confirmation at all.
        p.Pagar(provedor, kRef);
        estado = api.Consultar(link->IdCobranca, kRef);
        if (provedor != "EFI") {
            EXPECT_FALSE(api.PagamentoConfirmado(&estado, link->IdCobranca, kRef, Centavos{5790}));
        }
    }
    EXPECT_EQ(p.efi.Chamadas("token"), 1);
    for (auto* f : std::vector<teste::ProvedorFake*>{&p.efi, &p.pagBank, &p.mp})
        EXPECT_EQ(f->Problemas(), std::vector<std::string>{});
}

TEST(CartaoApi, PagBankConfirmaSoCartaoSemEstorno) {
    Provedores p;
    ClienteHttp http(OpcoesHttpCartao(p.pagBank.ArquivoCa()));
    TAtendeCartaoApi api(p.Config("PAGBANK"), http, p.relogio);
    const auto link = api.LerLink(api.CriarLink(kRef, Centavos{5790}, SomarDias(p.relogio.Agora(), 1)), kRef);
    ASSERT_TRUE(link);
    p.pagBank.Pagar(kRef, "DECLINED");
    p.pagBank.Pagar(kRef, "PAID", "PIX");
    Json estado = api.Consultar(link->IdCobranca, kRef);
    EXPECT_FALSE(api.PagamentoConfirmado(&estado, link->IdCobranca, kRef, Centavos{5790}));

    const std::string outra = "A1B2C3D4-0000-1111-2222-333344445555";
    const auto link2 = api.LerLink(api.CriarLink(outra, Centavos{5790}, SomarDias(p.relogio.Agora(), 1)), outra);
    ASSERT_TRUE(link2);
    p.pagBank.Pagar(outra, "PAID", "CREDIT_CARD", 5790);  // paid, then refunded
    estado = api.Consultar(link2->IdCobranca, outra);
    EXPECT_FALSE(api.PagamentoConfirmado(&estado, link2->IdCobranca, outra, Centavos{5790}));
    // Another checkout's answer never confirms this one.
    EXPECT_FALSE(api.PagamentoConfirmado(&estado, link->IdCobranca, kRef, Centavos{5790}));
    EXPECT_EQ(p.pagBank.Problemas(), std::vector<std::string>{});
}

TEST(CartaoApi, RecusasAntesDeQualquerRequisicao) {
    Provedores p;
    ClienteHttp http(OpcoesHttpCartao());
    struct Caso {
        const char* nome;
        std::string provedor;
        std::function<void(TConfigCartao&)> mudar;
        const char* erro;
    } casos[] = {
        {"provedor sem sublinhado", "MERCADOPAGO", [](TConfigCartao&) {}, kCartaoProvedorDesconhecido},
        {"provedor vazio", "", [](TConfigCartao&) {}, kCartaoProvedorDesconhecido},
        {"Efí sem identificador", "EFI", [](TConfigCartao& c) { c.Identificador = " \r\n"; }, kCartaoSemCredenciais},
        {"Efí sem segredo", "EFI", [](TConfigCartao& c) { c.Segredo = "  "; }, kCartaoSemCredenciais},
        {"PagBank sem token", "PAGBANK", [](TConfigCartao& c) { c.Segredo.clear(); }, kCartaoSemCredenciais},
        {"Mercado Pago de produção", "MERCADO_PAGO", [](TConfigCartao& c) { c.Segredo = "APP_USR-123-abc"; },
         kCartaoMercadoPagoSemTeste},
        {"prefixo em minúsculas", "MERCADO_PAGO", [](TConfigCartao& c) { c.Segredo = "test-123"; }, kCartaoMercadoPagoSemTeste},
        {"sem prefixo configurado", "MERCADO_PAGO", [](TConfigCartao& c) { c.MercadoPagoPrefixoTeste.clear(); },
         kCartaoMercadoPagoSemTeste},
        {"Mercado Pago sem token", "MERCADO_PAGO", [](TConfigCartao& c) { c.Segredo.clear(); }, kCartaoSemCredenciais},
        {"Efí sem TLS", "EFI", [](TConfigCartao& c) { c.EfiCobrancasUrl = "http://127.0.0.1:9"; }, kCartaoEnderecoInseguro},
        {"PagBank sem TLS", "PAGBANK", [](TConfigCartao& c) { c.PagBankUrl = "http://127.0.0.1:9"; }, kCartaoEnderecoInseguro},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TConfigCartao cfg = p.Config(c.provedor.empty() ? "PAGBANK" : c.provedor);
        cfg.Provedor = c.provedor;
        c.mudar(cfg);
        const auto [texto, classe] = ErroDe([&] { TAtendeCartaoApi api(cfg, http, p.relogio); });
        EXPECT_EQ(texto, c.erro);
        EXPECT_EQ(classe, "ErroConfigPagamento");
    }
    // The wrong reference, amount or expiry, and bad ids, never reach the provider either.
    ClienteHttp httpMp(OpcoesHttpCartao(p.mp.ArquivoCa()));
    TAtendeCartaoApi mp(p.Config("mercado_pago"), httpMp, p.relogio);
    const TDateTime amanha = SomarDias(p.relogio.Agora(), 1);
    EXPECT_EQ(ErroDe([&] { mp.CriarLink(" ", Centavos{5790}, amanha); }).first, kCartaoCobrancaInvalida);
    EXPECT_EQ(ErroDe([&] { mp.CriarLink(kRef, Centavos{0}, amanha); }).first, kCartaoCobrancaInvalida);
    EXPECT_EQ(ErroDe([&] { mp.CriarLink(kRef, Centavos{-1}, amanha); }).first, kCartaoCobrancaInvalida);
    EXPECT_EQ(ErroDe([&] { mp.CriarLink(kRef, Centavos{5790}, p.relogio.Agora()); }).first, kCartaoCobrancaInvalida);
    EXPECT_EQ(ErroDe([&] { mp.CriarLink(kRef, Centavos{5790}, SomarSegundos(p.relogio.Agora(), -60)); }).first,
              kCartaoCobrancaInvalida);
    EXPECT_EQ(ErroDe([&] { mp.Consultar("", " "); }).first, kCartaoSemReferencia);
    ClienteHttp httpPb(OpcoesHttpCartao(p.pagBank.ArquivoCa()));
    TAtendeCartaoApi pb(p.Config("PAGBANK"), httpPb, p.relogio);
    EXPECT_EQ(ErroDe([&] { pb.Consultar("ORDE_1", kRef); }).first, kCartaoIdPagBankInvalido);
    EXPECT_EQ(p.Requisicoes(), 0u);
}

TEST(CartaoApi, TokenDaEfi) {
    Provedores p;
    ClienteHttp http(OpcoesHttpCartao(p.efi.ArquivoCa()));
    struct Caso {
        const char* nome;
        Resp resposta;
        const char* erro;
        const char* classe;
    } casos[] = {
        {"sem access_token", {200, R"({"expires_in":600})"}, kCartaoEfiSemToken, "ErroRespostaPagamento"},
        {"access_token vazio", {200, R"({"access_token":""})"}, kCartaoEfiSemToken, "ErroRespostaPagamento"},
        {"credenciais recusadas", {401, R"({"error":"invalid_client"})"}, "API de cartao retornou HTTP 401.", "ErroHttpPagamento"},
        {"lixo", {200, "not json"}, kCartaoRespostaInvalida, "ErroRespostaPagamento"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        p.efi.Forcar("token", c.resposta.Fake());
        const auto [texto, classe] = ErroDe([&] { TAtendeCartaoApi api(p.Config("EFI"), http, p.relogio); });
        EXPECT_EQ(texto, c.erro);
        EXPECT_EQ(classe, c.classe);
    }
    // Credentials the provider does not know are refused by it, and never show in the error.
    TConfigCartao errada = p.Config("EFI");
    errada.Segredo = "outro-segredo";
    const auto [texto, classe] = ErroDe([&] { TAtendeCartaoApi api(errada, http, p.relogio); });
    EXPECT_EQ(texto, "API de cartao retornou HTTP 401.");
    EXPECT_EQ(texto.find("outro-segredo"), std::string::npos);
    // Only the deliberate mismatch was noted by the fake.
    EXPECT_EQ(p.efi.Problemas().size(), 1u);
}

TEST(CartaoApi, FalhasDoProvedor) {
    Provedores p;
    struct Caso {
        const char* nome;
        std::string provedor, rota;
        Resp resposta;
        const char* erro;
        const char* classe;
    } casos[] = {
        {"Efí 500 ao criar", "EFI", "criar", {500, R"({"error":"x"})"}, "API de cartao retornou HTTP 500.", "ErroHttpPagamento"},
        {"PagBank 400 ao criar", "PAGBANK", "criar", {400, R"({"error_messages":[]})"}, "API de cartao retornou HTTP 400.", "ErroHttpPagamento"},
        {"Mercado Pago lixo ao criar", "MERCADO_PAGO", "criar", {201, "<html/>"}, kCartaoRespostaInvalida, "ErroRespostaPagamento"},
        {"Mercado Pago lista ao consultar", "MERCADO_PAGO", "consultar", {200, "[]"}, kCartaoRespostaInvalida, "ErroRespostaPagamento"},
        {"PagBank 404 ao consultar", "PAGBANK", "consultar", {404, ""}, "API de cartao retornou HTTP 404.", "ErroHttpPagamento"},
        {"Efí 401 ao consultar", "EFI", "consultar", {401, ""}, "API de cartao retornou HTTP 401.", "ErroHttpPagamento"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        ClienteHttp http(OpcoesHttpCartao(p.Ca(c.provedor)));
        TAtendeCartaoApi api(p.Config(c.provedor), http, p.relogio);
        const std::string ref = "REF-" + std::to_string(p.Requisicoes());
        const auto link = api.LerLink(api.CriarLink(ref, Centavos{100}, SomarDias(p.relogio.Agora(), 1)), ref);
        ASSERT_TRUE(link);
        auto* fake = c.provedor == "EFI" ? static_cast<teste::ProvedorFake*>(&p.efi)
                     : c.provedor == "PAGBANK" ? static_cast<teste::ProvedorFake*>(&p.pagBank)
                                               : static_cast<teste::ProvedorFake*>(&p.mp);
        fake->Forcar(c.rota, c.resposta.Fake());
        const auto [texto, classe] = ErroDe([&] {
            if (c.rota == "criar") api.CriarLink(ref, Centavos{100}, SomarDias(p.relogio.Agora(), 1));
            else api.Consultar(link->IdCobranca, ref);
        });
        EXPECT_EQ(texto, c.erro);
        EXPECT_EQ(classe, c.classe);
        SemSegredos(texto);
    }

    // No answer in time, and nobody listening: the HTTP client's own error.
    OpcoesHttp curto = OpcoesHttpCartao(p.mp.ArquivoCa());
    curto.respostaMs = 300;
    ClienteHttp http(curto);
    TAtendeCartaoApi api(p.Config("MERCADO_PAGO"), http, p.relogio);
    p.mp.Atrasar("consultar", 3000);
    EXPECT_EQ(ErroDe([&] { api.Consultar("", kRef); }).second, "ErroTransportePagamento");

    TConfigCartao fechado = p.Config("PAGBANK");
    {
        PagBankFake parado("x");
        fechado.PagBankUrl = parado.Base();
    }
    ClienteHttp httpPb(OpcoesHttpCartao(p.pagBank.ArquivoCa()));
    TAtendeCartaoApi pb(fechado, httpPb, p.relogio);
    const auto [texto, classe] = ErroDe([&] { pb.CriarLink(kRef, Centavos{100}, SomarDias(p.relogio.Agora(), 1)); });
    EXPECT_EQ(classe, "ErroTransportePagamento") << texto;
    SemSegredos(texto);
    for (auto* f : std::vector<teste::ProvedorFake*>{&p.efi, &p.pagBank, &p.mp})
        EXPECT_EQ(f->Problemas(), std::vector<std::string>{});
}

TEST(CartaoApi, ValidadeComOFusoLocal) {
    // The expiry goes with the local offset in force at that time.
    struct Fuso {
        std::string antes;
        bool havia;
        Fuso() {
            const char* v = std::getenv("TZ");
            havia = v != nullptr;
            antes = v ? v : "";
            so::DefinirAmbiente("TZ", "BRT3");  // the one form both C runtimes read
            tzset();
        }
        ~Fuso() {
            if (havia) so::DefinirAmbiente("TZ", antes.c_str());
            else so::RemoverAmbiente("TZ");
            tzset();
        }
    } fuso;
    Provedores p;
    ClienteHttp http(OpcoesHttpCartao(p.pagBank.ArquivoCa()));
    TAtendeCartaoApi api(p.Config("PAGBANK"), http, p.relogio);
    api.CriarLink(kRef, Centavos{5790}, CodificarDataHora(2026, 12, 17, 10, 0, 0));
    Json corpo;
    ASSERT_TRUE(TentarLerJson(p.pagBank.Servidor().Ultima().corpo, corpo));
    EXPECT_EQ(corpo["expiration_date"], "2026-12-17T10:00:00.000-03:00");
    EXPECT_EQ(corpo["items"][0]["unit_amount"], 5790);
}

}  // namespace
}  // namespace zv
