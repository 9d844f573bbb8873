// The pool of turn workers on its own: no database, turns played by the test.
#include "engine/atendentes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "tests/support/relatorio_teste.h"

using namespace zv;
using namespace std::chrono_literals;

namespace {

// Turns that wait until the test lets them go.
struct Portao {
    std::mutex m;
    std::condition_variable cv;
    std::set<std::string> liberados;
    std::set<std::string> dentro;  // turns running now
    size_t maxDentro = 0;
    bool todos = false;

    void Entrar(const std::string& jid) {
        std::unique_lock<std::mutex> l(m);
        dentro.insert(jid);
        maxDentro = std::max(maxDentro, dentro.size());
        cv.notify_all();
        cv.wait(l, [&] { return todos || liberados.count(jid); });
        dentro.erase(jid);
    }
    void Liberar(const std::string& jid) {
        std::lock_guard<std::mutex> g(m);
        liberados.insert(jid);
        cv.notify_all();
    }
    void LiberarTodos() {
        std::lock_guard<std::mutex> g(m);
        todos = true;
        cv.notify_all();
    }
    bool EsperarDentro(size_t n) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, 10s, [&] { return dentro.size() >= n; });
    }
};

TPendente Lote(const std::string& jid) {
    TPendente p;
    p.RemoteJid = jid;
    p.Telefone = jid;
    return p;
}

std::vector<TAtendentes::TConcluido> EsperarConcluidos(TAtendentes& a, size_t n) {
    std::vector<TAtendentes::TConcluido> todos;
    const auto fim = std::chrono::steady_clock::now() + 10s;
    while (todos.size() < n && std::chrono::steady_clock::now() < fim) {
        a.AguardarConclusao(100);
        for (auto& c : a.Concluidos()) todos.push_back(c);
    }
    return todos;
}

class Atendentes : public ::testing::Test {
protected:
    Atendentes() {
        amb.rel = &rel;
        amb.terminar = &terminar;
    }
    TAtendentes Pool(std::function<void(TAmbiente&, TPendente&)> turno) {
        return TAtendentes(amb, std::move(turno), [this](TAmbiente&) { conexoes++; });
    }
    TAmbiente amb;
    zvt::RelatorioGravado rel;
    std::atomic<bool> terminar{false};
    std::atomic<int> conexoes{0};
    Portao portao;
};

}  // namespace

TEST_F(Atendentes, TurnosDeContatosDiferentesCorremJuntosCadaUmComSeuAmbiente) {
    std::mutex m;
    std::set<const TAmbiente*> ambientes;
    std::set<std::string> cnpjs;
    TAtendentes pool(amb, [&](TAmbiente& a, TPendente& p) {
        {
            std::lock_guard<std::mutex> g(m);
            ambientes.insert(&a);
            cnpjs.insert(a.Cfg().FCnpj);
        }
        portao.Entrar(p.RemoteJid);
    }, [](TAmbiente&) {});
    auto cfg = std::make_shared<TConfigLoja>();
    cfg->FCnpj = "111";
    for (const char* jid : {"a", "b", "c"}) pool.Iniciar(Lote(jid), cfg);
    ASSERT_TRUE(portao.EsperarDentro(3));
    EXPECT_EQ(pool.Ocupados(), 3u);
    portao.Liberar("b");
    auto fim = EsperarConcluidos(pool, 1);
    ASSERT_EQ(fim.size(), 1u);
    EXPECT_EQ(fim[0].remoteJid, "b");
    EXPECT_FALSE(fim[0].repetir);
    EXPECT_EQ(pool.Ocupados(), 2u);
    portao.LiberarTodos();
    EXPECT_EQ(EsperarConcluidos(pool, 2).size(), 2u);
    EXPECT_EQ(ambientes.size(), 3u);  // never one connection or HTTP client for two turns at once
    EXPECT_EQ(cnpjs, std::set<std::string>{"111"});
}

TEST_F(Atendentes, ErrosDoTurno) {
    auto pool = Pool([&](TAmbiente&, TPendente& p) {
        if (p.RemoteJid == "repetir") throw ErroRepetirLote("conexão perdida");
        if (p.RemoteJid == "falha") throw std::runtime_error("coluna inexistente");
    });
    for (const char* jid : {"repetir", "falha", "ok"}) pool.Iniciar(Lote(jid), std::make_shared<TConfigLoja>());
    auto fim = EsperarConcluidos(pool, 3);
    ASSERT_EQ(fim.size(), 3u);
    std::map<std::string, bool> repetir;
    for (auto& c : fim) repetir[c.remoteJid] = c.repetir;
    EXPECT_TRUE(repetir["repetir"]);   // back to the list: nothing reached the customer
    EXPECT_FALSE(repetir["falha"]);    // logged and dropped, as with one worker
    EXPECT_FALSE(repetir["ok"]);
    EXPECT_TRUE(rel.TemLog("ERRO ao atender falha: coluna inexistente"));
    EXPECT_TRUE(rel.TemLog("ERRO ao atender repetir (fica para a próxima passada): conexão perdida"));
}

TEST_F(Atendentes, BancoForaDoArDevolveOLoteSemAtender) {
    std::atomic<int> turnos{0};
    TAtendentes pool(amb, [&](TAmbiente&, TPendente&) { turnos++; },
                     [](TAmbiente&) { throw ErroBanco("servidor fora do ar"); });
    pool.Iniciar(Lote("a"), std::make_shared<TConfigLoja>());
    auto fim = EsperarConcluidos(pool, 1);
    ASSERT_EQ(fim.size(), 1u);
    EXPECT_TRUE(fim[0].repetir);
    EXPECT_EQ(turnos.load(), 0);
}

TEST_F(Atendentes, TerminarAbandonaOsTurnosEmCursoParaORecomeco) {
    auto pool = std::make_unique<TAtendentes>(amb, [&](TAmbiente& a, TPendente& p) {
        portao.Entrar(p.RemoteJid);
        if (a.Terminando()) throw std::runtime_error("cortado");
    }, [](TAmbiente&) {});
    pool->Iniciar(Lote("a"), std::make_shared<TConfigLoja>());
    pool->Iniciar(Lote("b"), std::make_shared<TConfigLoja>());
    ASSERT_TRUE(portao.EsperarDentro(2));
    terminar = true;
    portao.LiberarTodos();
    auto fim = EsperarConcluidos(*pool, 2);
    ASSERT_EQ(fim.size(), 2u);
    for (auto& c : fim) EXPECT_TRUE(c.repetir) << c.remoteJid;
    EXPECT_FALSE(rel.TemLog("ERRO"));  // a stop is no error
    pool.reset();                      // joins every worker
}

TEST_F(Atendentes, TrabalhadorOciosoEncerraEOPoolCresceDeNovo) {
    // Every worker's environment copies the model's: the token's count tells how many live
    // (beyond this one and the model's).
    auto token = std::make_shared<int>(0);
    amb.ambiente = [token](const std::string&) { return std::string(); };
    TAtendentes pool(amb, [&](TAmbiente&, TPendente& p) { portao.Entrar(p.RemoteJid); },
                     [this](TAmbiente&) { conexoes++; }, 50ms);
    for (const char* jid : {"a", "b", "c"}) pool.Iniciar(Lote(jid), std::make_shared<TConfigLoja>());
    ASSERT_TRUE(portao.EsperarDentro(3));
    EXPECT_EQ(pool.Trabalhadores(), 3u);
    EXPECT_EQ(token.use_count(), 5);
    portao.LiberarTodos();
    ASSERT_EQ(EsperarConcluidos(pool, 3).size(), 3u);

    const auto fim = std::chrono::steady_clock::now() + 10s;
    while ((pool.Trabalhadores() > 0 || token.use_count() > 2) && std::chrono::steady_clock::now() < fim) {
        pool.AguardarConclusao(10);
        EXPECT_TRUE(pool.Concluidos().empty());
    }
    EXPECT_EQ(pool.Trabalhadores(), 0u);
    EXPECT_EQ(token.use_count(), 2);  // the workers' environments, connections included, are gone

    pool.Iniciar(Lote("d"), std::make_shared<TConfigLoja>());
    auto depois = EsperarConcluidos(pool, 1);
    ASSERT_EQ(depois.size(), 1u);
    EXPECT_EQ(depois[0].remoteJid, "d");
    EXPECT_FALSE(depois[0].repetir);
    EXPECT_EQ(conexoes.load(), 4);  // a new worker, with a new connection
}

TEST_F(Atendentes, TrabalhadorQueEncerraNuncaPerdeNemRepeteUmTurno) {
    // Idle for 1 ms: tasks keep arriving just as workers decide to end.
    std::mutex m;
    std::map<std::string, int> turnos;
    TAtendentes pool(amb, [&](TAmbiente&, TPendente& p) {
        std::lock_guard<std::mutex> g(m);
        turnos[p.RemoteJid]++;
    }, [](TAmbiente&) {}, 1ms);
    std::map<std::string, int> concluidos;
    int n = 0;
    for (int rodada = 0; rodada < 400; ++rodada) {
        const int lote = 1 + rodada % 4;
        for (int i = 0; i < lote; ++i) pool.Iniciar(Lote("c" + std::to_string(n++)), std::make_shared<TConfigLoja>());
        for (const auto& c : EsperarConcluidos(pool, static_cast<size_t>(lote))) {
            EXPECT_FALSE(c.repetir);
            concluidos[c.remoteJid]++;
        }
        // Lands before, at or after the workers' idle deadline.
        const auto ate = std::chrono::steady_clock::now() + std::chrono::microseconds(rodada % 7 * 300);
        while (std::chrono::steady_clock::now() < ate) std::this_thread::yield();
    }
    EXPECT_EQ(concluidos.size(), static_cast<size_t>(n));
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(turnos.size(), static_cast<size_t>(n));
    for (const auto& [jid, vezes] : turnos) EXPECT_EQ(vezes, 1) << jid;
    for (const auto& [jid, vezes] : concluidos) EXPECT_EQ(vezes, 1) << jid;
    EXPECT_EQ(pool.Ocupados(), 0u);
}

// The main loop swaps its settings snapshot while it starts workers: a new worker's environment
// is made on the starting thread, so the swap never races with it (run under ThreadSanitizer
// by ./dev tsan), and each turn works with the snapshot it was given.
TEST_F(Atendentes, ConfiguracaoRecarregadaEnquantoAtendentesNascem) {
    std::mutex m;
    std::map<std::string, std::string> vistos;
    TAtendentes pool(amb, [&](TAmbiente& a, TPendente& p) {
        {
            std::lock_guard<std::mutex> g(m);
            vistos[p.RemoteJid] = a.Cfg().FCnpj;
        }
        portao.Entrar(p.RemoteJid);
    }, [](TAmbiente&) {});
    constexpr int kTurnos = 12;
    for (int i = 0; i < kTurnos; ++i) {
        auto cfg = std::make_shared<TConfigLoja>();
        cfg->FCnpj = "cnpj" + std::to_string(i);
        pool.Iniciar(Lote("c" + std::to_string(i)), cfg);  // every one on a new worker
        for (int j = 0; j < 200; ++j) amb.Ajustar().FPausaMin = i * 1000 + j;
    }
    ASSERT_TRUE(portao.EsperarDentro(kTurnos));
    portao.LiberarTodos();
    EXPECT_EQ(EsperarConcluidos(pool, kTurnos).size(), static_cast<size_t>(kTurnos));
    for (int i = 0; i < kTurnos; ++i) EXPECT_EQ(vistos["c" + std::to_string(i)], "cnpj" + std::to_string(i));
}
