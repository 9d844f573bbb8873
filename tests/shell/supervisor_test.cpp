// The real `zelvora -servico` under a service manager: the notify socket is one this test
// binds and reads, as systemd's would be. Ready once the store's settings load, the status line
// as it changes, and the watchdog's pings from the main loop, also while every pass fails.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

#include "plataforma/linux/sistema_linux.h"
#include "tests/support/banco_teste.h"
#include "tests/support/processo.h"
#include "tests/support/simulador.h"

using namespace zv;
using namespace std::chrono_literals;

namespace {

// A datagram socket at `nome` (a path, or "@" and an abstract name), as NOTIFY_SOCKET names it.
class SoqueteNotificacao {
public:
    explicit SoqueteNotificacao(const std::string& nome) : nome_(nome) {
        sockaddr_un a{};
        socklen_t tam = 0;
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ok_ = fd_ >= 0 && linux_::EnderecoNotificacao(nome, a, tam) &&
              ::bind(fd_, reinterpret_cast<sockaddr*>(&a), tam) == 0;
    }
    ~SoqueteNotificacao() {
        if (fd_ >= 0) ::close(fd_);
        if (!nome_.empty() && nome_[0] == '/') ::unlink(nome_.c_str());
    }
    bool Ok() const { return ok_; }
    // Reads what arrives until `feito` holds for what was read so far, or the time is up.
    bool Esperar(const std::function<bool(const std::vector<std::string>&)>& feito, std::chrono::seconds limite) {
        const auto fim = std::chrono::steady_clock::now() + limite;
        while (!feito(mensagens)) {
            const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fim - std::chrono::steady_clock::now());
            if (resta.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::min<long long>(resta.count(), 200))) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n > 0) mensagens.emplace_back(buf, static_cast<size_t>(n));
        }
        return true;
    }
    std::vector<std::string> mensagens;

private:
    std::string nome_;
    int fd_ = -1;
    bool ok_ = false;
};

size_t Contar(const std::vector<std::string>& m, const std::string& prefixo) {
    return std::count_if(m.begin(), m.end(), [&](const std::string& s) { return s.rfind(prefixo, 0) == 0; });
}

std::string Juntas(const std::vector<std::string>& m) {
    std::string s;
    for (const auto& l : m) s += l + "\n";
    return s;
}

}  // namespace

TEST(SupervisorDoServico, EnderecoEVigiaDoAmbiente) {
    sockaddr_un a{};
    socklen_t tam = 0;
    ASSERT_TRUE(linux_::EnderecoNotificacao("/run/systemd/notify", a, tam));
    EXPECT_STREQ(a.sun_path, "/run/systemd/notify");
    ASSERT_TRUE(linux_::EnderecoNotificacao("@zv/notificar", a, tam));
    EXPECT_EQ(a.sun_path[0], '\0');  // abstract: the name follows a NUL, and its length ends it
    EXPECT_EQ(std::string(a.sun_path + 1, tam - offsetof(sockaddr_un, sun_path) - 1), "zv/notificar");
    for (const std::string& ruim : {std::string(), std::string("@"), std::string("relativo/notify"), std::string(200, '/')})
        EXPECT_FALSE(linux_::EnderecoNotificacao(ruim, a, tam)) << ruim;

    struct Caso {
        const char *usec, *pid;
        long long esperado;
    } casos[] = {
        {"30000000", nullptr, 30000000}, {"30000000", "4242", 30000000}, {"30000000", "99", 0},
        {nullptr, nullptr, 0},           {"0", nullptr, 0},              {"abc", nullptr, 0},
        {"-5", nullptr, 0},
    };
    for (const auto& c : casos)
        EXPECT_EQ(linux_::VigiaMicrossegundos(c.usec, c.pid, 4242), c.esperado)
            << (c.usec ? c.usec : "null") << " / " << (c.pid ? c.pid : "null");
}

TEST(SupervisorDoServico, ProntoComAConfiguracaoSituacaoEVigia) {
    if (!zvt::ServidorDisponivel()) GTEST_SKIP() << "sem servidor Firebird local";
    zvt::BancoTeste db(true, true, zvt::BancoTeste::Modo::Servidor);
    teste::Simulador sim;
    const std::string pasta = db.Pasta() + "/programa/";
    zvt::EscreverArquivo(pasta + "Banco.ini", db.TextoBancoIni());
    zvt::EscreverArquivo(pasta + "Zelvora.ini", sim.TextoIni());
    SoqueteNotificacao sock(pasta + "notify.sock");
    ASSERT_TRUE(sock.Ok()) << std::strerror(errno);

    zvt::Processo zelvora;
    zelvora.Iniciar(std::string(ZV_BIN) + "/zelvora", {"-servico"},
                    {"ZELVORA_PASTA=" + pasta, "ZELVORA_TRAVA=" + db.Pasta(), "NOTIFY_SOCKET=" + pasta + "notify.sock",
                     "WATCHDOG_USEC=2000000"},
                    pasta + "saida.txt");
    const bool servindo = sock.Esperar(
        [](const auto& m) { return Contar(m, "STATUS=verde - Atendendo - ") > 0 && Contar(m, "WATCHDOG=1") >= 2; },
        60s);
    const int rc = zelvora.Terminar();
    ASSERT_TRUE(servindo) << Juntas(sock.mensagens) << zvt::LerArquivo(pasta + "saida.txt");
    EXPECT_EQ(Contar(sock.mensagens, "READY=1"), 1u) << Juntas(sock.mensagens);
    // ready before the first green status: the settings loaded before the relay was read
    const auto pronto = std::find(sock.mensagens.begin(), sock.mensagens.end(), "READY=1");
    const auto verde = std::find_if(sock.mensagens.begin(), sock.mensagens.end(),
                                    [](const std::string& s) { return s.rfind("STATUS=verde", 0) == 0; });
    EXPECT_LT(pronto - sock.mensagens.begin(), verde - sock.mensagens.begin()) << Juntas(sock.mensagens);
    EXPECT_EQ(rc, 0);
}

// The database never answers: the start never becomes ready (systemd then fails it after its
// start time-out), the status line says why, and the loop, alive, keeps pinging the watchdog.
TEST(SupervisorDoServico, SemBancoNuncaProntoMasVivo) {
    const std::string pasta = zvt::PastaTemporaria("supervisor") + "/";
    zvt::EscreverArquivo(pasta + "Banco.ini", "[BD]\r\nIP=127.0.0.1\r\nPort=1\r\nPath=/loja.fdb\r\n");
    const std::string nome = "@zv_teste_notify_" + std::to_string(::getpid());
    SoqueteNotificacao sock(nome);
    ASSERT_TRUE(sock.Ok()) << std::strerror(errno);

    zvt::Processo zelvora;
    zelvora.Iniciar(std::string(ZV_BIN) + "/zelvora", {"-servico"},
                    {"ZELVORA_PASTA=" + pasta, "ZELVORA_TRAVA=" + pasta, "NOTIFY_SOCKET=" + nome,
                     "WATCHDOG_USEC=2000000"},
                    pasta + "saida.txt");
    const std::string vermelho =
        "STATUS=vermelho - Erro: Não foi possível conectar ao banco: nada respondeu nesse endereço: confira IP e Port "
        "em Banco.ini";
    // The failed pass waits 12 s before the next one: the pings come from inside that wait.
    const bool visto = sock.Esperar(
        [&](const auto& m) {
            const auto erro = std::find_if(m.begin(), m.end(), [&](const std::string& s) { return s.rfind(vermelho, 0) == 0; });
            return erro != m.end() && Contar(std::vector<std::string>(erro, m.end()), "WATCHDOG=1") >= 3;
        },
        30s);
    const int rc = zelvora.Terminar();
    EXPECT_TRUE(visto) << Juntas(sock.mensagens) << zvt::LerArquivo(pasta + "saida.txt");
    EXPECT_EQ(Contar(sock.mensagens, "READY=1"), 0u) << Juntas(sock.mensagens);
    EXPECT_EQ(rc, 0);
    zvt::ApagarPasta(pasta);
}
