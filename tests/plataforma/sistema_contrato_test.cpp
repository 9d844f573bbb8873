// What the programs rely on from the named lock and the named signal of ISistema, the same on
// every system (single instance, restart requests). What only one system has stays beside its
// implementation's tests: the holder's pid and user and the user check on Linux
// (tests/shell/inicio_test.cpp), Global\ names and two real processes on Windows
// (tests/plataforma/windows/plataforma_windows_test.cpp).
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "plataforma/plataforma.h"
#include "plataforma/so.h"

namespace zv {
namespace {

// A name of their own for each test process: tests run in parallel on one machine.
std::string NomeUnico(const std::string& base) { return base + "_" + std::to_string(so::IdProcesso()); }

// Runs f on a thread of its own: a Windows mutex belongs to a thread, and the thread that holds
// it would get it again through any handle.
template <class F>
auto NoutraThread(F f) {
    return std::async(std::launch::async, f).get();
}

TEST(TravaNomeada, UmDonoPorVezELiberadaAoFechar) {
    ISistema& s = SistemaAtual();
    const std::string nome = NomeUnico("TesteTrava");
    auto a = s.Trava(nome);
    auto b = s.Trava(nome);
    bool existia = true;
    std::string erro;
    ASSERT_TRUE(a->Criar(existia, erro)) << erro;
    EXPECT_FALSE(existia);
    EXPECT_TRUE(a->Possuir(0));
    ASSERT_TRUE(b->Criar(existia, erro));
    EXPECT_TRUE(existia);
    EXPECT_FALSE(NoutraThread([&] { return b->Possuir(150); }));
    a->Liberar();
    EXPECT_TRUE(NoutraThread([&] { return b->Possuir(0); }));
    // Another name is another lock.
    auto c = s.Trava(nome + "x");
    ASSERT_TRUE(c->Criar(existia, erro));
    EXPECT_FALSE(existia);
}

TEST(SinalNomeado, VistoUmaVezPorSinalENaoAbertoSemDono) {
    ISistema& s = SistemaAtual();
    const std::string nome = NomeUnico("TesteSinal");
    std::string erro;
    EXPECT_EQ(s.Sinalizar(nome, erro), ResultadoSinal::NaoAberto);
    auto sinal = s.Sinal(nome);
    ASSERT_TRUE(sinal->Criar(erro)) << erro;
    EXPECT_FALSE(sinal->Sinalizado());
    EXPECT_EQ(s.Sinalizar(nome, erro), ResultadoSinal::Enviado);
    EXPECT_TRUE(sinal->Sinalizado());
    EXPECT_FALSE(sinal->Sinalizado());  // auto-reset
    // A second holder of the same name cannot be made while the first exists.
    auto outro = s.Sinal(nome);
    EXPECT_FALSE(outro->Criar(erro));
    sinal->Fechar();
    EXPECT_EQ(s.Sinalizar(nome, erro), ResultadoSinal::NaoAberto);
}

}  // namespace
}  // namespace zv
