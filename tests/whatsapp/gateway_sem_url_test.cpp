// A store whose Zelvora.ini has no [Evolution] URL is told so by name on every gateway request,
// and nothing leaves the machine.
#include <gtest/gtest.h>

#include "common/texto.h"
#include "tests/support/relatorio_teste.h"
#include "whatsapp/gateway.h"

using namespace zv;

namespace {
const std::string kFalta = "Endereço do gateway do WhatsApp não configurado (Zelvora.ini: [Evolution] URL=...)";
}

TEST(GatewaySemUrl, CadaPedidoDizQualConfiguracaoFalta) {
    zvt::RelatorioGravado rel;
    zvt::RelogioTeste relogio;
    std::atomic<bool> terminar{false};
    TContexto ctx;
    ctx.rel = &rel;
    ctx.relogio = &relogio;
    ctx.terminar = &terminar;
    ctx.Ajustar().FEnderecos.evolutionApiKey = "chave";
    ctx.Ajustar().FServidor = "https://127.0.0.1:9/relay/";  // https: the webhook rule does call the gateway
    ctx.Ajustar().FCnpj = "12345678000199";
    ctx.Ajustar().FToken = "tok";
    ctx.DefinirInstancia("ERP_12345678000199");
    ctx.CriarClientesHttp();

    for (const std::string base : {"", "   "}) {
        ctx.Ajustar().FEnderecos.evolutionUrl = base;
        RespostaHttp r = ConsultarEvolution(ctx, "instance/connectionState/ERP_12345678000199");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.corpo, kFalta);
    }

    std::vector<int> esperas;
    EXPECT_FALSE(EnviarTexto(ctx, "5511987654321", "oi", [&](int ms) { esperas.push_back(ms); }));
    EXPECT_TRUE(rel.TemLog("Evolution sendText 0 (tentativa 1): " + kFalta));
    EXPECT_FALSE(CriarInstancia(ctx));
    EXPECT_TRUE(rel.TemLog("ERRO ao criar a instância na Evolution: " + kFalta));
    ConfigurarWebhook(ctx, ctx);
    EXPECT_TRUE(rel.TemLog("ERRO ao configurar webhook na Evolution (0): " + kFalta));
    for (const auto& l : rel.Logs()) EXPECT_EQ(l.find("resolve host"), std::string::npos) << l;
}
