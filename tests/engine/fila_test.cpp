#include "engine/fila.h"

#include <gtest/gtest.h>

#include "common/ini.h"
#include "common/texto.h"
#include "engine/conversas.h"
#include "engine/fila_regras.h"
#include "tests/support/contexto_teste.h"
#include "tests/support/fake_relay_fila.h"

using namespace zv;
using zv::teste::FakeRelayFila;
using zv::teste::MensagemFila;
using zv::teste::ServidorFake;
using zvt::ContextoTeste;

namespace {

const std::string kCnpj = "34672189000180";
const std::string kToken = "c41d7e9a5b2f48e0a6d3b9f17c8e2a54";
const std::string kAna = "5519991110001";
const std::string kBeto = "5519991110002";

class Fila : public ::testing::Test {
protected:
    // Destroyed in reverse: the engine's HTTP clients close their connections first (the server
    // would otherwise wait for them on stopping), then the server, then the fake it calls into.
    FakeRelayFila relay{kCnpj, kToken};
    ServidorFake srv;
    ContextoTeste t{false};
    TContexto& ctx = t.ctx;
    TTurno& turno = t.turno;
    std::atomic<bool> pausa{false};
    std::vector<TPendente> atendidos;

    void SetUp() override {
        relay.Montar(srv, "/relay/");
        relay.UsarRelogio([this] { return t.relogio.agora; });
        ctx.Ajustar().FServidor = srv.Url("/relay/");
        ctx.Ajustar().FCnpj = kCnpj;
        ctx.Ajustar().FToken = kToken;
        ctx.pausado = &pausa;
        ctx.CriarClientesHttp();
    }

    TAtenderConversa Atender() {
        return [this](TPendente& p) { atendidos.push_back(p); };
    }
    // What the turn leaves behind: the customer's messages stored with their gateway ids.
    TAtenderConversa AtenderGravando() {
        return [this](TPendente& p) {
            TConversa c = AbrirConversa(ctx, p.RemoteJid, p.Telefone, p.Nome);
            for (size_t i = 0; i < p.Partes.size(); ++i) GravarMensagem(ctx, c.Codigo, "C", p.MsgIds[i], p.Partes[i]);
            SalvarConversa(ctx, c);
            atendidos.push_back(p);
        };
    }
    TPendente* Lote(const std::string& telefone) {
        auto it = ctx.FPendentes.find(FakeRelayFila::JidDe(telefone));
        return it == ctx.FPendentes.end() ? nullptr : it->second.get();
    }
    std::string PosicaoGravada() { return ArquivoIni(ctx.FArquivoIni).LerTexto("Fila", "UltimoId", "(nada)"); }
    int64_t Contar(const std::string& sql) { return t.db.Con().Escalar(sql).ComoInt64(); }
    size_t LinhasDeLog(const std::string& trecho) {
        size_t n = 0;
        for (const auto& l : t.rel.Logs()) n += l.find(trecho) != std::string::npos;
        return n;
    }
    std::string HoraRelay(int segundos) {
        return FormatarDataHora("yyyy-mm-dd hh:nn:ss", SomarSegundos(t.relogio.agora, segundos));
    }
};

}  // namespace

TEST_F(Fila, PedidoAoRelayEStatus) {
    ctx.FUltimoId = 77;
    LerFila(ctx);
    ctx.FUltimoId = 0;
    ASSERT_EQ(srv.Quantidade(), 1u);
    auto req = srv.Ultima();
    EXPECT_EQ(req.metodo, "GET");
    EXPECT_EQ(req.caminho, "/relay/fila.php");
    EXPECT_EQ(req.consulta, "cnpj=" + kCnpj + "&desde=77");
    EXPECT_EQ(req.Cabecalho("X-Drav-Token"), kToken);
    EXPECT_EQ(t.rel.UltimoStatus(), std::make_pair(std::string("Atendendo - 10:00:00"), true));

    ctx.DefinirWhatsEstado("close");
    LerFila(ctx);
    EXPECT_EQ(t.rel.UltimoStatus(),
              std::make_pair(std::string("WhatsApp desconectado - leia o QR Code (botão \"Conectar WhatsApp\")"), false));
    ctx.DefinirWhatsEstado("open");
    t.relogio.Avancar(5);
    LerFila(ctx);
    EXPECT_EQ(t.rel.UltimoStatus().first, "Atendendo - 10:00:05");

    // paused: the queue is still read, but the status is left to the main loop
    pausa = true;
    const size_t antes = t.rel.StatusRecebidos().size();
    relay.Texto(kAna, "oi");
    LerFila(ctx);
    EXPECT_EQ(t.rel.StatusRecebidos().size(), antes);
    ASSERT_NE(Lote(kAna), nullptr);
    EXPECT_EQ(ctx.FEsperarAte, 0);
}

// Every kind of message through the wire, in one batch, in arrival order.
TEST_F(Fila, UmLotePorContatoComCadaTipo) {
    relay.Texto(kAna, "Bom dia", "Ana");
    relay.Audio(kAna);
    relay.Arquivo(kAna, "imagem", "minha receita");
    relay.Arquivo(kAna, "documento");
    relay.Localizacao(kAna, "-22.9056,-47.0608 Rua Barão de Jaguara, 1000");
    relay.Localizacao(kAna, "perto da praça");
    MensagemFila figurinha;
    figurinha.telefone = kAna;
    figurinha.tipo = "sticker";
    figurinha.nome = "Ana Paula";  // the latest name wins
    relay.Enfileirar(figurinha);
    MensagemFila comoTexto;  // ids and flags as strings
    comoTexto.telefone = kAna;
    comoTexto.texto = "ok";
    comoTexto.idComoTexto = true;
    comoTexto.fromMeComo = "false";
    relay.Enfileirar(comoTexto);

    LerFila(ctx);
    ASSERT_EQ(ctx.FPendentes.size(), 1u);
    TPendente* p = Lote(kAna);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->RemoteJid, kAna + "@s.whatsapp.net");
    EXPECT_EQ(p->Telefone, kAna);
    EXPECT_EQ(p->Nome, "Ana Paula");
    EXPECT_EQ(p->PrimeiroId, 1);
    EXPECT_EQ(p->Localizacao, "-22.9056,-47.0608");
    EXPECT_EQ(p->Partes, (std::vector<std::string>{
                             "Bom dia",
                             "#AUDIO",
                             "[O cliente enviou um arquivo (imagem) com o texto: minha receita. Você não consegue ver arquivos.]",
                             "[O cliente enviou um arquivo (documento). Você não consegue ver arquivos.]",
                             "[O cliente enviou a localização pelo WhatsApp (Rua Barão de Jaguara, 1000). Ela já foi "
                             "anotada no pedido para o entregador; não precisa pedir de novo.]",
                             "[O cliente enviou a localização: perto da praça]",
                             "[O cliente enviou uma mensagem que você não consegue ler (sticker).]",
                             "ok",
                         }));
    std::vector<std::string> ids;
    for (const auto& m : relay.Mensagens()) ids.push_back(m.msgId);
    EXPECT_EQ(p->MsgIds, ids);
    EXPECT_EQ(p->Ultima, t.relogio.agora);
    EXPECT_EQ(ctx.UltimaMsgEm(), t.relogio.agora);
    EXPECT_EQ(ctx.FUltimoId, 8);
    EXPECT_EQ(PosicaoGravada(), "0");  // the whole batch is still unanswered

    EXPECT_TRUE(t.rel.TemLog("<< Ana: Bom dia"));
    EXPECT_TRUE(t.rel.TemLog("<< Ana: (audio) "));
    EXPECT_TRUE(t.rel.TemLog("<< Ana: (imagem) minha receita"));
    EXPECT_TRUE(t.rel.TemLog("<< Ana Paula: (sticker) "));
}

TEST_F(Fila, SemNomeOLogUsaOTelefone) {
    relay.Texto(kBeto, "oi");
    LerFila(ctx);
    EXPECT_TRUE(t.rel.TemLog("<< " + kBeto + ": oi"));
}

TEST_F(Fila, RegraDosTrintaMinutos) {
    auto antiga = [&](const std::string& tel, int segundosAtras) {
        MensagemFila m;
        m.telefone = tel;
        m.texto = "oi";
        m.recebidoEm = HoraRelay(-segundosAtras);
        return relay.Enfileirar(m);
    };
    antiga(kAna, 31 * 60);
    antiga(kBeto, 30 * 60 + 59);
    LerFila(ctx);
    EXPECT_EQ(Lote(kAna), nullptr);
    EXPECT_TRUE(t.rel.TemLog("Mensagem antiga ignorada de " + kAna + " (2026-12-16 09:29:00)"));
    ASSERT_NE(Lote(kBeto), nullptr);
    EXPECT_EQ(ctx.FUltimoId, 2);  // the position moves past the old one too
    EXPECT_EQ(ctx.FAtividadeEm, t.relogio.agora);

    // without the relay's clock there is no age rule
    relay.OmitirAgora(true);
    antiga(kAna, 3 * 3600);
    LerFila(ctx);
    ASSERT_NE(Lote(kAna), nullptr);
}

TEST_F(Fila, SinaisDeVidaEmTodaMensagem) {
    MensagemFila m;
    m.telefone = kAna;
    m.recebidoEm = HoraRelay(-3600);
    relay.Enfileirar(m);
    ctx.FVigiaReinicios = 2;
    LerFila(ctx);
    EXPECT_EQ(ctx.FAtividadeEm, t.relogio.agora);
    EXPECT_EQ(ctx.FVigiaReinicios, 0);
    EXPECT_EQ(ctx.UltimaMsgEm(), 0);  // nothing was added to a batch
    EXPECT_EQ(PosicaoGravada(), "1");
}

TEST_F(Fila, DuplicadasSaoIgnoradasSemLog) {
    TConversa c = AbrirConversa(ctx, FakeRelayFila::JidDe(kAna), kAna, "");
    MensagemFila ja;
    ja.telefone = kAna;
    ja.texto = "já respondida";
    ja.msgId = "3EB0RESPONDIDA";
    GravarMensagem(ctx, c.Codigo, "C", ja.msgId, ja.texto);
    relay.Enfileirar(ja);
    MensagemFila nova = relay.Texto(kAna, "nova");
    nova.id = 0;  // the relay hands the same message out again
    relay.Enfileirar(nova);

    LerFila(ctx);
    ASSERT_NE(Lote(kAna), nullptr);
    EXPECT_EQ(Lote(kAna)->Partes, std::vector<std::string>{"nova"});
    EXPECT_EQ(Lote(kAna)->PrimeiroId, 2);
    EXPECT_FALSE(t.rel.TemLog("já respondida"));
    EXPECT_EQ(LinhasDeLog("<< "), 1u);
    EXPECT_EQ(ctx.FUltimoId, 3);

    // and again in a later poll, while the batch still waits
    ctx.FUltimoId = 0;
    LerFila(ctx);
    EXPECT_EQ(Lote(kAna)->Partes.size(), 1u);
}

TEST_F(Fila, MensagemDaLojaEnviadaPeloMotorEIgnorada) {
    ctx.enviados->Guardar("3EB0DOMOTOR");
    relay.Texto(kAna, "quero dipirona");
    relay.DaLoja(kAna, "Temos sim!", "3EB0DOMOTOR");
    LerFila(ctx);
    ASSERT_NE(Lote(kAna), nullptr);
    EXPECT_EQ(Lote(kAna)->Partes.size(), 1u);
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM ATENDE_CONVERSA"), 0);
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM ATENDE_MENSAGEM"), 0);
}

TEST_F(Fila, PessoaDaLojaAssumeAConversa) {
    ctx.Ajustar().FPausaMin = 45;
    relay.Texto(kAna, "quero falar com alguém", "Ana 🌸");
    relay.Texto(kBeto, "oi");
    LerFila(ctx);
    ASSERT_NE(Lote(kAna), nullptr);

    t.relogio.Avancar(2);
    relay.DaLoja(kAna, "Oi Ana, aqui é a Carla 😀", "3EB0CARLA1");
    MensagemFila outra;  // a second line of the person, from_me written as "1"
    outra.telefone = kAna;
    outra.texto = "já te ajudo";
    outra.msgId = "3EB0CARLA2";
    outra.fromMeComo = "1";
    relay.Enfileirar(outra);
    LerFila(ctx);

    EXPECT_EQ(Lote(kAna), nullptr);  // her batch is not answered by the assistant
    EXPECT_NE(Lote(kBeto), nullptr);
    EXPECT_EQ(LinhasDeLog("Atendente assumiu a conversa com " + kAna), 1u);
    Resultado conv = t.db.Con().Abrir("SELECT * FROM ATENDE_CONVERSA");
    ASSERT_EQ(conv.Quantidade(), 1u);
    EXPECT_EQ(conv.Campo("SITUACAO").ComoTexto(), "A");
    EXPECT_EQ(conv.Campo("PAUSADO_ATE").ComoDataHora(), SomarMinutos(t.relogio.agora, 45));
    EXPECT_EQ(conv.Campo("REMOTE_JID").ComoTexto(), kAna + "@s.whatsapp.net");
    Resultado msgs = t.db.Con().Abrir("SELECT ORIGEM, MSG_ID, TEXTO FROM ATENDE_MENSAGEM ORDER BY CODIGO");
    ASSERT_EQ(msgs.Quantidade(), 2u);
    EXPECT_EQ(msgs.Campo("ORIGEM").ComoTexto(), "A");
    EXPECT_EQ(msgs.Campo("MSG_ID").ComoTexto(), "3EB0CARLA1");
    EXPECT_EQ(msgs.Campo("TEXTO").ComoTexto(), "Oi Ana, aqui é a Carla ?");
    msgs.Proximo();
    EXPECT_EQ(msgs.Campo("MSG_ID").ComoTexto(), "3EB0CARLA2");

    // the person's messages handed out again are not stored twice
    ctx.FUltimoId = 2;
    LerFila(ctx);
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM ATENDE_MENSAGEM"), 2);
}

TEST_F(Fila, RecuoConformeOStatus) {
    const std::string longo = std::string(140, 'a') + "ção" + std::string(200, 'b');  // 343 characters
    struct Caso {
        int status;
        std::string corpo, textoStatus;
    } casos[] = {
        {401, longo, "Servidor recusou a loja: " + std::string(140, 'a') + "ção" + std::string(7, 'b')},
        {403, "{\"erro\":\"loja bloqueada\"}", "Servidor recusou a loja: {\"erro\":\"loja bloqueada\"}"},
        {500, "<html>erro interno</html>", "Sem resposta do servidor da Drav (500)"},
        {502, "", "Sem resposta do servidor da Drav (502)"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.status);
        relay.Forcar(c.status, c.corpo);
        ctx.FEsperarAte = 0;
        LerFila(ctx);
        EXPECT_EQ(t.rel.UltimoStatus(), std::make_pair(c.textoStatus, false));
        EXPECT_EQ(ctx.FEsperarAte, SomarSegundos(t.relogio.agora, 30));
        EXPECT_EQ(t.rel.Logs().back(), "fila.php " + std::to_string(c.status) + ": " + CopiarUtf8(c.corpo, 0, 300));
    }

    // A relay that echoes the request never puts the store token into the log or the status.
    relay.Forcar(401, "{\"erro\":\"token " + kToken + " recusado\"}");
    LerFila(ctx);
    EXPECT_EQ(t.rel.UltimoStatus().first, "Servidor recusou a loja: {\"erro\":\"token *** recusado\"}");
    EXPECT_EQ(t.rel.Logs().back(), "fila.php 401: {\"erro\":\"token *** recusado\"}");
    relay.Forcar(500, "eco: X-Drav-Token: " + kToken);
    LerFila(ctx);
    EXPECT_EQ(t.rel.Logs().back(), "fila.php 500: eco: X-Drav-Token: ***");

    // the real relay refuses a wrong token or store the same way
    ctx.Ajustar().FToken = "errado";
    LerFila(ctx);
    EXPECT_EQ(t.rel.UltimoStatus().first, "Servidor recusou a loja: {\"erro\":\"token inv\\u00e1lido\"}");
    ctx.Ajustar().FToken = kToken;
    ctx.Ajustar().FCnpj = "11111111000111";
    LerFila(ctx);
    EXPECT_EQ(t.rel.UltimoStatus().first.rfind("Servidor recusou a loja: ", 0), 0u);
}

TEST_F(Fila, SemRespostaEStatusZero) {
    ctx.Ajustar().FServidor = "http://127.0.0.1:9/relay/";
    LerFila(ctx);
    EXPECT_EQ(t.rel.UltimoStatus(), std::make_pair(std::string("Sem resposta do servidor da Drav (0)"), false));
    EXPECT_EQ(ctx.FEsperarAte, SomarSegundos(t.relogio.agora, 30));
    EXPECT_EQ(t.rel.Logs().back().rfind("fila.php 0: ", 0), 0u);
    EXPECT_GT(t.rel.Logs().back().size(), std::string("fila.php 0: ").size());  // the transport error
}

TEST_F(Fila, CorpoQueNaoServeEIgnorado) {
    for (const std::string corpo : {"lixo", "", "[]", "{\"mensagens\":\"x\"}", "{\"agora\":\"2026-12-16 10:00:00\"}",
                                    "{\"mensagens\":null}", "{\"mensagens\":[]}"}) {
        SCOPED_TRACE(corpo);
        relay.Forcar(200, corpo);
        EXPECT_NO_THROW(LerFila(ctx));
        EXPECT_EQ(ctx.FUltimoId, 0);
        EXPECT_EQ(ctx.FEsperarAte, 0);
        EXPECT_TRUE(ctx.FPendentes.empty());
        EXPECT_EQ(t.rel.UltimoStatus().second, true);
    }
    EXPECT_EQ(PosicaoGravada(), "(nada)");
}

// An answer past the relay queue's limit is a failed poll that says why (and backs off); one
// within the limit is read.
TEST_F(Fila, RespostaAlemDoLimiteDaFilaEFalhaQueDizOLimite) {
    const std::string mensagem = "{\"id\":1,\"remote_jid\":\"" + FakeRelayFila::JidDe(kAna) + "\",\"telefone\":\"" +
                                 kAna + "\",\"tipo\":\"texto\",\"texto\":\"";
    const auto corpo = [&](size_t tamanho) {
        return "{\"mensagens\":[" + mensagem + std::string(tamanho - mensagem.size() - 20, 'a') + "\"}]}";
    };
    relay.Forcar(200, corpo(5u << 20));
    LerFila(ctx);
    EXPECT_EQ(t.rel.UltimoStatus(), std::make_pair(std::string("Sem resposta do servidor da Drav (0)"), false));
    EXPECT_EQ(LinhasDeLog("fila.php 0: Resposta HTTP maior que o limite de 4 MiB"), 1u);
    EXPECT_GT(ctx.FEsperarAte, 0);
    EXPECT_EQ(Lote(kAna), nullptr);

    ctx.FEsperarAte = 0;
    relay.Forcar(200, corpo(3u << 20));
    LerFila(ctx);
    ASSERT_NE(Lote(kAna), nullptr);
    EXPECT_EQ(ctx.FUltimoId, 1);
}

// A byte that is not UTF-8 (a Latin-1 name) must not make the whole answer unreadable: the
// position would never move past it.
TEST_F(Fila, CorpoComBytesQueNaoSaoUtf8) {
    relay.Forcar(200, "{\"agora\":\"2026-12-16 10:00:00\",\"mensagens\":[{\"id\":5,\"remote_jid\":\"" +
                          FakeRelayFila::JidDe(kAna) + "\",\"telefone\":\"" + kAna +
                          "\",\"nome\":\"Jos\xE9\",\"tipo\":\"texto\",\"texto\":\"a\xE7\xFA" "car\",\"msg_id\":\"3EB0L1\","
                          "\"recebido_em\":\"2026-12-16 10:00:00\",\"from_me\":false}]}");
    LerFila(ctx);
    EXPECT_EQ(ctx.FUltimoId, 5);
    ASSERT_NE(Lote(kAna), nullptr);
    EXPECT_EQ(Lote(kAna)->Nome, "Jos\uFFFD");
    EXPECT_EQ(Lote(kAna)->Partes, std::vector<std::string>{"a\uFFFD\uFFFDcar"});
}

// An element that is not an object is an error of the pass, but the others are still taken.
TEST_F(Fila, ElementoQueNaoEObjetoEErroDaPassada) {
    relay.Texto(kAna, "antes");
    relay.EnfileirarBruto(42);
    relay.EnfileirarBruto(nullptr);
    relay.Texto(kBeto, "depois");
    EXPECT_THROW(LerFila(ctx), std::runtime_error);
    ASSERT_NE(Lote(kAna), nullptr);
    ASSERT_NE(Lote(kBeto), nullptr);
    EXPECT_EQ(ctx.FUltimoId, 4);
    EXPECT_EQ(PosicaoGravada(), "0");
}

// A location whose blanks before a second line once made its pattern give up with an error:
// nothing after it was read, pass after pass and after every restart. It is read like any other
// location text now, and the queue goes on past it.
TEST_F(Fila, LocalizacaoQueDerrubavaALeituraNaoParaAFila) {
    const std::string armadilha = "-22.9056,-47.0608" + std::string(4500, ' ') + "Rua X\n100";
    const std::string msgAna = relay.Localizacao(kAna, armadilha).msgId;
    relay.Texto(kBeto, "oi");
    LerFila(ctx);
    ASSERT_NE(Lote(kAna), nullptr);
    ASSERT_NE(Lote(kBeto), nullptr);
    ASSERT_EQ(Lote(kAna)->Partes.size(), 1u);
    EXPECT_TRUE(ComecaCom(Lote(kAna)->Partes[0], "[O cliente enviou a localização: -22.9056,-47.0608   "));
    EXPECT_EQ(Lote(kBeto)->Partes, std::vector<std::string>{"oi"});
    EXPECT_EQ(ctx.FUltimoId, 2);

    t.relogio.Avancar(kSegundosSilencio);
    AtenderPendentes(ctx, AtenderGravando());
    EXPECT_EQ(atendidos.size(), 2u);
    EXPECT_TRUE(MensagemJaGravada(ctx, msgAna));
    EXPECT_EQ(PosicaoGravada(), "2");
}

// A relay element whose id is not a queue id (above 2^53 - 1, zero, negative, not a number) is
// logged once and skipped: never answered, never the position, so what comes after it is still
// served, also after a restart that reads the saved position back.
TEST_F(Fila, IdForaDoIntervaloIgnoradoUmaVezSemTravarAFila) {
    relay.Texto(kAna, "oi");  // id 1
    const Json ids[] = {Json(9223372036854775807LL), Json(9007199254740992LL), Json(0), Json(-5),
                        Json("9223372036854775807"), Json("99999999999999999999"), Json(1e300), Json("abc")};
    int n = 0;
    for (const Json& id : ids) {
        Json e = {{"id", id},           {"remote_jid", FakeRelayFila::JidDe(kBeto)},
                  {"telefone", kBeto},  {"tipo", "texto"},
                  {"texto", "ruim"},    {"msg_id", "RUIM" + std::to_string(++n)},
                  {"recebido_em", HoraRelay(0)}};
        relay.EnfileirarBruto(e);
    }
    LerFila(ctx);
    EXPECT_EQ(ctx.FUltimoId, 1);
    EXPECT_EQ(Lote(kBeto), nullptr);
    EXPECT_EQ(LinhasDeLog("id fora de 1 a 9007199254740991"), std::size(ids));
    EXPECT_EQ(LinhasDeLog("(id \"9223372036854775807\", msg_id \"RUIM1\")"), 1u);
    LerFila(ctx);  // handed out again: not logged again
    EXPECT_EQ(LinhasDeLog("id fora de 1 a 9007199254740991"), std::size(ids));

    relay.Texto(kBeto, "depois");
    t.relogio.Avancar(kSegundosSilencio);
    LerFila(ctx);
    EXPECT_EQ(relay.UltimoDesde(), 1);
    ASSERT_NE(Lote(kBeto), nullptr);
    EXPECT_EQ(Lote(kBeto)->Partes, std::vector<std::string>{"depois"});
    t.relogio.Avancar(kSegundosSilencio);
    AtenderPendentes(ctx, AtenderGravando());
    EXPECT_EQ(atendidos.size(), 2u);
    const std::string depois = std::to_string(std::size(ids) + 2);
    EXPECT_EQ(PosicaoGravada(), depois);

    // restart: the saved position is read back and the relay still serves what follows it
    ctx.FUltimoId = *LerPosicaoFila(ArquivoIni(ctx.FArquivoIni).LerTexto("Fila", "UltimoId", "0"));
    relay.Texto(kAna, "voltei");
    LerFila(ctx);
    EXPECT_EQ(std::to_string(relay.UltimoDesde()), depois);
    ASSERT_NE(Lote(kAna), nullptr);
    EXPECT_EQ(Lote(kAna)->Partes, std::vector<std::string>{"voltei"});
    EXPECT_EQ(LinhasDeLog("id fora de 1 a 9007199254740991"), std::size(ids));
}

// A saved position that is no queue position: the relay is not asked, and the status says
// what to do; read positions are 0 .. 2^53 - 1.
TEST_F(Fila, PosicaoGravadaForaDoIntervaloNaoLeAFilaEDizOQueFazer) {
    const struct {
        const char* texto;
        std::optional<int64_t> posicao;
    } casos[] = {{"0", 0},  {"", 0}, {" 42 ", 42}, {"9007199254740991", 9007199254740991LL},
                 {"9007199254740992", std::nullopt}, {"9223372036854775807", std::nullopt},
                 {"-1", std::nullopt}, {"abc", std::nullopt}, {"99999999999999999999", std::nullopt}};
    for (const auto& c : casos) EXPECT_EQ(LerPosicaoFila(c.texto), c.posicao) << c.texto;

    relay.Texto(kAna, "oi");
    ctx.FPosicaoRecusada = "9223372036854775807";
    LerFila(ctx);
    EXPECT_EQ(relay.Consultas(), 0u);
    EXPECT_EQ(Lote(kAna), nullptr);
    const auto status = t.rel.UltimoStatus();
    EXPECT_FALSE(status.second);
    EXPECT_EQ(status.first, TextoPosicaoRecusada("9223372036854775807"));
    EXPECT_NE(status.first.find("[Fila] UltimoId=9223372036854775807"), std::string::npos);
    EXPECT_NE(status.first.find("(ou 0) e reinicie o Zelvora"), std::string::npos);
}

// One message larger than a batch may hold is cut to the batch's characters, and the log
// quotes only its beginning.
TEST_F(Fila, MensagemDe100KB) {
    std::string texto;
    while (texto.size() < 100 * 1024) texto += "Remédio ção 😀 linha\r\n";
    relay.Texto(kAna, texto);
    LerFila(ctx);
    ASSERT_NE(Lote(kAna), nullptr);
    EXPECT_EQ(Lote(kAna)->Partes, std::vector<std::string>{CopiarUtf8(texto, 0, kMaxCaracteresLote)});
    EXPECT_EQ(ctx.FUltimoId, 1);
    EXPECT_LT(t.rel.Logs().back().size(), 3000u);
}

// A contact who never pauses: the batch stops at its part limit and is answered at once, what
// did not fit stays in the relay (the position does not pass it) and comes into the next
// batch; the other contacts are read meanwhile and nothing is lost or doubled.
TEST_F(Fila, ContatoQueNaoParaNaoPrendeAFila) {
    for (int i = 1; i <= 22; ++i) relay.Texto(kAna, "a" + std::to_string(i));
    relay.Texto(kBeto, "b1");
    relay.Texto(kAna, "a23");
    relay.Texto(kAna, "a24");
    LerFila(ctx);
    ASSERT_NE(Lote(kAna), nullptr);
    ASSERT_NE(Lote(kBeto), nullptr);
    EXPECT_EQ(Lote(kAna)->Partes.size(), kMaxPartesLote);
    EXPECT_EQ(ctx.FUltimoId, 20);
    EXPECT_EQ(LinhasDeLog("Fila: 4 mensagem(ns) deixada(s) no servidor"), 1u);
    LerFila(ctx);  // the same held messages again: nothing doubled
    EXPECT_EQ(Lote(kAna)->Partes.size(), kMaxPartesLote);
    EXPECT_EQ(Lote(kBeto)->Partes, std::vector<std::string>{"b1"});
    EXPECT_EQ(PosicaoGravada(), "0");

    AtenderPendentes(ctx, AtenderGravando());  // the full batch does not wait for silence
    ASSERT_EQ(atendidos.size(), 1u);
    EXPECT_EQ(atendidos[0].Partes.front(), "a1");
    EXPECT_EQ(atendidos[0].Partes.back(), "a20");
    LerFila(ctx);
    ASSERT_NE(Lote(kAna), nullptr);
    EXPECT_EQ(Lote(kAna)->Partes, (std::vector<std::string>{"a21", "a22", "a23", "a24"}));
    EXPECT_EQ(ctx.FUltimoId, 25);
    t.relogio.Avancar(kSegundosSilencio);
    AtenderPendentes(ctx, AtenderGravando());
    ASSERT_EQ(atendidos.size(), 3u);
    EXPECT_TRUE(ctx.FPendentes.empty());
    EXPECT_EQ(PosicaoGravada(), "25");
}

TEST_F(Fila, LoteTemLimiteDeCaracteres) {
    const std::string mil5(1500, 'x');
    for (int i = 0; i < 3; ++i) relay.Texto(kAna, mil5);
    LerFila(ctx);
    ASSERT_NE(Lote(kAna), nullptr);
    EXPECT_EQ(Lote(kAna)->Partes.size(), 2u);  // a third would pass the characters allowed
    EXPECT_EQ(ctx.FUltimoId, 2);
    // The contact went on writing, but nothing more fits: the batch goes quiet and is answered.
    t.relogio.Avancar(kSegundosSilencio);
    AtenderPendentes(ctx, AtenderGravando());
    ASSERT_EQ(atendidos.size(), 1u);
    LerFila(ctx);
    ASSERT_NE(Lote(kAna), nullptr);
    EXPECT_EQ(Lote(kAna)->Partes, std::vector<std::string>{mil5});
    EXPECT_EQ(ctx.FUltimoId, 3);
}

// Answered after the longest wait even when the contact never goes quiet (a message every 3 s).
TEST_F(Fila, LoteRespondidoNaIdadeMaximaMesmoSemSilencio) {
    for (int s = 0; atendidos.empty() && s <= 2 * kIdadeMaximaLoteSeg; s += 3) {
        relay.Texto(kAna, "t" + std::to_string(s));
        LerFila(ctx);
        AtenderPendentes(ctx, Atender());
        t.relogio.Avancar(3);
    }
    ASSERT_EQ(atendidos.size(), 1u);
    // 0, 3, ... 57: the 20th message would also close it; the age rule closes it at 60 s at
    // the latest, and a batch under both limits is tested in the rules.
    EXPECT_LE(atendidos[0].Partes.size(), kMaxPartesLote);
}

TEST_F(Fila, ContatosEsperandoTemLimite) {
    for (size_t i = 0; i <= kMaxContatosPendentes; ++i) relay.Texto(std::to_string(5519980000000 + i), "oi");
    LerFila(ctx);
    EXPECT_EQ(ctx.FPendentes.size(), kMaxContatosPendentes);
    EXPECT_EQ(ctx.FUltimoId, static_cast<int64_t>(kMaxContatosPendentes));
    t.relogio.Avancar(kSegundosSilencio);
    AtenderPendentes(ctx, AtenderGravando());
    LerFila(ctx);
    EXPECT_EQ(ctx.FPendentes.size(), 1u);
    EXPECT_EQ(ctx.FUltimoId, static_cast<int64_t>(kMaxContatosPendentes) + 1);
}

TEST_F(Fila, TresMensagensUmLoteAposQuatroSegundos) {
    for (const char* texto : {"oi", "tem dipirona?", "e paracetamol?"}) {
        relay.Texto(kAna, texto, "Ana");
        LerFila(ctx);
        AtenderPendentes(ctx, Atender());
        t.relogio.Avancar(1);  // three messages within 3 s
    }
    EXPECT_TRUE(atendidos.empty());
    const TDateTime terceira = CodificarDataHora(2026, 12, 16, 10, 0, 2);
    t.relogio.agora = terceira + 3.999 / 86400;  // not yet 4 whole seconds
    AtenderPendentes(ctx, Atender());
    EXPECT_TRUE(atendidos.empty());
    EXPECT_EQ(PosicaoGravada(), "0");

    t.relogio.agora = SomarSegundos(terceira, 4);
    AtenderPendentes(ctx, Atender());
    ASSERT_EQ(atendidos.size(), 1u);
    EXPECT_EQ(atendidos[0].Partes, (std::vector<std::string>{"oi", "tem dipirona?", "e paracetamol?"}));
    EXPECT_EQ(atendidos[0].MsgIds.size(), 3u);
    EXPECT_EQ(atendidos[0].Nome, "Ana");
    EXPECT_TRUE(ctx.FPendentes.empty());
    EXPECT_EQ(PosicaoGravada(), "3");

    AtenderPendentes(ctx, Atender());
    EXPECT_EQ(atendidos.size(), 1u);
}

TEST_F(Fila, DoisRemetentesDoisLotesNaMesmaPassada) {
    relay.Texto(kAna, "oi");
    relay.Texto(kBeto, "olá");
    relay.Texto(kAna, "tudo bem?");
    LerFila(ctx);
    EXPECT_EQ(ctx.FPendentes.size(), 2u);
    t.relogio.Avancar(4);
    AtenderPendentes(ctx, Atender());
    ASSERT_EQ(atendidos.size(), 2u);
    for (const auto& p : atendidos) EXPECT_EQ(p.Partes.size(), p.Telefone == kAna ? 2u : 1u);
}

TEST_F(Fila, PausaETerminoDeixamOsLotesPendentes) {
    relay.Texto(kAna, "oi");
    relay.Texto(kBeto, "oi");
    LerFila(ctx);
    t.relogio.Avancar(10);

    pausa = true;
    AtenderPendentes(ctx, Atender());
    EXPECT_TRUE(atendidos.empty());
    EXPECT_EQ(ctx.FPendentes.size(), 2u);

    // a pause switched on during a turn stops before the next batch; the position moves past
    // the answered message only, never past the waiting one
    pausa = false;
    AtenderPendentes(ctx, [&](TPendente& p) {
        atendidos.push_back(p);
        pausa = true;
    });
    EXPECT_EQ(atendidos.size(), 1u);
    EXPECT_EQ(ctx.FPendentes.size(), 1u);
    EXPECT_EQ(ctx.FEmAndamento.size(), 0u);
    EXPECT_EQ(PosicaoGravada(), "1");

    pausa = false;
    t.terminar = true;
    AtenderPendentes(ctx, Atender());
    EXPECT_EQ(atendidos.size(), 1u);
    t.terminar = false;
    AtenderPendentes(ctx, Atender());
    EXPECT_EQ(atendidos.size(), 2u);
    EXPECT_EQ(PosicaoGravada(), "2");
}

TEST_F(Fila, ErroDeUmLoteNaoParaOsOutros) {
    relay.Texto(kAna, "oi");
    relay.Texto(kBeto, "oi");
    LerFila(ctx);
    t.relogio.Avancar(4);
    AtenderPendentes(ctx, [&](TPendente& p) {
        if (p.Telefone == kAna) throw std::runtime_error("banco caiu");
        atendidos.push_back(p);
    });
    EXPECT_TRUE(t.rel.TemLog("ERRO ao atender " + kAna + ": banco caiu"));
    ASSERT_EQ(atendidos.size(), 1u);
    EXPECT_EQ(atendidos[0].Telefone, kBeto);
    EXPECT_TRUE(ctx.FPendentes.empty());  // the failed batch is dropped
    EXPECT_EQ(PosicaoGravada(), "2");
}

TEST_F(Fila, PosicaoNuncaPassaLotePendente) {
    for (auto [tel, primeiro] : {std::pair{kAna, 120}, std::pair{kBeto, 95}}) {
        auto p = std::make_unique<TPendente>();
        p->RemoteJid = FakeRelayFila::JidDe(tel);
        p->PrimeiroId = primeiro;
        ctx.FPendentes[p->RemoteJid] = std::move(p);
    }
    ctx.FUltimoId = 130;
    SalvarUltimoId(ctx);
    EXPECT_EQ(PosicaoGravada(), "94");

    // a position that cannot be written is not an error
    ctx.FArquivoIni = t.pasta + "nao/existe/\x01/";
    EXPECT_NO_THROW(SalvarUltimoId(ctx));
}

// After a restart the relay hands out again what follows the saved position: the unanswered
// batch is rebuilt, the answered message is skipped as already stored.
TEST_F(Fila, ReinicioRefazOLotePendente) {
    relay.Texto(kBeto, "primeira do Beto");  // id 1
    LerFila(ctx);
    t.relogio.Avancar(1);
    relay.Texto(kAna, "oi, sou a Ana");  // id 2
    LerFila(ctx);
    t.relogio.Avancar(2);
    relay.Texto(kBeto, "segunda do Beto");  // id 3
    LerFila(ctx);
    t.relogio.Avancar(2);  // Ana quiet for 4 s, Beto for 2 s; Beto's first message is old but his batch is not due
    ASSERT_EQ(Lote(kBeto)->Ultima, SomarSegundos(t.relogio.agora, -2));
    AtenderPendentes(ctx, AtenderGravando());
    ASSERT_EQ(atendidos.size(), 1u);
    EXPECT_EQ(atendidos[0].Telefone, kAna);
    EXPECT_EQ(PosicaoGravada(), "0");

    // restart: in-memory state gone, position read back from the ini as the engine does at creation
    ctx.FPendentes.clear();
    ctx.enviados->Limpar();
    ctx.FUltimoId = Int64Ou(ArquivoIni(ctx.FArquivoIni).LerTexto("Fila", "UltimoId", "0"), 0);
    EXPECT_EQ(ctx.FUltimoId, 0);
    const size_t linhas = LinhasDeLog("<< ");
    LerFila(ctx);
    EXPECT_EQ(relay.UltimoDesde(), 0);
    EXPECT_EQ(Lote(kAna), nullptr);
    ASSERT_NE(Lote(kBeto), nullptr);
    EXPECT_EQ(Lote(kBeto)->Partes, (std::vector<std::string>{"primeira do Beto", "segunda do Beto"}));
    EXPECT_EQ(LinhasDeLog("<< "), linhas + 2);

    t.relogio.Avancar(4);
    AtenderPendentes(ctx, AtenderGravando());
    EXPECT_EQ(atendidos.size(), 2u);
    EXPECT_EQ(PosicaoGravada(), "3");
    relay.Texto(kAna, "nova");
    LerFila(ctx);
    EXPECT_EQ(relay.UltimoDesde(), 3);
}

TEST_F(Fila, MensagemDaLojaDuranteOTurnoSoEDecididaQuandoEleTermina) {
    ctx.Ajustar().FPausaMin = 45;
    relay.Texto(kAna, "tem dipirona?");
    relay.Texto(kBeto, "oi");
    LerFila(ctx);
    t.relogio.Avancar(10);
    DespacharPendentes(ctx, [] { return true; }, [](const TPendente&) {});
    ASSERT_EQ(ctx.FEmAndamento.size(), 2u);
    // Both turns run. The relay already has the echo of Ana's reply, whose send the gateway has
    // not answered yet (so its id is not known); a person writes to Beto from the store's phone.
    relay.DaLoja(kAna, "Temos sim!", "3EB0RESPOSTA");
    relay.DaLoja(kBeto, "Oi Beto, aqui é a Carla", "3EB0CARLA");
    LerFila(ctx);
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM ATENDE_CONVERSA"), 0);  // nothing decided while they run
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM ATENDE_MENSAGEM"), 0);

    ctx.enviados->Guardar("3EB0RESPOSTA");  // the gateway answered Ana's send
    ConcluirLote(ctx, FakeRelayFila::JidDe(kAna), false);
    EXPECT_EQ(PosicaoGravada(), "1");  // never past Beto's turn and the message held for it
    ConcluirLote(ctx, FakeRelayFila::JidDe(kBeto), false);
    EXPECT_EQ(LinhasDeLog("Atendente assumiu a conversa com " + kAna), 0u);
    EXPECT_EQ(LinhasDeLog("Atendente assumiu a conversa com " + kBeto), 1u);
    Resultado conv = t.db.Con().Abrir("SELECT TELEFONE, SITUACAO, PAUSADO_ATE FROM ATENDE_CONVERSA");
    ASSERT_EQ(conv.Quantidade(), 1u);
    EXPECT_EQ(conv.Campo("TELEFONE").ComoTexto(), kBeto);
    EXPECT_EQ(conv.Campo("SITUACAO").ComoTexto(), "A");
    EXPECT_EQ(conv.Campo("PAUSADO_ATE").ComoDataHora(), SomarMinutos(t.relogio.agora, 45));
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM ATENDE_MENSAGEM WHERE ORIGEM = 'A' AND MSG_ID = '3EB0CARLA'"), 1);
    EXPECT_EQ(PosicaoGravada(), "4");
    EXPECT_TRUE(ctx.FDaLojaRetidas.empty());
}

TEST_F(Fila, NomesETextosComEmojiSaoGuardados) {
    relay.Texto(kAna, "Oi 😀👍 tem protetor?", "Ana 🌸✨");
    LerFila(ctx);
    t.relogio.Avancar(4);
    AtenderPendentes(ctx, AtenderGravando());
    ASSERT_EQ(atendidos.size(), 1u);
    EXPECT_EQ(atendidos[0].Nome, "Ana 🌸✨");
    Resultado r = t.db.Con().Abrir(
        "SELECT C.NOME, M.TEXTO FROM ATENDE_MENSAGEM M JOIN ATENDE_CONVERSA C ON C.CODIGO = M.FK_CONVERSA");
    ASSERT_EQ(r.Quantidade(), 1u);
    EXPECT_EQ(r.Campo("NOME").ComoTexto(), "Ana ??");
    EXPECT_EQ(r.Campo("TEXTO").ComoTexto(), "Oi ?? tem protetor?");
}

TEST_F(Fila, UmTurnoPorContatoEONovoLoteEsperaOTurnoEmCurso) {
    relay.Texto(kAna, "oi");
    relay.Texto(kBeto, "oi");
    LerFila(ctx);
    t.relogio.Avancar(10);
    std::vector<std::string> iniciados;
    auto despachar = [&] {
        DespacharPendentes(ctx, [] { return true; }, [&](const TPendente& p) { iniciados.push_back(p.RemoteJid); });
    };
    despachar();
    ASSERT_EQ(iniciados.size(), 2u);
    EXPECT_EQ(ctx.FEmAndamento.size(), 2u);

    // Ana writes again while her turn runs: a batch of its own, held back until the turn ends
    relay.Texto(kAna, "e omeprazol?");
    LerFila(ctx);
    t.relogio.Avancar(10);
    despachar();
    EXPECT_EQ(iniciados.size(), 2u);
    EXPECT_EQ(ctx.FPendentes.size(), 1u);
    EXPECT_EQ(PosicaoGravada(), "0");  // never past a batch being answered

    ConcluirLote(ctx, iniciados[1], false);  // Beto's turn ends
    EXPECT_EQ(PosicaoGravada(), "0");
    const std::string ana = iniciados[0];
    ConcluirLote(ctx, ana, false);
    EXPECT_EQ(PosicaoGravada(), "2");  // Ana's second message still waits
    despachar();
    ASSERT_EQ(iniciados.size(), 3u);
    EXPECT_EQ(iniciados[2], ana);
    EXPECT_EQ(ctx.FEmAndamento.at(ana).Partes, std::vector<std::string>{"e omeprazol?"});
    ConcluirLote(ctx, ana, false);
    EXPECT_EQ(PosicaoGravada(), "3");
}

TEST_F(Fila, LoteDevolvidoVemAntesDoQueOContatoEscreveuDepois) {
    relay.Texto(kAna, "tem dipirona?");
    LerFila(ctx);
    t.relogio.Avancar(10);
    DespacharPendentes(ctx, [] { return true; }, [](const TPendente&) {});
    relay.Texto(kAna, "a de gotas");
    LerFila(ctx);
    ConcluirLote(ctx, ctx.FEmAndamento.begin()->first, true);  // the database went away mid-turn
    ASSERT_EQ(ctx.FPendentes.size(), 1u);
    const TPendente& lote = *ctx.FPendentes.begin()->second;
    EXPECT_EQ(lote.Partes, (std::vector<std::string>{"tem dipirona?", "a de gotas"}));
    EXPECT_EQ(lote.PrimeiroId, 1);
    EXPECT_EQ(PosicaoGravada(), "0");
}

TEST_F(Fila, PausaNaoIniciaTurnosNovosEOsEmCursoTerminam) {
    relay.Texto(kAna, "oi");
    relay.Texto(kBeto, "oi");
    LerFila(ctx);
    t.relogio.Avancar(10);
    int vagas = 1;
    std::vector<std::string> iniciados;
    auto despachar = [&] {
        DespacharPendentes(ctx, [&] { return vagas > 0; }, [&](const TPendente& p) {
            iniciados.push_back(p.RemoteJid);
            --vagas;
        });
    };
    despachar();
    ASSERT_EQ(iniciados.size(), 1u);  // one worker: the other batch waits for it
    pausa = true;
    ConcluirLote(ctx, iniciados[0], false);
    ++vagas;
    despachar();
    EXPECT_EQ(iniciados.size(), 1u);
    EXPECT_EQ(ctx.FPendentes.size(), 1u);
    pausa = false;
    despachar();
    EXPECT_EQ(iniciados.size(), 2u);
}
