#include "engine/config.h"

#include <gtest/gtest.h>

#include "common/texto.h"
#include "tests/support/contexto_teste.h"

using namespace zv;
using zvt::ContextoTeste;

namespace {

class Config : public ::testing::Test {
protected:
    ContextoTeste t;
    TContexto& ctx = t.ctx;
    TTurno& turno = t.turno;
    Conexao& con() { return t.db.Con(); }
    void Cfg(const std::string& set) { con().Executar("UPDATE ATENDE_CONFIG SET " + set + " WHERE CODIGO = 1"); }
    void Carregar() { CarregarConfig(ctx); }
};

}  // namespace

TEST_F(Config, LojaDoExemploCarregaEServe) {
    t.EscreverIni("[Servidor]\r\nURL=http://127.0.0.1:9/relay\r\n");
    Carregar();
    EXPECT_TRUE(ctx.FConfigOk) << t.rel.UltimoStatus().first;
    EXPECT_EQ(ctx.FConfigEm, t.relogio.agora);
    EXPECT_EQ(ctx.Cfg().FEmpresaCodigo, 1);
    EXPECT_EQ(ctx.Cfg().FCnpj, "34672189000180");
    EXPECT_EQ(ctx.Instancia(), "ERP_34672189000180");
    EXPECT_EQ(ctx.Cfg().FToken, "c41d7e9a5b2f48e0a6d3b9f17c8e2a54");
    EXPECT_EQ(ctx.Cfg().FNomeLoja, "Drogaria São Benedito");
    EXPECT_EQ(ctx.Cfg().FCidade, "Campinas");
    EXPECT_EQ(ctx.Cfg().FUF, "SP");
    EXPECT_EQ(ctx.Cfg().FIdCidade, 3509502);
    EXPECT_EQ(ctx.Cfg().FServidor, "http://127.0.0.1:9/relay/");  // the ini fallback, with its slash
    EXPECT_TRUE(ctx.Cfg().FFazEntrega);
    EXPECT_FALSE(ctx.Cfg().FMostrarQtd);
    EXPECT_EQ(ctx.Cfg().FPausaMin, 120);
    EXPECT_EQ(ctx.Cfg().FChavePix, "34672189000180");  // static Pix key of the store
    EXPECT_FALSE(ctx.Cfg().FUsaPixBanco);
    EXPECT_TRUE(ctx.Cfg().FTemPixBanco);
    ASSERT_TRUE(ctx.Cfg().FRegras);
    EXPECT_FALSE(ctx.Cfg().FSystemPrompt.empty());
    EXPECT_TRUE(ctx.Cfg().FTools.is_array());
    EXPECT_EQ(std::make_tuple(ctx.Cfg().FLembreteMin, ctx.Cfg().FEncerrarMin, ctx.Cfg().FVigiaHoras, ctx.Cfg().FVigiaIni, ctx.Cfg().FVigiaFim),
              std::make_tuple(20, 15, 1, 7, 20));
}

TEST_F(Config, ChecagensFinaisNaOrdem) {
    struct Caso {
        std::string empresaSet, cfgSet, ini, status;
    } casos[] = {
        {"ZOZOZOVODIZ_TOKEN = '   '", "ROBO_ATIVO = 'N'", "",
         "Loja sem token do atendimento: abra a Dozazodire para receber do Quivra"},
        {"", "ROBO_ATIVO = 'N'", "", "Endereço do servidor da Drav não configurado (Zelvora.ini: [Servidor] URL=...)"},
        {"", "ROBO_ATIVO = 'n', SERVIDOR_URL = 'http://127.0.0.1:9/x'", "", "Robô desligado na configuração da loja"},
    };
    for (const auto& c : casos) {
        ContextoTeste t2;
        if (!c.empresaSet.empty()) t2.db.Con().Executar("UPDATE EMPRESA SET " + c.empresaSet);
        t2.db.Con().Executar("UPDATE ATENDE_CONFIG SET " + c.cfgSet);
        CarregarConfig(t2.ctx);
        EXPECT_FALSE(t2.ctx.FConfigOk);
        EXPECT_EQ(t2.rel.UltimoStatus(), std::make_pair(c.status, false));
    }
}

TEST_F(Config, ValoresDoAtendeConfig) {
    Cfg("FAZ_ENTREGA = 'n', MOSTRAR_QTD = 's', PAUSA_ATENDENTE_MIN = 30, BUSCA_PRINCIPIO = 's', "
        "SERVIDOR_URL = '  http://127.0.0.1:9/relay  '");
    Carregar();
    EXPECT_TRUE(ctx.FConfigOk);
    EXPECT_FALSE(ctx.Cfg().FFazEntrega);
    EXPECT_TRUE(ctx.Cfg().FMostrarQtd);
    EXPECT_TRUE(ctx.Cfg().FBuscaPrincipio);
    EXPECT_EQ(ctx.Cfg().FPausaMin, 30);
    EXPECT_EQ(ctx.Cfg().FServidor, "http://127.0.0.1:9/relay/");
    for (int pausa : {0, -5}) {
        Cfg("PAUSA_ATENDENTE_MIN = " + std::to_string(pausa));
        Carregar();
        EXPECT_EQ(ctx.Cfg().FPausaMin, 120) << pausa;
    }
}

TEST_F(Config, IniComLimitesEValoresEstranhos) {
    t.EscreverIni(
        "[Servidor]\r\nURL=http://127.0.0.1:9/\r\n[Atendimento]\r\nLembreteMin=0\r\nEncerrarMin=abc\r\n"
        "[Vigia]\r\nHorasSemMensagem=-5\r\nHoraInicio=30\r\nHoraFim=0\r\n");
    Carregar();
    EXPECT_EQ(ctx.Cfg().FLembreteMin, 1);
    EXPECT_EQ(ctx.Cfg().FEncerrarMin, 15);  // unparsable: the default
    EXPECT_EQ(ctx.Cfg().FVigiaHoras, 0);
    EXPECT_EQ(ctx.Cfg().FVigiaIni, 23);
    EXPECT_EQ(ctx.Cfg().FVigiaFim, 1);
}

TEST_F(Config, SemLinhaDoAtendeConfigServeComOsPadroes) {
    t.EscreverIni("[Servidor]\r\nURL=http://127.0.0.1:9/relay\r\n");
    ctx.Ajustar().FBuscaPrincipio = true;  // keeps its previous value when there is no row
    con().Executar("DELETE FROM ATENDE_CONFIG");
    Carregar();
    EXPECT_TRUE(ctx.FConfigOk);
    EXPECT_TRUE(ctx.Cfg().FFazEntrega);
    EXPECT_FALSE(ctx.Cfg().FMostrarQtd);
    EXPECT_EQ(ctx.Cfg().FPausaMin, 120);
    EXPECT_TRUE(ctx.Cfg().FBuscaPrincipio);
    EXPECT_EQ(ctx.Cfg().FServidor, "http://127.0.0.1:9/relay/");
    // payment methods from FORMA_PAGAMENTO, without exchange and credit ones
    EXPECT_NE(ctx.Cfg().FSystemPrompt.find("DINHEIRO, PIX, CARTÃO DE DÉBITO, CARTÃO DE CRÉDITO"), std::string::npos);
}

TEST_F(Config, FormasDePagamentoFiltradasEmOrdemDeCodigo) {
    t.EscreverIni("[Servidor]\r\nURL=http://127.0.0.1:9/\r\n");
    Cfg("FORMAS_PAGAMENTO = '  '");
    con().Executar("DELETE FROM FORMA_PAGAMENTO");
    const char* descr[] = {"Dinheiro", "Pix", "Troca de mercadoria", "Venda a Prazo", "Cartão"};
    for (int i = 0; i < 5; ++i)
        con().Executar("INSERT INTO FORMA_PAGAMENTO (CODIGO, DESCRICAO, ATIVO) VALUES (:C, :D, 'S')",
                       {{"C", 10 - i}, {"D", descr[i]}});  // codes in reverse: order is by code
    Carregar();
    EXPECT_NE(ctx.Cfg().FSystemPrompt.find("Cartão, Pix, Dinheiro"), std::string::npos) << ctx.Cfg().FSystemPrompt;
    EXPECT_EQ(ctx.Cfg().FSystemPrompt.find("Troca"), std::string::npos);
}

TEST_F(Config, PixDoBancoECartaoConformeFlagsEModoDeTeste) {
    t.EscreverIni("[Servidor]\r\nURL=http://127.0.0.1:9/\r\n");
    ctx.ambiente = [](const std::string& n) {
        if (n == "ZELVORA_PAGBANK_CARTAO_TEST_TOKEN") return std::string("tok-pagbank");
        if (n == "ZELVORA_MP_CARTAO_TEST_TOKEN") return std::string("TEST-123");
        return std::string();
    };
    Cfg("PIX_BANCO = 's', CARTAO_LINK = 's', CARTAO_PROVEDOR = 'PAGBANK'");  // lower case: off
    Carregar();
    EXPECT_FALSE(ctx.Cfg().FUsaPixBanco);
    EXPECT_EQ(ctx.Cfg().FCartaoProvedor, "");
    EXPECT_FALSE(CartaoConfigurado(ctx.Cfg()));

    Cfg("PIX_BANCO = 'S', CARTAO_LINK = 'S'");
    Carregar();
    EXPECT_TRUE(ctx.Cfg().FUsaPixBanco);
    EXPECT_EQ(ctx.Cfg().FChavePix, "");  // bank Pix replaces the static key
    EXPECT_EQ(ctx.Cfg().FCartaoProvedor, "PAGBANK");
    EXPECT_EQ(ctx.Cfg().FCartaoSegredo, "tok-pagbank");
    EXPECT_TRUE(CartaoConfigurado(ctx.Cfg()));

    Cfg("CARTAO_PROVEDOR = 'MERCADO_PAGO'");
    Carregar();
    EXPECT_TRUE(CartaoConfigurado(ctx.Cfg()));
    ctx.Ajustar().FEnderecos.mercadoPagoPrefixoTeste = "APP_USR-";
    EXPECT_FALSE(CartaoConfigurado(ctx.Cfg()));

    ctx.Ajustar().FNaoEnviar = true;  // test mode: neither bank Pix nor card links
    Carregar();
    EXPECT_FALSE(ctx.Cfg().FUsaPixBanco);
    EXPECT_EQ(ctx.Cfg().FCartaoProvedor, "");
    EXPECT_EQ(ctx.Cfg().FChavePix, "34672189000180");
}

TEST_F(Config, CredenciaisDoCofreOuDoAmbiente) {
    t.EscreverIni("[Servidor]\r\nURL=http://127.0.0.1:9/\r\n");
    Cfg("CARTAO_LINK = 'S', CARTAO_PROVEDOR = 'EFI'");
    ctx.ambiente = [](const std::string& n) {
        if (n == "ZELVORA_EFI_CARTAO_TEST_ID") return std::string("id-amb");
        if (n == "ZELVORA_EFI_CARTAO_TEST_SECRET") return std::string("seg-amb");
        return std::string();
    };
    std::string cnpjPedido;
    ctx.lerCredenciaisEfi = [&](const std::string& cnpj, std::string& id, std::string& seg) {
        cnpjPedido = cnpj;
        id = "id-cofre";
        seg = "seg-cofre";
        return true;
    };
    Carregar();
    EXPECT_EQ(cnpjPedido, "34672189000180");
    EXPECT_EQ(ctx.Cfg().FCartaoId, "id-cofre");
    EXPECT_TRUE(CartaoConfigurado(ctx.Cfg()));

    ctx.lerCredenciaisEfi = [](const std::string&, std::string&, std::string&) { return false; };
    Carregar();
    EXPECT_EQ(ctx.Cfg().FCartaoId, "id-amb");
    EXPECT_EQ(ctx.Cfg().FCartaoSegredo, "seg-amb");

    // A store that fails: logged, no credentials, and no fallback to the environment.
    ctx.lerCredenciaisEfi = [](const std::string&, std::string&, std::string&) -> bool {
        throw std::runtime_error("cofre trancado");
    };
    Carregar();
    EXPECT_EQ(ctx.Cfg().FCartaoId, "");
    EXPECT_FALSE(CartaoConfigurado(ctx.Cfg()));
    EXPECT_TRUE(t.rel.TemLog("Nao foi possivel ler as credenciais Efi de cartao deste usuario Windows."));
    EXPECT_TRUE(ctx.FConfigOk);

    Cfg("CARTAO_PROVEDOR = 'PAGBANK'");
    ctx.lerTokenPagBank = [](const std::string&, std::string&) -> bool { throw std::runtime_error("x"); };
    Carregar();
    EXPECT_EQ(ctx.Cfg().FCartaoSegredo, "");
    EXPECT_TRUE(t.rel.TemLog("Nao foi possivel ler o token PagBank deste usuario Windows."));
}

TEST_F(Config, BancoAntigoOuIncompleto) {
    t.EscreverIni("[Servidor]\r\nURL=http://127.0.0.1:9/\r\n");
    // Optional columns missing: loads and serves.
    for (const char* c : {"PIX_BANCO", "CARTAO_LINK", "CARTAO_PROVEDOR", "BUSCA_PRINCIPIO"})
        con().Executar(std::string("ALTER TABLE ATENDE_CONFIG DROP ") + c);
    Carregar();
    EXPECT_TRUE(ctx.FConfigOk) << t.rel.UltimoStatus().first;
    EXPECT_FALSE(ctx.Cfg().FTemPixBanco);
    EXPECT_FALSE(ctx.Cfg().FBuscaPrincipio);

    // A required column missing: raised to the main loop.
    con().Executar("ALTER TABLE ATENDE_CONFIG DROP ROBO_ATIVO");
    EXPECT_THROW(Carregar(), std::exception);
    EXPECT_FALSE(ctx.FConfigOk);

    // No ATENDE_CONFIG table at all: the store's database is out of date; settings stay.
    std::string promptAntes = ctx.Cfg().FSystemPrompt;
    con().Executar("DROP TABLE ATENDE_CONFIG");
    Carregar();
    EXPECT_FALSE(ctx.FConfigOk);
    EXPECT_EQ(t.rel.UltimoStatus(),
              std::make_pair(std::string("Banco da loja desatualizado: abra a Dozazodire atualizada uma vez"), false));
    EXPECT_TRUE(t.rel.TemLog("Config: "));
    EXPECT_EQ(ctx.Cfg().FSystemPrompt, promptAntes);
    EXPECT_EQ(ctx.Cfg().FCnpj, "34672189000180");
}

TEST_F(Config, EmpresaVaziaParaNoToken) {
    t.EscreverIni("[Servidor]\r\nURL=http://127.0.0.1:9/\r\n");
    con().Executar("DELETE FROM EMPRESA");
    Carregar();
    EXPECT_FALSE(ctx.FConfigOk);
    EXPECT_EQ(ctx.Cfg().FEmpresaCodigo, 0);
    EXPECT_EQ(ctx.Cfg().FCnpj, "");
    EXPECT_EQ(t.rel.UltimoStatus().first, "Loja sem token do atendimento: abra a Dozazodire para receber do Quivra");
}

TEST_F(Config, CatalogoSoEReconstruidoQuandoABuscaPorPrincipioMuda) {
    t.EscreverIni("[Servidor]\r\nURL=http://127.0.0.1:9/\r\n");
    Carregar();
    std::string semPrincipio = JsonCompacto(ctx.Cfg().FTools);
    ctx.Ajustar().FTools.push_back("marca");  // proves whether the catalogue was rebuilt
    Carregar();
    EXPECT_EQ(ctx.Cfg().FTools.back(), "marca");
    Cfg("BUSCA_PRINCIPIO = 'S'");
    Carregar();
    EXPECT_TRUE(ctx.Cfg().FToolsPrincipio);
    EXPECT_NE(JsonCompacto(ctx.Cfg().FTools), semPrincipio);
    EXPECT_NE(ctx.Cfg().FTools.back(), "marca");
}

TEST_F(Config, RecargaTrocaAFotoInteiraETurnoEmCursoFicaComASua) {
    t.EscreverIni("[Servidor]\r\nURL=http://127.0.0.1:9/relay\r\n[Atendimento]\r\nSimultaneos=3\r\n");
    Carregar();
    const TConfigLojaPtr doTurno = ctx.cfg;  // what a running turn holds
    EXPECT_EQ(doTurno->FSimultaneos, 3);
    con().Executar("UPDATE EMPRESA SET FANTASIA = 'Farmácia Nova'");
    Cfg("FAZ_ENTREGA = 'N'");
    t.EscreverIni("[Servidor]\r\nURL=http://127.0.0.1:9/relay\r\n[Atendimento]\r\nSimultaneos=500\r\n");
    Carregar();
    EXPECT_NE(ctx.cfg, doTurno);
    EXPECT_EQ(ctx.Cfg().FNomeLoja, "Farmácia Nova");
    EXPECT_FALSE(ctx.Cfg().FFazEntrega);
    EXPECT_EQ(ctx.Cfg().FSimultaneos, kSimultaneosMax);  // bounded
    EXPECT_NE(ctx.Cfg().FSystemPrompt.find("Farmácia Nova"), std::string::npos);
    // the old snapshot is untouched, prompt included
    EXPECT_EQ(doTurno->FNomeLoja, "Drogaria São Benedito");
    EXPECT_TRUE(doTurno->FFazEntrega);
    EXPECT_EQ(doTurno->FSystemPrompt.find("Farmácia Nova"), std::string::npos);

    // a load that fails on the database keeps the whole previous snapshot
    const TConfigLojaPtr antes = ctx.cfg;
    con().Executar("DROP TABLE FORMA_PAGAMENTO");
    Cfg("FORMAS_PAGAMENTO = NULL");
    EXPECT_THROW(Carregar(), ErroBanco);
    EXPECT_EQ(ctx.cfg, antes);
}

TEST(UrlPermitida, HttpSoParaEstaMaquina) {
    struct Caso {
        std::string url;
        bool permitida;
    } casos[] = {
        {"https://relay.example.com/", true},
        {"HTTPS://Relay.Example.com/x", true},
        {"http://127.0.0.1:8080/relay/", true},
        {"http://127.1.2.3/", true},
        {"http://localhost:9/", true},
        {"HTTP://LOCALHOST/", true},
        {"http://[::1]:8080/", true},
        {"http://user:pw@127.0.0.1/", true},
        {"http://relay.example.com/", false},
        {"http://10.0.0.5:8080/", false},
        {"http://127.0.0.1.example.com/", false},
        {"http://127.0.0.1@example.com/", false},
        {"http://example.com/?h=127.0.0.1", false},
        {"http://example.com#@127.0.0.1", false},
        {"http://example.com\\@127.0.0.1/", false},
        {"http://127.0.0.256/", false},
        {"http://127.0.0/", false},
        {"http://[::2]/", false},
        {"http://localhost.example.com/", false},
        {"ftp://127.0.0.1/", false},
        {"127.0.0.1:8080/", false},
        {"", false},
    };
    for (const auto& c : casos) EXPECT_EQ(UrlPermitida(c.url, false), c.permitida) << c.url;
    EXPECT_TRUE(UrlPermitida("http://relay.example.com/", true));
    EXPECT_FALSE(UrlPermitida("ftp://relay.example.com/", true));
}

// With the relay or the gateway on plain http elsewhere, the token would travel in clear:
// the engine stays red and sends nothing.
TEST_F(Config, HttpForaDestaMaquinaERecusado) {
    struct Caso {
        std::string ini, status;
        bool ok;
    } casos[] = {
        {"[Servidor]\r\nURL=http://relay.example.com/\r\n",
         "Endereço do servidor da Drav recusado: use https (http só em 127.0.0.1 ou localhost)", false},
        {"[Servidor]\r\nURL=https://relay.example.com/\r\n[Evolution]\r\nURL=http://gw.example.com/\r\n",
         "Endereço do gateway do WhatsApp recusado: use https (http só em 127.0.0.1 ou localhost)", false},
        {"[Servidor]\r\nURL=http://relay.example.com/\r\n[Teste]\r\nPermitirHttp=1\r\n", "", true},
        {"[Servidor]\r\nURL=https://relay.example.com/\r\n", "", true},
    };
    for (const auto& c : casos) {
        ContextoTeste t2;
        t2.EscreverIni(c.ini);
        if (c.ini.find("Evolution") != std::string::npos) t2.ctx.Ajustar().FEnderecos.evolutionUrl = "http://gw.example.com/";
        CarregarConfig(t2.ctx);
        EXPECT_EQ(t2.ctx.FConfigOk, c.ok) << c.ini;
        if (!c.ok) {
            EXPECT_EQ(t2.rel.UltimoStatus(), std::make_pair(c.status, false)) << c.ini;
            EXPECT_TRUE(t2.rel.TemLog("recusado")) << c.ini;
        }
    }
    // The database's relay URL is checked the same way.
    ContextoTeste t3;
    t3.db.Con().Executar("UPDATE ATENDE_CONFIG SET SERVIDOR_URL = 'http://relay.example.com/'");
    CarregarConfig(t3.ctx);
    EXPECT_FALSE(t3.ctx.FConfigOk);
}
