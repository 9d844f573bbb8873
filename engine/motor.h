#pragma once
// TAtendeMotor: the engine thread of Zelvora. It owns the shared state (TContexto), runs the
// main loop with its timings, and reaches the window only through closures handed to a
// dispatcher that delivers them in order on the window's thread, never waited for.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/atendentes.h"
#include "engine/contexto.h"
#include "engine/repeticao.h"
#include "engine/vigia_whats.h"

namespace zv {

using TAtendeTexto = std::function<void(const std::string& S)>;
using TAtendeStatus = std::function<void(const std::string& ATexto, bool AOk)>;
using TAtendeAviso = std::function<void(const std::string& ATitulo, const std::string& ATexto)>;
using TZozozoVodiz = std::function<void(const std::string& estado)>;
using TAtendePrecisaQr = std::function<void()>;

// Runs closures on the window's thread in the order given. Enfileirar never blocks.
class IDespachante {
public:
    virtual ~IDespachante() = default;
    virtual void Enfileirar(std::function<void()> f) = 0;
};

// A dispatcher with a thread of its own, for running without windows.
class DespachanteThread : public IDespachante {
public:
    DespachanteThread();
    ~DespachanteThread() override;  // delivers what is queued, then stops
    void Enfileirar(std::function<void()> f) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class TAtendeMotor : private IRelatorio, private IJanelaWhats {
public:
    // pasta: the program's folder (Banco.ini, Zelvora.ini and Logs live there).
    TAtendeMotor(const std::string& pasta, IDespachante& despachante, const IRelogio* relogio = nullptr);
    ~TAtendeMotor() override;

    void Start();
    void Terminate() { FTerminar = true; }
    // Waits up to ms for the thread to end; true when it ended.
    bool WaitFor(int ms);
    bool Terminated() const { return FTerminar; }

    // Callbacks: assign before Start.
    TAtendeTexto OnLog;
    TAtendeStatus OnStatus;
    TAtendeAviso OnAviso;
    TZozozoVodiz OnWhats;
    TAtendePrecisaQr OnPrecisaQr;
    // The first configuration load that ended usable (once per engine), queued like the
    // report channels: a service manager is told that the program started.
    std::function<void()> OnPronto;
    // Called on the engine thread at every pass and during its waits (often: the receiver
    // spaces what it passes on). A main loop that stops calling it has hung.
    std::function<void()> OnVivo;
    // Runs on the connecting thread after each new database connection (the main loop's and
    // every worker's). The Firebird client library installs its own SIGTERM/SIGINT handlers
    // when it attaches; a program that wants its own puts them back here.
    std::function<void()> AposConectar;

    // --- what the window reads and sets (safe from any thread)
    bool Pausado() const { return FPausado; }
    void SetPausado(bool v) { FPausado = v; }
    std::string Instancia() const { return ctx_.Instancia(); }
    std::string WhatsEstado() const { return ctx_.WhatsEstado(); }
    TDateTime UltimaMensagemEm() const { return ctx_.UltimaMsgEm(); }
    bool SemQrAuto() const { return ctx_.FSemQrAuto; }
    void SetSemQrAuto(bool v) { ctx_.FSemQrAuto = v; }
    std::string MotivoQr() const { return ctx_.MotivoQr(); }
    void SetMotivoQr(const std::string& s) { ctx_.DefinirMotivoQr(s); }
    // The gateway's address and the extra CA file, fixed when the engine is made: the windows'
    // own gateway requests use them.
    const Enderecos& EnderecosJanela() const { return FEnderecosJanela; }
    // The next pass checks the WhatsApp session at once.
    void ForcarVerificacaoWhats() { ctx_.FForcarWhats = true; }

    // The day's log file for a moment.
    std::string ArquivoLog(TDateTime quando) const;

    // Exposed for tests of the operations: the state the engine's operations share.
    TContexto& Contexto() { return ctx_; }

    // --- report channels (any engine operation reaches them through the context)
    void Log(const std::string& S) override;
    void Status(const std::string& ATexto, bool AOk) override;
    void Aviso(const std::string& ATitulo, const std::string& ATexto) override;

private:
    // The watchdog's two callbacks, through the same queue as the report channels.
    void WhatsMudou() override;
    void PrecisaQr() override;
    void Execute();
    bool Passo();
    // Waits like the context's Esperar, telling OnVivo at least once a second.
    void Esperar(int ms);
    void Vivo() {
        if (OnVivo) OnVivo();
    }
    // Hands due batches to free workers; with no worker free they wait for the next call.
    void Despachar();
    // Reminds or closes idle conversations (once a minute, never while paused).
    void VerificarInativos();
    // Takes in the turns that ended; true when any did.
    bool RecolherConcluidos();
    // The pause between passes: ended turns are taken in and the batches waiting behind them
    // handed out at once, so a single worker still answers one batch after the other.
    void EsperarAtendendo(int ms);
    void ConectarAtendente(TAmbiente& amb);
    void ApagarLogsAntigos();
    void ConectarBanco();
    void CarregarConfig();
    // After a load that ended usable: the program folder must take the log and the queue
    // position, or the robot does not serve (red, with a notice naming the folder).
    void ConferirPasta();
    void FecharConexao() noexcept;
    void AcompanharPix();
    void AcompanharCartoes();

    TContexto ctx_;
    IDespachante& despachante_;
    RelogioSistema relogioSistema_;
    std::atomic<bool> FTerminar{false};
    std::atomic<bool> FPausado{false};
    std::atomic<bool> FTerminou{false};
    std::thread thread_;
    std::mutex mtxFim_;

    Enderecos FEnderecosJanela;
    int FDiasLog = 90;                // [Log] Dias
    std::string FDiaLogsApagados;     // "yyyymmdd" of the last clean-up
    std::unique_ptr<TAtendentes> atendentes_;
    std::mutex mtxLib_;
    TBibliotecaBanco libsPublicadas_;  // the main loop's library choice, copied for the workers

    std::mutex mtxRel_;  // the log file and the last status, written from every worker
    bool FUltimoOk = false;
    std::string FUltimoStatus;
    TLimiteRepeticao FRepeticoes;   // errors and red statuses in the day's log (under mtxRel_)
    bool FProntoAvisado = false;    // OnPronto queued
    std::string FProblemaPasta;     // the last folder problem noticed (one notice per problem)

    // Closures still queued when the engine is destroyed find it gone and do nothing.
    struct Vida {
        std::recursive_mutex mtx;  // a callback may destroy the engine
        bool viva = true;
    };
    std::shared_ptr<Vida> vida_ = std::make_shared<Vida>();
    void NaJanela(std::function<void()> f);
};

}  // namespace zv
