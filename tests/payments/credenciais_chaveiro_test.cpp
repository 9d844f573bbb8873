// The Secret Service of a Linux desktop session, as the credential store.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "payments/credenciais.h"

namespace zv {
namespace {

// ---- The real Secret Service --------------------------------------------------------------

bool TemPrograma(const char* nome) {
    return std::system((std::string("command -v ") + nome + " >/dev/null 2>&1").c_str()) == 0;
}

std::filesystem::path PastaTemporaria() {
    std::string modelo = (std::filesystem::temp_directory_path() / "zv-credenciais.XXXXXX").string();
    if (!mkdtemp(modelo.data())) return {};
    return modelo;
}

void RemoverPasta(const std::filesystem::path& pasta) {
    // The bus daemon may still be removing its socket.
    for (int i = 0; i < 100; ++i) {
        std::error_code erro;
        std::filesystem::remove_all(pasta, erro);
        if (!erro) return;
        usleep(10000);
    }
}

// Reads an Efí entry on the session bus at `endereco` in a forked child, whose GLib has not
// cached any bus yet (death-test suites run before all others). Exit code 0 means "nothing
// stored" with both outputs empty.
[[noreturn]] void LerNoBarramento(const std::string& endereco) {
    setenv("DBUS_SESSION_BUS_ADDRESS", endereco.c_str(), 1);
    try {
        std::string id = "velho", segredo = "velho";
        const bool achou = LerCredenciaisEfi(CofreDoUsuario(), "12345678000195", id, segredo);
        std::_Exit(achou ? 1 : (id.empty() && segredo.empty() ? 0 : 2));
    } catch (const std::exception& e) {
        fprintf(stderr, "erro: %s\n", e.what());
        std::_Exit(3);
    }
}

TEST(SemCofreDeathTest, SemBarramentoNadaGuardado) {
    const auto pasta = PastaTemporaria();
    ASSERT_FALSE(pasta.empty());
    const std::string endereco = "unix:path=" + (pasta / "nenhum-barramento").string();
    EXPECT_EXIT(LerNoBarramento(endereco), testing::ExitedWithCode(0), "");
    RemoverPasta(pasta);
}

TEST(SemCofreDeathTest, BarramentoSemServicoNadaGuardado) {
    if (!TemPrograma("dbus-daemon")) GTEST_SKIP() << "dbus-daemon nao instalado";
    const auto pasta = PastaTemporaria();
    ASSERT_FALSE(pasta.empty());
    // A bus of our own with no service files: nothing can be activated on it.
    {
        std::ofstream conf(pasta / "bus.conf");
        conf << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>unix:dir="
             << pasta.string()
             << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                "<allow own=\"*\"/></policy></busconfig>\n";
    }
    const std::string comando = "dbus-daemon --config-file=" + (pasta / "bus.conf").string() +
                                " --fork --print-address=1 --print-pid=1 2>/dev/null";
    FILE* saida = popen(comando.c_str(), "r");
    ASSERT_NE(saida, nullptr);
    char linha[512];
    std::string endereco, pid;
    if (fgets(linha, sizeof linha, saida)) endereco = linha;
    if (fgets(linha, sizeof linha, saida)) pid = linha;
    pclose(saida);
    while (!endereco.empty() && endereco.back() == '\n') endereco.pop_back();
    const pid_t barramento = static_cast<pid_t>(std::atol(pid.c_str()));
    ASSERT_FALSE(endereco.empty());
    ASSERT_GT(barramento, 0);

    EXPECT_EXIT(LerNoBarramento(endereco), testing::ExitedWithCode(0), "");
    kill(barramento, SIGTERM);
    RemoverPasta(pasta);
}

// The Cofre suites write to the keyring, so they run only inside com_cofre.sh: a private D-Bus
// session with a throwaway gnome-keyring, never the user's own.
bool CofrePrivado(std::string& motivo) {
    if (!getenv("ZV_COFRE_PRIVADO")) {
        motivo = "roda so por tests/payments/com_cofre.sh (D-Bus e chaveiro privados)";
        return false;
    }
    if (!getenv("DBUS_SESSION_BUS_ADDRESS")) {
        motivo = "sem DBUS_SESSION_BUS_ADDRESS";
        return false;
    }
    if (!TemPrograma("secret-tool")) {
        motivo = "secret-tool nao instalado (pacote libsecret-tools)";
        return false;
    }
    return true;
}

// Writes an entry the way the README tells a store to, with the text on standard input.
void Gravar(const std::string& provedor, const std::string& cnpj, const std::string& texto,
            const std::string& aplicacao = "Zelvora") {
    const std::string comando = "secret-tool store --label='Zelvora teste' application " +
                                aplicacao + " provedor " + provedor + " cnpj " + cnpj;
    FILE* entrada = popen(comando.c_str(), "w");
    ASSERT_NE(entrada, nullptr);
    fwrite(texto.data(), 1, texto.size(), entrada);
    ASSERT_EQ(pclose(entrada), 0) << comando;
}

#define EXIGIR_COFRE_PRIVADO()                             \
    do {                                                   \
        std::string motivo_;                               \
        if (!CofrePrivado(motivo_)) GTEST_SKIP() << motivo_; \
    } while (0)

TEST(Cofre, LeOQueOSecretToolGravou) {
    EXIGIR_COFRE_PRIVADO();
    Gravar("Efi", "11111111000111", "Client_Id_abc\r\nClient_Secret_xyz\nsegunda linha");
    Gravar("PagBank", "11111111000111", "token\nTOKEN-PAGBANK-123");
    Gravar("Efi", "22222222000122", "id de outra loja\nsegredo de outra loja");

    CofreDoSistema cofre;
    std::string id, segredo, token;
    EXPECT_TRUE(LerCredenciaisEfi(cofre, "11.111.111/0001-11", id, segredo));
    EXPECT_EQ(id, "Client_Id_abc\r");
    EXPECT_EQ(segredo, "Client_Secret_xyz\nsegunda linha");
    EXPECT_TRUE(LerTokenPagBank(cofre, "11111111000111", token));
    EXPECT_EQ(token, "TOKEN-PAGBANK-123");

    // Writing again replaces the entry.
    Gravar("Efi", "11111111000111", "novo-id\nnovo-segredo");
    EXPECT_TRUE(LerCredenciaisEfi(cofre, "11111111000111", id, segredo));
    EXPECT_EQ(id, "novo-id");
    EXPECT_EQ(segredo, "novo-segredo");

    // A stored text that the format rejects reads as nothing usable.
    Gravar("PagBank", "22222222000122", "\nTOKEN-SEM-PRIMEIRA-LINHA");
    EXPECT_FALSE(LerTokenPagBank(cofre, "22222222000122", token));
    EXPECT_EQ(token, "");
}

TEST(Cofre, EntradaAusente) {
    EXIGIR_COFRE_PRIVADO();
    Gravar("Efi", "33333333000133", "id\nsegredo");
    Gravar("PagBank", "44444444000144", "id\nsegredo", "OutroPrograma");

    CofreDoSistema cofre;
    std::string id = "velho", segredo = "velho", token = "velho";
    EXPECT_FALSE(LerTokenPagBank(cofre, "33333333000133", token));  // other provider only
    EXPECT_FALSE(LerCredenciaisEfi(cofre, "55555555000155", id, segredo));  // no entry at all
    EXPECT_FALSE(LerTokenPagBank(cofre, "44444444000144", token));  // another application's
    EXPECT_EQ(id, "");
    EXPECT_EQ(segredo, "");
    EXPECT_EQ(token, "");
}

// Runs in its own private session (see extra.cmake): it leaves the keyring locked.
TEST(CofreBloqueado, RecusaSemPedirSenha) {
    EXIGIR_COFRE_PRIVADO();
    Gravar("Efi", "66666666000166", "ID-BLOQUEADO\nSEGREDO-BLOQUEADO");
    ASSERT_EQ(std::system("dbus-send --session --print-reply --dest=org.freedesktop.secrets "
                          "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
                          "array:objpath:/org/freedesktop/secrets/collection/login >/dev/null"),
              0);

    CofreDoSistema cofre;
    std::string id, segredo;
    try {
        LerCredenciaisEfi(cofre, "66666666000166", id, segredo);
        ADD_FAILURE() << "um chaveiro bloqueado deveria recusar a leitura";
    } catch (const ErroCredenciais& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find("bloqueado"), std::string::npos) << msg;
        EXPECT_EQ(msg.find("BLOQUEADO"), std::string::npos) << msg;
    }
    EXPECT_EQ(id, "");
    EXPECT_EQ(segredo, "");
}

}  // namespace
}  // namespace zv
