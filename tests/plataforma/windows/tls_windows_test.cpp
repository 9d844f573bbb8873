// TLS as the Windows build does it: OpenSSL with verification always on (the system store,
// plus [TLS] CaArquivo), a refused unknown server, and PKCS#12 client certificates, the legacy
// RC2-encrypted kind included, read from a folder with accents.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/http.h"
#include "plataforma/so.h"
#include "tests/support/servidor_fake.h"

namespace zv {
namespace {

using teste::OpcoesServidorFake;
using teste::RequisicaoRecebida;
using teste::RespostaFake;
using teste::ServidorFake;

TEST(TlsWindows, VerificacaoSempreLigada) {
    ServidorFake fake(OpcoesServidorFake{.tls = true});
    fake.Tratar("GET", "/seguro", [](const RequisicaoRecebida&) { return RespostaFake{}; });
    // The fake's CA is in no store of the system: refused.
    RespostaHttp r = ClienteHttp().Get(fake.Url("/seguro"));
    EXPECT_EQ(r.status, 0) << r.corpo;
    EXPECT_FALSE(r.corpo.empty());
    // Trusted through CaArquivo.
    OpcoesHttp o;
    o.caArquivo = fake.ArquivoCa();
    EXPECT_EQ(ClienteHttp(o).Get(fake.Url("/seguro")).status, 200);
}

TEST(TlsWindows, CertificadoClienteP12NumaPastaComAcentos) {
    ServidorFake fake(OpcoesServidorFake{.tls = true, .exigirCertificadoCliente = true});
    fake.Tratar("POST", "/oauth/token", [](const RequisicaoRecebida&) {
        RespostaFake r;
        r.corpo = "ok";
        return r;
    });
    const std::filesystem::path pasta = so::Caminho(so::PastaTemporariaNova("Certificados São João "));
    ASSERT_FALSE(pasta.empty());
    struct Caso {
        const char* nome;
        bool legado;
        std::string senha;
        int status;
    } casos[] = {{"atual", false, "s3nh@", 200}, {"cifra RC2 antiga", true, "s3nh@", 200}, {"senha errada", false, "x", 0}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string gerado = fake.CriarCertificadoCliente("s3nh@", c.legado ? "legado" : "cliente", c.legado);
        const std::filesystem::path destino = pasta / so::Caminho(std::string("certificado ação ") + c.nome + ".p12");
        std::filesystem::copy_file(so::Caminho(gerado), destino, std::filesystem::copy_options::overwrite_existing);
        OpcoesHttp o;
        o.caArquivo = fake.ArquivoCa();
        o.certificadoP12 = so::TextoDoCaminho(destino);
        o.senhaP12 = c.senha;
        const RespostaHttp r = ClienteHttp(o).PostJson(fake.Url("/oauth/token"), "{}");
        EXPECT_EQ(r.status, c.status) << r.corpo;
    }
    // Without a certificate the server refuses the handshake.
    OpcoesHttp o;
    o.caArquivo = fake.ArquivoCa();
    EXPECT_EQ(ClienteHttp(o).PostJson(fake.Url("/oauth/token"), "{}").status, 0);
    std::error_code ec;
    std::filesystem::remove_all(pasta, ec);
}

}  // namespace
}  // namespace zv
