#pragma once
// The pool of turn workers: turns of different contacts run side by side, each worker on its
// own database connection and HTTP clients. The main loop hands it batches and collects what
// ended; it never decides which batch is due (the queue does) and never touches the queue.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ambiente.h"
#include "engine/contexto.h"

namespace zv {

class TAtendentes {
public:
    // Answers one batch on a worker's environment (the conversation turn). ErroRepetirLote
    // hands the batch back; any other error is logged and ends the batch.
    using TTurnoLote = std::function<void(TAmbiente&, TPendente&)>;
    // Opens the worker's connection when it has none (the main loop's way of connecting).
    using TConectar = std::function<void(TAmbiente&)>;

    struct TConcluido {
        std::string remoteJid;
        bool repetir = false;
    };

    // A worker idle this long ends and closes its database attachment; the pool grows again on
    // demand, so after a burst the engine is back to the main loop's one attachment.
    static constexpr std::chrono::milliseconds kOciosoPadrao{60000};

    // modelo: the main loop's environment; workers copy its folder and shared channels.
    TAtendentes(const TAmbiente& modelo, TTurnoLote turno, TConectar conectar,
                std::chrono::milliseconds ocioso = kOciosoPadrao);
    // Waits for the workers: the engine asks them to stop through the terminate flag first.
    ~TAtendentes();

    // Turns running or queued.
    size_t Ocupados() const;
    // Worker threads alive (busy or idle); each holds its own attachment once it has worked.
    size_t Trabalhadores() const;
    // Starts the turn of one batch with the given settings snapshot, on an idle worker or on
    // a new one.
    void Iniciar(const TPendente& lote, TConfigLojaPtr cfg);
    // Some other work for one contact (a reminder, a goodbye) that must not hold the main loop:
    // it runs on a worker like a turn and ends in Concluidos() under `remoteJid`, never to be
    // repeated, so the caller marks the contact busy the way it marks a running batch. The
    // work reports its own errors; what escapes it is logged.
    using TTarefaContato = std::function<void(TAmbiente&)>;
    void IniciarTarefa(const std::string& remoteJid, TConfigLojaPtr cfg, TTarefaContato tarefa);
    // The turns that ended since the last call, in the order they ended. Also joins the
    // workers that ended for idleness.
    std::vector<TConcluido> Concluidos();
    // Blocks up to ms for a turn to end (or for the terminate flag).
    void AguardarConclusao(int ms);

private:
    struct Tarefa {
        TPendente lote;
        TConfigLojaPtr cfg;
        TTarefaContato avulsa;  // set: this instead of the turn of `lote`
    };
    void Enfileirar(Tarefa t);
    // amb: the worker's own environment, made by the thread that starts it.
    void Trabalhar(std::unique_ptr<TAmbiente> amb);
    // The threads of workers that ended, taken out under the lock to be joined outside it.
    std::vector<std::thread> TirarEncerrados();

    const std::chrono::milliseconds ocioso_;
    const TAmbiente& modelo_;
    TTurnoLote turno_;
    TConectar conectar_;
    mutable std::mutex mtx_;
    std::condition_variable cvTarefa_, cvFim_;
    std::deque<Tarefa> tarefas_;
    std::vector<TConcluido> concluidos_;
    std::list<std::thread> threads_;
    std::vector<std::thread::id> encerrados_;  // ended, not yet joined
    size_t ocupados_ = 0;  // queued + running
    size_t ociosos_ = 0;   // waiting for work: a task queued now is theirs
    size_t vivos_ = 0;
    bool parar_ = false;
};

}  // namespace zv
