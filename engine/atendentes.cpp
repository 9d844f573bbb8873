#include "engine/atendentes.h"

#include <pthread.h>

#include <chrono>

#include "plataforma/so.h"

namespace zv {

TAtendentes::TAtendentes(const TAmbiente& modelo, TTurnoLote turno, TConectar conectar,
                         std::chrono::milliseconds ocioso)
    : ocioso_(ocioso), modelo_(modelo), turno_(std::move(turno)), conectar_(std::move(conectar)) {}

TAtendentes::~TAtendentes() {
    {
        std::lock_guard<std::mutex> g(mtx_);
        parar_ = true;
    }
    cvTarefa_.notify_all();
    for (auto& t : threads_) t.join();
}

size_t TAtendentes::Ocupados() const {
    std::lock_guard<std::mutex> g(mtx_);
    return ocupados_;
}

size_t TAtendentes::Trabalhadores() const {
    std::lock_guard<std::mutex> g(mtx_);
    return vivos_;
}

std::vector<std::thread> TAtendentes::TirarEncerrados() {
    std::vector<std::thread> r;
    for (const std::thread::id id : encerrados_) {
        for (auto it = threads_.begin(); it != threads_.end(); ++it) {
            if (it->get_id() != id) continue;
            r.push_back(std::move(*it));
            threads_.erase(it);
            break;
        }
    }
    encerrados_.clear();
    return r;
}

void TAtendentes::Iniciar(const TPendente& lote, TConfigLojaPtr cfg) { Enfileirar({lote, std::move(cfg), nullptr}); }

void TAtendentes::IniciarTarefa(const std::string& remoteJid, TConfigLojaPtr cfg, TTarefaContato tarefa) {
    Tarefa t;
    t.lote.RemoteJid = remoteJid;
    t.lote.Telefone = remoteJid;  // names the contact in the pool's own error lines
    t.cfg = std::move(cfg);
    t.avulsa = std::move(tarefa);
    Enfileirar(std::move(t));
}

void TAtendentes::Enfileirar(Tarefa t) {
    std::vector<std::thread> encerrados;
    {
        std::lock_guard<std::mutex> g(mtx_);
        encerrados = TirarEncerrados();
        tarefas_.push_back(std::move(t));
        ++ocupados_;
        // A new worker's environment is copied here, on the caller's thread (the main loop),
        // which is the one that swaps the settings snapshot: a worker never reads the model's
        // fields.
        if (ociosos_ < tarefas_.size()) {
            threads_.emplace_back([this, amb = modelo_.NovoParaThread()]() mutable { Trabalhar(std::move(amb)); });
            ++vivos_;
        }
        cvTarefa_.notify_one();
    }
    for (auto& th : encerrados) th.join();
}

std::vector<TAtendentes::TConcluido> TAtendentes::Concluidos() {
    std::vector<TConcluido> r;
    std::vector<std::thread> encerrados;
    {
        std::lock_guard<std::mutex> g(mtx_);
        r.swap(concluidos_);
        encerrados = TirarEncerrados();
    }
    for (auto& th : encerrados) th.join();
    if (!encerrados.empty()) so::DevolverMemoriaLivre();
    return r;
}

void TAtendentes::AguardarConclusao(int ms) {
    std::unique_lock<std::mutex> l(mtx_);
    cvFim_.wait_for(l, std::chrono::milliseconds(ms),
                    [this] { return !concluidos_.empty() || modelo_.Terminando(); });
}

void TAtendentes::Trabalhar(std::unique_ptr<TAmbiente> amb) {
    pthread_setname_np(pthread_self(), "ZelvoraTurno");
    for (;;) {
        Tarefa t;
        {
            std::unique_lock<std::mutex> l(mtx_);
            ++ociosos_;
            // Whether to end is decided under the lock: a task queued while this worker was
            // counted idle is found here (the wait checks the queue once more at its deadline),
            // and once it is no longer counted the queue starts another worker for the next one.
            cvTarefa_.wait_for(l, ocioso_, [this] { return parar_ || !tarefas_.empty(); });
            --ociosos_;
            if (tarefas_.empty()) break;
            t = std::move(tarefas_.front());
            tarefas_.pop_front();
        }
        TConcluido fim{t.lote.RemoteJid, false};
        amb->cfg = t.cfg;
        try {
            if (amb->Terminando()) throw ErroRepetirLote("encerrando");
            try {
                conectar_(*amb);
            } catch (const std::exception& e) {
                // Nothing was sent: the batch waits for the database to be back.
                throw ErroRepetirLote(e.what());
            }
            if (t.avulsa)
                t.avulsa(*amb);
            else
                turno_(*amb, t.lote);
        } catch (const ErroRepetirLote& e) {
            fim.repetir = true;
            if (!amb->Terminando()) amb->Log("ERRO ao atender " + t.lote.Telefone + " (fica para a próxima passada): " + e.what());
            amb->FecharConexao();
        } catch (const std::exception& e) {
            if (amb->Terminando()) {
                fim.repetir = true;
            } else {
                amb->Log("ERRO ao atender " + t.lote.Telefone + ": " + e.what());
            }
        } catch (...) {
            amb->Log("ERRO ao atender " + t.lote.Telefone + ": erro desconhecido");
        }
        // Only a batch goes back to the queue: other work has nothing there to return.
        if (t.avulsa) fim.repetir = false;
        {
            std::lock_guard<std::mutex> g(mtx_);
            concluidos_.push_back(fim);
            --ocupados_;
        }
        cvFim_.notify_all();
    }
    amb->FHttp.reset();
    amb->FHttpRapido.reset();
    amb->FecharConexao();
    amb.reset();
    {
        std::lock_guard<std::mutex> g(mtx_);
        --vivos_;
        encerrados_.push_back(std::this_thread::get_id());
    }
}

}  // namespace zv
