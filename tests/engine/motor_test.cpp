#include "engine/motor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/regex.h"
#include "common/texto.h"
#include "engine/conexao_banco.h"
#include "engine/fila.h"
#include "tests/support/banco_teste.h"

using namespace zv;
namespace fs = std::filesystem;

namespace {

// Runs queued closures only when asked, so tests see exactly what was queued and in what order.
class DespachanteManual : public IDespachante {
public:
    void Enfileirar(std::function<void()> f) override {
        std::lock_guard<std::mutex> g(m);
        fila.push_back(std::move(f));
    }
    void Entregar() {
        std::vector<std::function<void()>> v;
        {
            std::lock_guard<std::mutex> g(m);
            v.swap(fila);
        }
        for (auto& f : v) f();
    }
    std::mutex m;
    std::vector<std::function<void()>> fila;
};

class RelogioFixo : public IRelogio {
public:
    TDateTime agora = CodificarDataHora(2026, 12, 16, 9, 30, 5);
    TDateTime Agora() const override { return agora; }
};

std::vector<std::string> Linhas(const std::string& arquivo) {
    std::vector<std::string> v;
    for (auto& l : Dividir(zvt::LerArquivo(arquivo), '\n'))
        if (!l.empty()) v.push_back(l);
    return v;
}

}  // namespace

TEST(Motor, LogVaiParaOArquivoDoDiaEParaAJanelaEmOrdem) {
    std::string pasta = zvt::PastaTemporaria("motor");
    DespachanteManual d;
    RelogioFixo relogio;
    TAtendeMotor m(pasta, d, &relogio);
    std::vector<std::string> recebidas;
    m.OnLog = [&](const std::string& s) { recebidas.push_back(s); };
    m.Log("primeira");
    m.Log("<< Olá, tem dipirona? 😀");
    EXPECT_TRUE(recebidas.empty());  // nothing runs on the engine's side
    d.Entregar();
    ASSERT_EQ(recebidas.size(), 2u);
    EXPECT_EQ(recebidas[0], "16/12 09:30:05  primeira");
    std::string arq = pasta + "/Logs/Zelvora_20261216.log";
    EXPECT_EQ(zvt::LerArquivo(arq), "16/12 09:30:05  primeira\r\n16/12 09:30:05  << Olá, tem dipirona? 😀\r\n");
    // A log folder that cannot be written does not stop the window from getting the line.
    fs::remove_all(pasta + "/Logs");
    zvt::EscreverArquivo(pasta + "/Logs", "um arquivo no lugar da pasta");
    m.Log("sem arquivo");
    d.Entregar();
    EXPECT_EQ(recebidas.back(), "16/12 09:30:05  sem arquivo");
    zvt::ApagarPasta(pasta);
}

// A customer's CR/LF must not forge a whole log line; the day's log holds customer texts, so
// only its owner reads it, and a planted link never receives the lines.
TEST(Motor, LogDeUmaLinhaSoESoParaODono) {
    std::string pasta = zvt::PastaTemporaria("motor_log_seguro");
    DespachanteManual d;
    RelogioFixo relogio;
    TAtendeMotor m(pasta, d, &relogio);
    std::vector<std::string> recebidas;
    m.OnLog = [&](const std::string& s) { recebidas.push_back(s); };
    m.Log("<< oi\r\n16/12 09:30:05  SITUAÇÃO: verde - atendendo\x1b[2J");
    d.Entregar();
    const std::string arq = pasta + "/Logs/Zelvora_20261216.log";
    const auto linhas = Linhas(arq);
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(linhas[0], "16/12 09:30:05  << oi  16/12 09:30:05  SITUAÇÃO: verde - atendendo?[2J\r");
    ASSERT_EQ(recebidas.size(), 1u);
    EXPECT_EQ(recebidas[0] + "\r", linhas[0]);
    EXPECT_EQ(fs::status(pasta + "/Logs").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(arq).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    fs::remove(arq);
    const std::string alvo = pasta + "/alvo.txt";
    zvt::EscreverArquivo(alvo, "");
    fs::create_symlink(alvo, arq);
    m.Log("desviada?");
    EXPECT_EQ(zvt::LerArquivo(alvo), "");
    zvt::ApagarPasta(pasta);
}

TEST(Motor, StatusRegistraSoMudancasDeCorOuTextoVermelhoNovo) {
    std::string pasta = zvt::PastaTemporaria("motor");
    DespachanteManual d;
    RelogioFixo relogio;
    TAtendeMotor m(pasta, d, &relogio);
    std::vector<std::pair<std::string, bool>> status;
    m.OnStatus = [&](const std::string& t, bool ok) { status.emplace_back(t, ok); };
    m.Status("Atendendo - 09:30", true);
    m.Status("Atendendo - 09:31", true);   // still green: no new line
    m.Status("Sem token", false);
    m.Status("Sem token", false);          // same red text: no new line
    m.Status("Robô desligado", false);     // new red text
    m.Status("Atendendo - 09:40", true);
    d.Entregar();
    EXPECT_EQ(status.size(), 6u);  // the window sees every status
    auto linhas = Linhas(pasta + "/Logs/Zelvora_20261216.log");
    std::vector<std::string> esperado = {
        "16/12 09:30:05  SITUAÇÃO: verde - atendendo\r",
        "16/12 09:30:05  SITUAÇÃO: vermelho - Sem token\r",
        "16/12 09:30:05  SITUAÇÃO: vermelho - Robô desligado\r",
        "16/12 09:30:05  SITUAÇÃO: verde - atendendo\r",
    };
    EXPECT_EQ(linhas, esperado);
    zvt::ApagarPasta(pasta);
}

// Two failures that take turns on every pass are one line a minute each; red after green is
// always told.
TEST(Motor, VermelhosQueSeAlternamUmaLinhaPorMinuto) {
    std::string pasta = zvt::PastaTemporaria("motor");
    DespachanteManual d;
    RelogioFixo relogio;
    TAtendeMotor m(pasta, d, &relogio);
    for (int i = 0; i < 3; ++i) {
        m.Status("Erro: banco fora do ar", false);
        m.Status("Sem resposta do servidor da Drav (0)", false);
    }
    m.Status("Atendendo - 09:30", true);
    m.Status("Erro: banco fora do ar", false);
    relogio.agora = SomarSegundos(relogio.agora, 60);
    m.Status("Sem resposta do servidor da Drav (0)", false);
    auto linhas = Linhas(pasta + "/Logs/Zelvora_20261216.log");
    std::vector<std::string> esperado = {
        "16/12 09:30:05  SITUAÇÃO: vermelho - Erro: banco fora do ar\r",
        "16/12 09:30:05  SITUAÇÃO: vermelho - Sem resposta do servidor da Drav (0)\r",
        "16/12 09:30:05  SITUAÇÃO: verde - atendendo\r",
        "16/12 09:30:05  SITUAÇÃO: vermelho - Erro: banco fora do ar\r",
        "16/12 09:31:05  SITUAÇÃO: vermelho - Sem resposta do servidor da Drav (0) (repetido 2 vezes desde 09:30:05)\r",
    };
    EXPECT_EQ(linhas, esperado);
    zvt::ApagarPasta(pasta);
}

TEST(Motor, AvisosAindaNaFilaQuandoOMotorSomeNaoChegamAJanela) {
    std::string pasta = zvt::PastaTemporaria("motor");
    DespachanteManual d;
    RelogioFixo relogio;
    int chamadas = 0;
    {
        TAtendeMotor m(pasta, d, &relogio);
        m.OnLog = [&](const std::string&) { chamadas++; };
        m.OnStatus = [&](const std::string&, bool) { chamadas++; };
        m.OnAviso = [&](const std::string&, const std::string&) { chamadas++; };
        m.Log("antes");
        d.Entregar();
        EXPECT_EQ(chamadas, 1);
        m.Log("depois");
        m.Status("Erro: x", false);
        m.Aviso("t", "x");
    }
    d.Entregar();  // the engine is gone: nothing runs
    EXPECT_EQ(chamadas, 1);
    zvt::ApagarPasta(pasta);
}

TEST(Motor, EsperarVoltaLogoAoPedirParaTerminar) {
    TContexto ctx;
    std::atomic<bool> terminar{false};
    ctx.terminar = &terminar;
    auto inicio = std::chrono::steady_clock::now();
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        terminar = true;
    });
    ctx.Esperar(20000);
    t.join();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio).count();
    EXPECT_LT(ms, 2000);
}

TEST(Motor, LeFilaETestesDoIniAoCriar) {
    std::string pasta = zvt::PastaTemporaria("motor");
    zvt::EscreverArquivo(pasta + "/Zelvora.ini",
                         "[fila]\r\nultimoid=123456789012\r\n[Teste]\r\nNaoEnviar=1\r\n[BD]\r\nSenhaPadrao=outra\r\n");
    DespachanteManual d;
    TAtendeMotor m(pasta, d);
    EXPECT_EQ(m.Contexto().FUltimoId, 123456789012);
    EXPECT_TRUE(m.Contexto().Cfg().FNaoEnviar);
    EXPECT_FALSE(m.Contexto().Cfg().FSimulador);
    EXPECT_EQ(m.Contexto().FSenhaPadrao, "outra");
    zvt::ApagarPasta(pasta);
}

// --- ConectarBanco

namespace {

struct PastaPrograma {
    PastaPrograma() : pasta(zvt::PastaTemporaria("prog") + "/") { ctx.FPasta = pasta; }
    ~PastaPrograma() { zvt::ApagarPasta(pasta); }
    void CopiarBiblioteca(const std::string& nome) {
        fs::copy_file(SistemaLib(), pasta + nome, fs::copy_options::overwrite_existing);
    }
    static std::string SistemaLib() {
        for (const char* p : {"/usr/lib/x86_64-linux-gnu/libfbclient.so.2", "/usr/lib/libfbclient.so.2"})
            if (fs::exists(p)) return fs::canonical(p).string();
        return "";
    }
    std::string pasta;
    TContexto ctx;
};

std::string Mensagem(TContexto& ctx) {
    try {
        ConectarBanco(ctx);
    } catch (const ErroBanco& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(ConectarBanco, SemBancoIniDizOndeProcurou) {
    PastaPrograma p;
    EXPECT_EQ(Mensagem(p.ctx), "Banco.ini não encontrado em " + p.pasta +
                                   " (o Zelvora precisa ficar na pasta do sistema).");
}

TEST(ConectarBanco, BibliotecaDoSistemaConectaEDepoisSoElaETentada) {
    zvt::BancoTeste db(false, false);
    PastaPrograma p;
    zvt::EscreverArquivo(p.pasta + "Banco.ini", db.TextoBancoIni());
    // the test database is open here; embedded Firebird shares it within one process
    ConectarBanco(p.ctx);
    ASSERT_TRUE(p.ctx.FCon);
    EXPECT_EQ(p.ctx.FLibOk, "libfbclient.so.2");
    EXPECT_EQ(p.ctx.FCon->Escalar("SELECT 1 FROM RDB$DATABASE").ComoInteiro(), 1);
    ConectarBanco(p.ctx);  // already connected: nothing changes
    EXPECT_EQ(p.ctx.FLibOk, "libfbclient.so.2");
}

TEST(ConectarBanco, VendorLibComCaminhoOuNomeNaPastaDoPrograma) {
    if (PastaPrograma::SistemaLib().empty()) GTEST_SKIP() << "libfbclient.so.2 não encontrada";
    zvt::BancoTeste db(false, false);
    {
        PastaPrograma p;
        p.CopiarBiblioteca("minha_fb.so");
        zvt::EscreverArquivo(p.pasta + "Banco.ini", db.TextoBancoIni() + "VendorLib=  minha_fb.so  \r\n");
        ConectarBanco(p.ctx);
        EXPECT_EQ(p.ctx.FLibOk, p.pasta + "minha_fb.so");
    }
    {
        PastaPrograma p;
        zvt::EscreverArquivo(p.pasta + "Banco.ini",
                             db.TextoBancoIni() + "VendorLib=" + PastaPrograma::SistemaLib() + "\r\n");
        ConectarBanco(p.ctx);
        EXPECT_EQ(p.ctx.FLibOk, PastaPrograma::SistemaLib());
    }
    {
        PastaPrograma p;  // a named library that is not there: no candidate at all
        zvt::EscreverArquivo(p.pasta + "Banco.ini", db.TextoBancoIni() + "VendorLib=nao_ha.so\r\n");
        EXPECT_EQ(Mensagem(p.ctx), "Não foi possível conectar ao banco com nenhuma biblioteca do Firebird.\r\n"
                                   "nao_ha.so: não encontrada (" + p.pasta + "nao_ha.so): confira VendorLib em Banco.ini");
        EXPECT_EQ(p.ctx.FLibOk, "");
    }
}

TEST(ConectarBanco, ServidorForaDoArDizPrimeiroOQueConferir) {
    if (PastaPrograma::SistemaLib().empty()) GTEST_SKIP() << "libfbclient.so.2 não encontrada";
    PastaPrograma p;
    p.CopiarBiblioteca("libfbclient.so");
    p.CopiarBiblioteca("libfbclient.so.2");
    // a port where nothing listens
    zvt::EscreverArquivo(p.pasta + "Banco.ini", "[BD]\r\nIP=127.0.0.1\r\nPort=1\r\nPath=/tmp/x.fdb\r\n");
    std::string m = Mensagem(p.ctx);
    auto linhas = Dividir(Substituir(m, "\r\n", "\n"), '\n');
    // The libraries loaded: what to check comes first, then the server's own words once.
    ASSERT_EQ(linhas.size(), 2u) << m;
    EXPECT_EQ(linhas[0],
              "Não foi possível conectar ao banco: nada respondeu nesse endereço: confira IP e Port em Banco.ini e se o "
              "servidor Firebird está no ar (servidor 127.0.0.1, porta 1, banco \"/tmp/x.fdb\", usuário SYSDBA)");
    EXPECT_TRUE(ComecaCom(linhas[1], "   libfbclient.so.2: ")) << linhas[1];
    EXPECT_EQ(p.ctx.FLibOk, "");
    EXPECT_FALSE(p.ctx.FCon);
}

// --- the main loop, on its own thread

namespace {

class RelogioAjustavel : public IRelogio {
public:
    TDateTime Agora() const override {
        std::lock_guard<std::mutex> g(m);
        return agora;
    }
    void Avancar(int s) {
        std::lock_guard<std::mutex> g(m);
        agora = SomarSegundos(agora, s);
    }
    mutable std::mutex m;
    TDateTime agora = CodificarDataHora(2026, 12, 16, 10, 0, 0);
};

struct MotorRodando {
    explicit MotorRodando(const std::string& maisIni = "") : pasta(zvt::PastaTemporaria("loop") + "/") {
        zvt::EscreverArquivo(pasta + "Banco.ini", db.TextoBancoIni());
        zvt::EscreverArquivo(pasta + "Zelvora.ini", "[Servidor]\r\nURL=http://127.0.0.1:9/\r\n" + maisIni);
        motor = std::make_unique<TAtendeMotor>(pasta, despachante, &relogio);
        motor->OnStatus = [this](const std::string& t, bool ok) {
            std::lock_guard<std::mutex> g(m);
            status.emplace_back(t, ok);
        };
    }
    ~MotorRodando() {
        motor->Terminate();
        motor->WaitFor(5000);
        motor.reset();
        zvt::ApagarPasta(pasta);
    }
    size_t Contar(const std::string& texto) {
        std::lock_guard<std::mutex> g(m);
        return std::count_if(status.begin(), status.end(), [&](auto& s) { return s.first == texto; });
    }
    bool EsperarStatus(const std::string& texto, int ms) {
        for (int i = 0; i < ms / 50; ++i) {
            if (Contar(texto) > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    zvt::BancoTeste db;
    std::string pasta;
    DespachanteThread despachante;
    RelogioAjustavel relogio;
    std::unique_ptr<TAtendeMotor> motor;
    std::mutex m;
    std::vector<std::pair<std::string, bool>> status;
};

}  // namespace

TEST(LacoPrincipal, ConfiguracaoInutilEsperaVinteSegundosEntreTentativas) {
    MotorRodando r;
    r.db.Con().Executar("UPDATE EMPRESA SET ZOZOZOVODIZ_TOKEN = NULL");
    const std::string semToken = "Loja sem token do atendimento: abra a Dozazodire para receber do Quivra";
    r.motor->Start();
    ASSERT_TRUE(r.EsperarStatus(semToken, 10000));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(r.Contar(semToken), 1u);  // the next attempt only after 20 s
    auto inicio = std::chrono::steady_clock::now();
    r.motor->Terminate();
    EXPECT_TRUE(r.motor->WaitFor(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::milliseconds(1000));
}

TEST(LacoPrincipal, ConfiguracaoBoaRecarregaDepoisDeUmMinuto) {
    MotorRodando r;
    r.motor->Start();
    // Loaded and serving: the robot switched off in the database shows only after a minute.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    r.db.Con().Executar("UPDATE ATENDE_CONFIG SET ROBO_ATIVO = 'N'");
    r.relogio.Avancar(30);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(r.Contar("Robô desligado na configuração da loja"), 0u);
    r.relogio.Avancar(31);
    EXPECT_TRUE(r.EsperarStatus("Robô desligado na configuração da loja", 5000));
}

TEST(LacoPrincipal, ErroNoPassoFechaAConexaoEMostraVermelho) {
    MotorRodando r;
    zvt::EscreverArquivo(r.pasta + "Banco.ini", "[BD]\r\nIP=127.0.0.1\r\nPort=1\r\nPath=/x.fdb\r\n");
    r.motor->Start();
    // status is written by the window's dispatcher thread: read it under its lock only
    auto vazio = [&r] {
        std::lock_guard<std::mutex> g(r.m);
        return r.status.empty();
    };
    for (int i = 0; i < 100 && vazio(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> g(r.m);
    ASSERT_FALSE(r.status.empty());
    EXPECT_FALSE(r.status[0].second);
    EXPECT_TRUE(ComecaCom(r.status[0].first,
                          "Erro: Não foi possível conectar ao banco: nada respondeu nesse endereço: confira IP e Port"))
        << r.status[0].first;
}

// A database that stays down fails every pass (each 12 s): the day's log gets the error once a
// minute, not on every pass.
TEST(LacoPrincipal, MesmoErroACadaPassoUmaVezPorMinutoNoLog) {
    MotorRodando r;
    zvt::EscreverArquivo(r.pasta + "Banco.ini", "[BD]\r\nIP=127.0.0.1\r\nPort=1\r\nPath=/x.fdb\r\n");
    r.motor->Start();
    auto passos = [&r] {
        std::lock_guard<std::mutex> g(r.m);
        return r.status.size();
    };
    for (int i = 0; i < 300 && passos() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_GE(passos(), 2u);  // two failed passes within the test clock's same minute
    const std::string log = zvt::LerArquivo(r.motor->ArquivoLog(r.relogio.Agora()));
    auto contar = [&log](const std::string& s) {
        size_t n = 0;
        for (size_t p = log.find(s); p != std::string::npos; p = log.find(s, p + 1)) ++n;
        return n;
    };
    EXPECT_EQ(contar("  ERRO: Não foi possível conectar ao banco"), 1u) << log;
    EXPECT_EQ(contar("SITUAÇÃO: vermelho - Erro: Não foi possível conectar ao banco"), 1u) << log;
}

// A program folder that cannot keep the log or the queue position: red, naming the folder,
// with a notice, and the relay is not polled.
TEST(LacoPrincipal, PastaSemGravacaoFicaVermelhoEAvisa) {
    std::vector<std::string> avisos;  // outlives the engine, which calls into it
    MotorRodando r;
    zvt::EscreverArquivo(r.pasta + "Logs", "um arquivo onde devia estar a pasta");
    r.motor->OnAviso = [&r, &avisos](const std::string& titulo, const std::string& texto) {
        std::lock_guard<std::mutex> g(r.m);
        avisos.push_back(titulo + ": " + texto);
    };
    r.motor->Start();
    const std::string esperado = "Sem gravação na pasta do programa " + r.pasta +
                                 " (não foi possível abrir o log em " + r.pasta +
                                 "Logs: não é uma pasta): o robô não atende sem o log e a posição da fila";
    ASSERT_TRUE(r.EsperarStatus(esperado, 15000));
    std::lock_guard<std::mutex> g(r.m);
    EXPECT_EQ(avisos, std::vector<std::string>{"Zelvora: pasta sem gravação: " + esperado});
    for (const auto& [texto, ok] : r.status) EXPECT_FALSE(ok) << texto;
}

// A pattern that gives up while the engine runs is a line of its log naming the pattern's
// purpose; the text it read, a customer's, stays out of the log.
TEST(LacoPrincipal, ExpressaoQueDesisteVaiParaOLogSemOTexto) {
    MotorRodando r;
    r.motor->Start();
    const Regex armadilha(Padrao{"teste de retrocesso", R"((\w+\s?)+$)"}, 1000);
    const std::string texto = std::string(40, 'a') + " segredo do cliente!";
    const std::string linha = "ERRO na expressão regular \"teste de retrocesso\": match limit exceeded";
    std::string log;
    // Until the engine took the reports, they go to standard error.
    for (int i = 0; i < 200 && log.find(linha) == std::string::npos; ++i) {
        EXPECT_FALSE(armadilha.Casa(texto));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        log = zvt::LerArquivo(r.motor->ArquivoLog(r.relogio.Agora()));
    }
    EXPECT_NE(log.find(linha + " (lida como sem casamento)"), std::string::npos) << log;
    EXPECT_EQ(log.find("segredo"), std::string::npos);
}

// A saved queue position past 2^53 - 1 would ask the relay for nothing ever again: the start
// says so in the day log and in the status, with what to do, and the relay is not asked.
TEST(LacoPrincipal, PosicaoDaFilaForaDoIntervaloAvisadaAoIniciar) {
    MotorRodando r("[Fila]\r\nUltimoId=9223372036854775807\r\n");
    EXPECT_EQ(r.motor->Contexto().FPosicaoRecusada, "9223372036854775807");
    r.motor->Start();
    ASSERT_TRUE(r.EsperarStatus(TextoPosicaoRecusada("9223372036854775807"), 10000));
    const std::string log = zvt::LerArquivo(r.pasta + "Logs/Zelvora_20261216.log");
    EXPECT_NE(log.find("ERRO: [Fila] UltimoId=9223372036854775807 no Zelvora.ini não é uma posição da fila"),
              std::string::npos)
        << log;
}
