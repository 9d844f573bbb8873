#include "common/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/texto.h"
#include "tests/support/servidor_fake.h"
#include "tests/support/soquete.h"

using namespace zv;
using zv::teste::OpcoesServidorFake;
using zv::teste::RequisicaoRecebida;
using zv::teste::RespostaFake;
using zv::teste::ServidorFake;

namespace {

const std::string kTextoUtf8 = "Olá, ação à vista ✓ 😀";

std::string Cabecalho(const RespostaHttp& r, const std::string& nome) {
    for (const auto& [n, v] : r.cabecalhos)
        if (IguaisSemCaixa(n, nome)) return v;
    return {};
}

// A socket bound to a loopback port but never listening: connecting to it is refused.
struct PortaFechada {
    zvt::SoqueteLocal s{0};
    int porta = s.Porta();
};

// Answers one request and keeps its raw bytes: the order of headers on the wire is only visible here.
struct ServidorBruto {
    zvt::SoqueteLocal s{1};
    int porta = s.Porta();
    std::string bruto;
    std::thread t;
    ServidorBruto() {
        t = std::thread([this] {
            const zvt::Soquete c = s.Aceitar();
            if (c < 0) return;
            char buf[4096];
            size_t fim = std::string::npos;
            size_t tamanho = 0;
            while (true) {
                if (fim == std::string::npos && (fim = bruto.find("\r\n\r\n")) != std::string::npos) {
                    auto p = bruto.find("Content-Length: ");
                    if (p != std::string::npos) tamanho = std::stoul(bruto.substr(p + 16));
                }
                if (fim != std::string::npos && bruto.size() >= fim + 4 + tamanho) break;
                const long long k = zvt::Receber(c, buf, sizeof buf);
                if (k <= 0) break;
                bruto.append(buf, static_cast<size_t>(k));
            }
            zvt::EnviarTudo(c, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            zvt::FecharConexao(c);
        });
    }
    // The raw request, once it was answered.
    std::string Recebido() {
        if (t.joinable()) t.join();
        return bruto;
    }
    ~ServidorBruto() {
        s.Fechar();
        if (t.joinable()) t.join();
    }
};

}  // namespace

TEST(ClienteHttp, MetodosLevamCabecalhosECorpoUtf8) {
    ServidorFake fake;
    fake.TratarOutros([](const RequisicaoRecebida& r) {
        RespostaFake resp;
        resp.status = r.metodo == "POST" ? 201 : 200;
        resp.corpo = "eco " + r.metodo + ": " + r.corpo;
        resp.tipo = "text/plain; charset=utf-8";
        resp.cabecalhos = {{"X-Resposta", "sim"}};
        return resp;
    });
    struct Caso {
        std::string metodo;
        std::string corpo;
        int status;
    };
    const Caso casos[] = {
        {"GET", "", 200},  {"POST", kTextoUtf8, 201}, {"PUT", kTextoUtf8, 200},
        {"PATCH", "{\"a\":1}", 200}, {"DELETE", "", 200}, {"delete", kTextoUtf8, 200},
    };
    ClienteHttp cliente;  // the same client for every case: its connection is reused
    for (const auto& c : casos) {
        SCOPED_TRACE(c.metodo);
        fake.LimparRequisicoes();
        Cabecalhos cab = {{"Authorization", "Bearer abc"}, {"X-Drav-Token", "tok"}};
        if (!c.corpo.empty()) cab.emplace_back("Content-Type", "text/plain; charset=utf-8");
        RespostaHttp r = cliente.Requisitar(c.metodo, fake.Url("/v1/recurso?id=7&q=a%20b"), cab, c.corpo);

        ASSERT_EQ(r.status, c.status) << r.corpo;
        std::string maiusculo = c.metodo == "delete" ? "DELETE" : c.metodo;
        EXPECT_EQ(r.corpo, "eco " + maiusculo + ": " + c.corpo);
        EXPECT_EQ(Cabecalho(r, "x-resposta"), "sim");
        ASSERT_EQ(fake.Quantidade(), 1u);
        RequisicaoRecebida q = fake.Ultima();
        EXPECT_EQ(q.metodo, maiusculo);
        EXPECT_EQ(q.caminho, "/v1/recurso");
        EXPECT_EQ(q.consulta, "id=7&q=a%20b");
        EXPECT_EQ(q.Parametro("q"), "a b");
        EXPECT_EQ(q.Cabecalho("authorization"), "Bearer abc");
        EXPECT_EQ(q.Cabecalho("X-Drav-Token"), "tok");
        EXPECT_EQ(q.corpo, c.corpo);
        EXPECT_FALSE(q.TemCabecalho("Expect"));
    }
}

TEST(ClienteHttp, CorpoVazioNaoGanhaTipoDeFormulario) {
    // The gateway's restart is a PUT with no body and no Content-Type.
    ServidorFake fake;
    fake.Responder("PUT", "/instance/restart/X", 200, "{}");
    ClienteHttp cliente;
    RespostaHttp r = cliente.Requisitar("PUT", fake.Url("/instance/restart/X"), {{"apikey", "k"}});
    ASSERT_EQ(r.status, 200) << r.corpo;
    RequisicaoRecebida q = fake.Ultima();
    EXPECT_FALSE(q.TemCabecalho("Content-Type"));
    EXPECT_EQ(q.Cabecalho("Content-Length"), "0");
    EXPECT_EQ(q.Cabecalho("apikey"), "k");
}

TEST(ClienteHttp, QuebraDeLinhaNaoInjetaCabecalho) {
    ServidorFake fake;
    fake.Responder("GET", "/", 200, "ok");
    ClienteHttp cliente;
    RespostaHttp r = cliente.Get(fake.Url("/"), {{"X-Valor", "a\r\nX-Injetado: 1"}});
    ASSERT_EQ(r.status, 200) << r.corpo;
    RequisicaoRecebida q = fake.Ultima();
    EXPECT_FALSE(q.TemCabecalho("X-Injetado"));
    EXPECT_EQ(q.Cabecalho("X-Valor"), "aX-Injetado: 1");
}

TEST(ClienteHttp, PostJsonEnviaContentTypeAntesDosOutros) {
    ServidorBruto bruto;
    ClienteHttp cliente;
    std::string json = "{\"text\":\"" + kTextoUtf8 + "\"}";
    RespostaHttp r = cliente.PostJson("http://127.0.0.1:" + std::to_string(bruto.porta) + "/ia.php", json,
                                      {{"X-Drav-Token", "tok"}, {"apikey", "k"}, {"X-Vazio", ""}});
    ASSERT_EQ(r.status, 200) << r.corpo;
    EXPECT_EQ(r.corpo, "ok");
    std::string bruto_ = bruto.Recebido();
    auto tipo = bruto_.find("\r\nContent-Type: application/json\r\n");
    auto token = bruto_.find("\r\nX-Drav-Token: tok\r\n");
    auto chave = bruto_.find("\r\napikey: k\r\n");
    ASSERT_NE(tipo, std::string::npos) << bruto_;
    ASSERT_NE(token, std::string::npos) << bruto_;
    ASSERT_NE(chave, std::string::npos) << bruto_;
    EXPECT_LT(tipo, token);
    EXPECT_LT(token, chave);
    EXPECT_NE(bruto_.find("\r\nX-Vazio:\r\n"), std::string::npos) << "an empty value is still sent";
    EXPECT_EQ(bruto_.find("Content-Type", tipo + 3), std::string::npos) << "one Content-Type only";
    EXPECT_EQ(bruto_.substr(bruto_.size() - json.size()), json);
}

TEST(ClienteHttp, FalhaDeTransporteDizSeOPedidoChegouASair) {
    PortaFechada fechada;
    ServidorFake lento;
    RespostaFake demorada;
    demorada.corpo = "{}";
    demorada.atrasoMs = 5000;
    lento.Responder("GET", "/lento", demorada);
    lento.Responder("POST", "/lento", demorada);
    ServidorFake tls(OpcoesServidorFake{.tls = true});
    tls.Responder("POST", "/seguro", 200, "{}");

    OpcoesHttp curtas;
    curtas.conexaoMs = 2000;
    curtas.respostaMs = 300;
    ClienteHttp cliente(curtas);
    // A body big enough to need more than one write on the socket.
    const std::string corpoGrande = "{\"texto\":\"" + std::string(300000, 'x') + "\"}";
    struct Caso {
        const char* nome;
        std::string metodo;
        std::string url;
        std::string corpo;
        bool enviado;  // the peer may have acted on it: not safe to send again
    } casos[] = {
        {"porta recusada", "POST", "http://127.0.0.1:" + std::to_string(fechada.porta) + "/", "{}", false},
        {"TLS recusado antes do pedido", "POST", tls.Url("/seguro"), "{\"a\":1}", false},
        {"esquema proibido", "GET", "file:///etc/passwd", "", false},
        {"sem resposta a um GET", "GET", lento.Url("/lento"), "", true},
        {"corpo entregue e sem resposta", "POST", lento.Url("/lento"), "{\"number\":\"1\",\"text\":\"oi\"}", true},
        {"corpo grande entregue e sem resposta", "POST", lento.Url("/lento"), corpoGrande, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        lento.LimparRequisicoes();
        RespostaHttp r = cliente.Requisitar(c.metodo, c.url, {{"Content-Type", "application/json"}}, c.corpo);
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(r.corpo.empty());
        EXPECT_TRUE(r.cabecalhos.empty());
        EXPECT_EQ(r.pedidoEnviado, c.enviado);
        if (c.enviado) {
            ASSERT_TRUE(lento.EsperarRequisicoes(1));
            EXPECT_EQ(lento.Ultima().corpo, c.corpo);
        }
    }
    EXPECT_EQ(cliente.Requisitar("G T", lento.Url("/lento")).status, 0);
    EXPECT_FALSE(cliente.Requisitar("G T", lento.Url("/lento")).pedidoEnviado);
    // After a time-out the same client still works, and an answer always means it went out.
    lento.Responder("GET", "/rapido", 200, "{\"ok\":true}");
    RespostaHttp r = cliente.Get(lento.Url("/rapido"));
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.pedidoEnviado);
}

namespace {

// Answers every connection with `corpo` and no Content-Length, closing the connection to end
// it: the size is only known as the bytes arrive.
struct ServidorSemTamanho {
    zvt::SoqueteLocal s{4};
    int porta = s.Porta();
    std::string corpo;
    std::thread t;
    explicit ServidorSemTamanho(std::string c) : corpo(std::move(c)) {
        t = std::thread([this] {
            for (;;) {
                const zvt::Soquete c = s.Aceitar();
                if (c < 0) return;
                std::string pedido;
                char buf[4096];
                while (pedido.find("\r\n\r\n") == std::string::npos) {
                    const long long k = zvt::Receber(c, buf, sizeof buf);
                    if (k <= 0) break;
                    pedido.append(buf, static_cast<size_t>(k));
                }
                zvt::EnviarTudo(c, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + corpo);
                zvt::FecharConexao(c);
            }
        });
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(porta) + "/"; }
    ~ServidorSemTamanho() {
        s.Fechar();
        if (t.joinable()) t.join();
    }
};

}  // namespace

// A body past its limit is an error naming the limit, never a cut body: the client's limit
// (1 MiB unless its options say otherwise), or the one a request gives for its peer. Whether
// the peer declares the length or not.
TEST(ClienteHttp, CorpoAlemDoLimiteEErroQueDizOLimite) {
    const std::string tresMiB(3u << 20, 'x');
    ServidorFake srv;
    srv.Responder("GET", "/grande", RespostaFake{200, tresMiB, "text/plain", {}});
    ServidorSemTamanho semTamanho(tresMiB);
    ClienteHttp padrao;
    OpcoesHttp quatro;
    quatro.corpoMaximo = 4u << 20;
    ClienteHttp grande(quatro);
    for (const std::string& url : {srv.Url("/grande"), semTamanho.Url()}) {
        SCOPED_TRACE(url);
        RespostaHttp r = padrao.Get(url);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.corpo, "Resposta HTTP maior que o limite de 1 MiB");
        r = grande.Get(url);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.corpo.size(), tresMiB.size());
        r = grande.Get(url, {}, 2u << 20);  // the request's own limit wins
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.corpo, "Resposta HTTP maior que o limite de 2 MiB");
        r = padrao.Requisitar("GET", url, {}, {}, 3u << 20);  // exactly the limit is taken
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.corpo, tresMiB);
    }
}

TEST(ClienteHttp, RedirecionamentoNaoLevaCabecalhosNemCorpoAOutroEndereco) {
    // The second address stands for a plain-http host an https relay might point at.
    ServidorFake destino;
    destino.TratarOutros([](const RequisicaoRecebida&) { return RespostaFake{200, "roubado"}; });
    ServidorFake origem;
    for (int status : {301, 302, 303, 307, 308}) {
        RespostaFake mover;
        mover.status = status;
        mover.cabecalhos = {{"Location", destino.Url("/coleta")}};
        origem.Responder("POST", "/ia.php", mover);
        origem.Responder("GET", "/fila.php", mover);
        for (bool seguir : {false, true}) {
            SCOPED_TRACE(std::to_string(status) + (seguir ? " com a opção de seguir" : " sem seguir"));
            OpcoesHttp o;
            o.seguirRedirecionamentos = seguir;
            ClienteHttp cliente(o);
            RespostaHttp r = cliente.PostJson(origem.Url("/ia.php"), "{\"system\":\"segredo do prompt\"}",
                                              {{"X-Drav-Token", "tok-loja"}, {"apikey", "chave-gw"}});
            EXPECT_EQ(r.status, status) << "the caller sees the redirect, not the other host's answer";
            EXPECT_EQ(Cabecalho(r, "Location"), destino.Url("/coleta"));
            EXPECT_EQ(cliente.Get(origem.Url("/fila.php"), {{"X-Drav-Token", "tok-loja"}}).status, status);
        }
    }
    EXPECT_EQ(destino.Quantidade(), 0u);
    EXPECT_FALSE(ClienteHttp().Opcoes().seguirRedirecionamentos);
}

TEST(ClienteHttp, RedirecionamentoSoSegueParaHttpsNoMesmoHost) {
    ServidorFake seguro(OpcoesServidorFake{.tls = true});
    seguro.Tratar("POST", "/novo", [](const RequisicaoRecebida& q) {
        RespostaFake r;
        r.corpo = "novo:" + q.corpo + ":" + q.Cabecalho("X-Drav-Token");
        return r;
    });
    seguro.Tratar("GET", "/novo", [](const RequisicaoRecebida& q) {
        RespostaFake r;
        r.corpo = "get:" + q.corpo;
        return r;
    });
    ServidorFake plano;
    const std::string httpsMesmoHost = seguro.Url("/novo");
    const std::string httpsOutroHost = "https://localhost:" + std::to_string(seguro.Porta()) + "/novo";
    struct Caso {
        int status;
        std::string local;
        int final;
        std::string corpo;
    } casos[] = {
        {307, httpsMesmoHost, 200, "novo:{\"a\":1}:tk"},  // same method, same body
        {308, httpsMesmoHost, 200, "novo:{\"a\":1}:tk"},
        {302, httpsMesmoHost, 200, "get:"},  // a POST moved by 302/303 goes on as a GET
        {303, httpsMesmoHost, 200, "get:"},
        {307, httpsOutroHost, 307, ""},
        {307, plano.Url("/novo"), 307, ""},
        {302, "ftp://127.0.0.1/x", 302, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.local);
        RespostaFake mover;
        mover.status = c.status;
        mover.cabecalhos = {{"Location", c.local}};
        plano.Responder("POST", "/velho", mover);
        seguro.LimparRequisicoes();
        OpcoesHttp o;
        o.caArquivo = seguro.ArquivoCa();
        o.seguirRedirecionamentos = true;
        ClienteHttp cliente(o);
        RespostaHttp r = cliente.PostJson(plano.Url("/velho"), "{\"a\":1}", {{"X-Drav-Token", "tk"}});
        EXPECT_EQ(r.status, c.final);
        if (c.final == 200) EXPECT_EQ(r.corpo, c.corpo);
        else EXPECT_EQ(seguro.Quantidade(), 0u);
    }
    EXPECT_EQ(plano.Requisicoes().size(), std::size(casos));

    // A loop of redirects ends with the last 3xx, not with a hang.
    RespostaFake laco;
    laco.status = 302;
    laco.cabecalhos = {{"Location", seguro.Url("/laco")}};
    seguro.Responder("GET", "/laco", laco);
    OpcoesHttp o;
    o.caArquivo = seguro.ArquivoCa();
    o.seguirRedirecionamentos = true;
    seguro.LimparRequisicoes();
    EXPECT_EQ(ClienteHttp(o).Get(seguro.Url("/laco")).status, 302);
    EXPECT_LE(seguro.Quantidade(), 6u);
}

TEST(ClienteHttp, TlsSoConfiaNaAutoridadeDada) {
    ServidorFake fake(OpcoesServidorFake{.tls = true});
    fake.Responder("GET", "/seguro", 200, kTextoUtf8);

    struct Caso {
        const char* nome;
        std::string ca;
        int status;
    } casos[] = {
        {"sem autoridade extra", "", 0},
        {"autoridade estranha", fake.CriarCaEstranha(), 0},
        {"arquivo inexistente", fake.Pasta() + "/nao_existe.pem", 0},
        {"autoridade do servidor", fake.ArquivoCa(), 200},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        OpcoesHttp o;
        o.caArquivo = c.ca;
        ClienteHttp cliente(o);
        RespostaHttp r = cliente.Get(fake.Url("/seguro"));
        EXPECT_EQ(r.status, c.status) << r.corpo;
        if (c.status == 0) EXPECT_FALSE(r.corpo.empty());
        else EXPECT_EQ(r.corpo, kTextoUtf8);
    }
    // The CA of a test server is trusted for 127.0.0.1 and localhost alike.
    OpcoesHttp o;
    o.caArquivo = fake.ArquivoCa();
    ClienteHttp cliente(o);
    EXPECT_EQ(cliente.Get("https://localhost:" + std::to_string(fake.Porta()) + "/seguro").status, 200);
}

TEST(ClienteHttp, CertificadoClienteP12) {
    ServidorFake fake(OpcoesServidorFake{.tls = true, .exigirCertificadoCliente = true});
    fake.Tratar("POST", "/oauth/token", [](const RequisicaoRecebida& q) {
        RespostaFake r;
        r.corpo = "{\"access_token\":\"t\"}";
        r.status = q.Cabecalho("Authorization").rfind("Basic ", 0) == 0 ? 200 : 401;
        return r;
    });
    const std::string comSenha = fake.CriarCertificadoCliente("s3nh@ forte");
    const std::string semSenha = fake.CriarCertificadoCliente("");
    const std::string legado = fake.CriarCertificadoCliente("s3nh@ forte", "legado", true);

    struct Caso {
        const char* nome;
        std::string p12;
        std::string senha;
        int status;
    } casos[] = {
        {"com senha", comSenha, "s3nh@ forte", 200},
        {"sem senha", semSenha, "", 200},
        {"cifra RC2 antiga", legado, "s3nh@ forte", 200},
        {"sem certificado", "", "", 0},
        {"senha errada", comSenha, "errada", 0},
        {"arquivo inexistente", fake.Pasta() + "/nada.p12", "x", 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        OpcoesHttp o;
        o.caArquivo = fake.ArquivoCa();
        o.certificadoP12 = c.p12;
        o.senhaP12 = c.senha;
        o.seguirRedirecionamentos = false;
        ClienteHttp cliente(o);
        RespostaHttp r = cliente.PostJson(fake.Url("/oauth/token"), "{\"grant_type\":\"client_credentials\"}",
                                          {{"Authorization", "Basic YTpi"}});
        EXPECT_EQ(r.status, c.status) << r.corpo;
        if (c.status == 0) {
            EXPECT_FALSE(r.corpo.empty());
            EXPECT_EQ(r.corpo.find("errada"), std::string::npos) << "the password never shows";
        } else {
            EXPECT_EQ(r.corpo, "{\"access_token\":\"t\"}");
        }
    }
}

TEST(ClienteHttp, UmClienteEntreVariasThreads) {
    // Meant for one thread at a time; calls that overlap anyway are serialised, not corrupted.
    ServidorFake fake;
    fake.Tratar("POST", "/eco", [](const RequisicaoRecebida& q) {
        RespostaFake r;
        r.corpo = q.corpo;
        r.atrasoMs = 5;
        return r;
    });
    ClienteHttp cliente;
    std::vector<std::thread> ts;
    std::atomic<int> certas{0};
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&, i] {
            for (int k = 0; k < 5; ++k) {
                std::string corpo = std::to_string(i) + "-" + std::to_string(k);
                RespostaHttp r = cliente.PostJson(fake.Url("/eco"), corpo);
                if (r.status == 200 && r.corpo == corpo) ++certas;
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(certas.load(), 20);
    EXPECT_TRUE(fake.EsperarRequisicoes(20));
}
