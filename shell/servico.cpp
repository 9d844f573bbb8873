#include "shell/servico.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/motor.h"
#include "plataforma/parada.h"
#include "plataforma/plataforma.h"
#include "plataforma/so.h"
#include "shell/inicio.h"
#include "shell/textos.h"

namespace zv {

void LigarServico(TAtendeMotor& motor, std::mutex& saida, ISupervisor* supervisor) {
    motor.OnLog = [&saida](const std::string& s) {
        std::lock_guard<std::mutex> g(saida);
        std::cout << s << std::endl;
    };
    motor.OnStatus = [supervisor](const std::string& texto, bool ok) {
        if (supervisor) supervisor->Situacao((ok ? "verde - " : "vermelho - ") + texto);
    };
    if (supervisor) {
        motor.OnPronto = [supervisor] { supervisor->Pronto(); };
        motor.OnVivo = [supervisor] { supervisor->Vivo(); };
    }
    // Without a window nobody sees a balloon: a notice (a new order, a customer asking for a
    // person) goes to the day's log like any other line, where the store or the journal finds it.
    motor.OnAviso = [&motor](const std::string& titulo, const std::string& texto) {
        motor.Log(LinhaAviso(titulo, texto));
    };
    motor.OnWhats = [&motor](const std::string& estado) {
        if (estado != "open") motor.Log(LinhaAviso("WhatsApp", "estado \"" + estado + "\" na Evolution"));
    };
    motor.OnPrecisaQr = [&motor] {
        const std::string motivo = motor.MotivoQr();
        motor.SetMotivoQr({});
        motor.Log(LinhaAviso(TituloPedidoQr(!motivo.empty()), TextoPedidoQr(motivo) + kQrSemJanela));
    };
}

bool SemDespejoDeMemoria() { return so::SemDespejoDeMemoria(); }

int ExecutarServico(const std::string& pasta, ISistema& sistema) {
    // The store token, the gateway's apikey and the database password live in this process:
    // a crash must not leave them in a core file.
    if (!SemDespejoDeMemoria()) std::cerr << "zelvora: não foi possível desligar o core dump" << std::endl;
    ResultadoInicio inicio = IniciarInstanciaUnica(sistema, false, 0);
    if (inicio.acao != ResultadoInicio::Acao::Seguir) {
        std::cerr << "zelvora: "
                  << (inicio.mensagem.empty()
                          ? "outro Zelvora já está rodando neste computador (com janela ou como serviço" +
                                (inicio.detentor.empty() ? std::string() : ": " + inicio.detentor) +
                                "): este não foi iniciado, para que dois robôs não respondam aos mesmos clientes."
                          : inicio.mensagem)
                  << std::endl;
        return 1;
    }

    TomarPedidosParada();

    std::mutex saida;
    auto despachante = std::make_unique<DespachanteThread>();
    TAtendeMotor motor(pasta, *despachante);

    LigarServico(motor, saida, &SupervisorAtual());
    motor.AposConectar = [] { TomarPedidosParada(); };
    motor.Start();
    while (!ParadaPedida() && !motor.Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    motor.Terminate();
    if (!motor.WaitFor(5000)) {
        // A statement or request still running past its time: leave without waiting more, but
        // say so, so that a supervisor sees a stop that was not clean.
        const char* texto = "ERRO: o motor não parou em 5 s; o Zelvora saiu sem esperar por ele";
        motor.Log(texto);
        {
            std::lock_guard<std::mutex> g(saida);
            std::cout << texto << std::endl;
        }
        std::cout.flush();
        std::_Exit(1);
    }
    despachante.reset();  // the last lines reach the output while the engine still exists
    ParadaConcluida();
    return 0;
}

}  // namespace zv
