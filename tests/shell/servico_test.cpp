// The headless engine's callbacks, invoked directly: what a window would show becomes a line of
// the day's log with the prefix "AVISO ", and standard output gets every line.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "engine/motor.h"
#include "shell/servico.h"
#include "tests/support/banco_teste.h"
#include "tests/support/contexto_teste.h"

using namespace zv;

TEST(ServicoSemJanela, AvisosEstadoEPedidoDeQrVaoParaOLogDoDia) {
    const std::string pasta = zvt::PastaTemporaria("servico_avisos") + "/";
    zvt::RelogioTeste relogio;
    std::mutex saida;
    std::string arquivo;
    {
        auto d = std::make_unique<DespachanteThread>();
        TAtendeMotor motor(pasta, *d, &relogio);
        LigarServico(motor, saida);
        arquivo = motor.ArquivoLog(relogio.agora);
        testing::internal::CaptureStdout();
        motor.OnAviso("Atendimento WhatsApp: cliente esperando", "Ana quer falar com uma pessoa");
        motor.OnWhats("open");
        motor.OnWhats("close");
        motor.OnPrecisaQr();
        motor.SetMotivoQr("O Zelvora desconectou o WhatsApp porque ele parou de receber mensagens.");
        motor.OnPrecisaQr();
        d.reset();  // delivers the stdout lines while the engine still exists
        EXPECT_EQ(motor.MotivoQr(), "");  // read and cleared, as the window does
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string log = zvt::LerArquivo(arquivo);
    const std::string hora = FormatarDataHora("dd/mm hh:nn:ss", relogio.agora) + "  ";
    const std::string linhas[] = {
        hora + "AVISO Atendimento WhatsApp: cliente esperando: Ana quer falar com uma pessoa\r\n",
        hora + "AVISO WhatsApp: estado \"close\" na Evolution\r\n",
        hora + "AVISO WhatsApp da loja desconectado: Leia o QR Code para o robô voltar a atender. (o Zelvora roda "
               "sem janela: leia o QR Code no terminal com \"zelvora -qr\", com a mesma pasta e o mesmo usuário do "
               "serviço)\r\n",
        hora + "AVISO Zelvora desconectou o WhatsApp: O Zelvora desconectou o WhatsApp porque ele parou de receber "
               "mensagens. (o Zelvora roda sem janela: leia o QR Code no terminal com \"zelvora -qr\", com a mesma "
               "pasta e o mesmo usuário do serviço)\r\n",
    };
    std::string esperado;
    for (const auto& l : linhas) esperado += l;
    EXPECT_EQ(log, esperado);
    std::string semCr = esperado;
    semCr.erase(std::remove(semCr.begin(), semCr.end(), '\r'), semCr.end());
    EXPECT_EQ(out, semCr);
    zvt::ApagarPasta(pasta);
}

// A crash of the service would otherwise write the token, the apikey and the database password
// to a core file. Checked in a child so the test process keeps its own settings.
TEST(ServicoSemJanela, SemCoreDump) {
    const pid_t filho = fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
        if (prctl(PR_GET_DUMPABLE) != 1) _exit(10);  // so the check below means something
        if (!SemDespejoDeMemoria()) _exit(11);
        rlimit r{};
        if (getrlimit(RLIMIT_CORE, &r) != 0 || r.rlim_cur != 0 || r.rlim_max != 0) _exit(12);
        if (prctl(PR_GET_DUMPABLE) != 0) _exit(13);
        _exit(0);
    }
    int estado = 0;
    ASSERT_EQ(waitpid(filho, &estado, 0), filho);
    ASSERT_TRUE(WIFEXITED(estado));
    EXPECT_EQ(WEXITSTATUS(estado), 0);
}
