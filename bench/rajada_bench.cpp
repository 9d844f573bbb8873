// A burst of customers: N people write at the same moment to the real `zelvora -servico`
// (store database on the local Firebird server, relay and gateway simulated on loopback, a model
// that takes M seconds per call). For each setting of [Atendimento] Simultaneos (0: not set, the
// default) it measures one customer alone (the reference), then for each burst size the burst's
// first, median and last reply latency and their ratios to the reference, with the program's
// footprint before the burst, at its peak and some time after it (default 2 minutes): the
// program's database attachments (MON$ATTACHMENTS of its process), its threads and resident
// memory, and the Firebird server's resident memory. Then, for the first burst size, the same
// burst while one customer's model call hangs, to show whether that call delays the others.
// Latency: from putting the customer's message in the relay queue to the gateway receiving the
// reply for that customer. It holds the program's 4 s of quiet per batch and the wait for its
// next queue poll, which the reference holds too; every phase writes right after a poll, so that
// wait is the same in all of them.
// Usage: bench_rajada [--clientes 20,100] [--modelo-s 3] [--travada-s 60] [--referencias 3]
//                     [--simultaneos 0] [--depois-s 120]
// Needs the local server (ZV_FB_HOST, ZV_FB_PORTA, ZV_FB_SENHA, as the tests).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "common/texto.h"
#include "tests/support/banco_teste.h"
#include "tests/support/processo.h"
#include "tests/support/simulador.h"

using namespace zv;
using namespace zv::teste;
using Relogio = std::chrono::steady_clock;

namespace {

struct Opcoes {
    std::vector<int> clientes = {20, 100};
    double modeloS = 3;
    double travadaS = 60;  // 0: no burst with a hung call
    int referencias = 3;
    std::vector<int> simultaneos = {0};  // 0: the key left out of Zelvora.ini
    double depoisS = 120;
};

// A number of /proc/<pid>/status ("VmRSS", "Threads"), or -1.
long LerStatus(pid_t pid, const std::string& campo) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string linha;
    while (std::getline(f, linha))
        if (linha.rfind(campo + ":", 0) == 0) return std::atol(linha.c_str() + campo.size() + 1);
    return -1;
}

// The Firebird server's process (Super Server: one process for every attachment).
pid_t PidServidor() {
    DIR* d = opendir("/proc");
    if (!d) return -1;
    pid_t achado = -1;
    while (dirent* e = readdir(d)) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream f(std::string("/proc/") + e->d_name + "/comm");
        std::string nome;
        std::getline(f, nome);
        if (nome == "firebird") achado = pid;
    }
    closedir(d);
    return achado;
}

// The footprint at one moment.
struct Pegada {
    long conexoes = -1;    // the program's attachments
    long threads = -1;     // the program's threads
    long rssKb = -1;       // the program's resident memory
    long servidorKb = -1;  // the server's resident memory
    void Maximo(const Pegada& o) {
        conexoes = std::max(conexoes, o.conexoes);
        threads = std::max(threads, o.threads);
        rssKb = std::max(rssKb, o.rssKb);
        servidorKb = std::max(servidorKb, o.servidorKb);
    }
};



double Segundos(Relogio::duration d) { return std::chrono::duration<double>(d).count(); }

// Nearest rank.
double Percentil(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size())));
    return v[std::min(v.size() - 1, i == 0 ? 0 : i - 1)];
}

// First, median and last of a burst's latencies, in seconds.
struct Figuras {
    double primeira = 0, mediana = 0, ultima = 0;
    int respondidos = 0;
};

Figuras FigurasDe(const std::vector<double>& v) {
    Figuras f;
    if (v.empty()) return f;
    f.primeira = *std::min_element(v.begin(), v.end());
    f.mediana = Percentil(v, 0.5);
    f.ultima = *std::max_element(v.begin(), v.end());
    f.respondidos = static_cast<int>(v.size());
    return f;
}

struct ResultadoRajada {
    int clientes = 0;
    Figuras figuras;
    Pegada antes, pico, depois;
    double quietoS = -1;  // seconds after the last reply until the attachments were back
};

struct ResultadoConfig {
    int simultaneos = 0;
    std::vector<double> referencias;
    double referencia = 0;  // median of the single-customer runs
    std::vector<ResultadoRajada> rajadas;
    Figuras travadaOutros;  // the burst with one hung call: everyone else
    double travadaEla = 0;  // the hung customer's own latency
};

// The model: a plain text answer after M seconds, or after the hung time when the request holds
// the chosen customer's tag. The conversation of each phone is new, so the tag can only come
// from that customer's own text.
class Espera {
public:
    Espera(int normalMs, int travadaMs) : normalMs_(normalMs), travadaMs_(travadaMs) {}
    void Travar(const std::string& marca) {
        std::lock_guard<std::mutex> g(m_);
        marca_ = marca;
    }
    int operator()(const Json& pedido) const {
        std::lock_guard<std::mutex> g(m_);
        if (!marca_.empty() && pedido.dump().find(marca_) != std::string::npos) return travadaMs_;
        return normalMs_;
    }

private:
    const int normalMs_, travadaMs_;
    mutable std::mutex m_;
    std::string marca_;
};

class Rodada {
public:
    Rodada(const Opcoes& op, int simultaneos) : op_(op), simultaneos_(simultaneos) {
        espera_ = std::make_shared<Espera>(static_cast<int>(op.modeloS * 1000), static_cast<int>(op.travadaS * 1000));
        OpcoesSimulador os;
        std::shared_ptr<Espera> e = espera_;
        os.modelo = std::make_shared<ModeloComEspera>(std::make_shared<RoteiroIA>(),
                                                      [e](const Json& pedido) { return (*e)(pedido); });
        // Every waiting model call and every kept-alive client connection of the program holds
        // one of the fake server's threads: the fake must never be what queues the customers.
        const int maisClientes = *std::max_element(op.clientes.begin(), op.clientes.end());
        os.threadsServidor = static_cast<size_t>(maisClientes) * 2 + 32;
        sim_ = std::make_unique<Simulador>(os);
        db_ = std::make_unique<zvt::BancoTeste>(true, true, zvt::BancoTeste::Modo::Servidor);
        pasta_ = db_->Pasta() + "/programa/";
        zvt::EscreverArquivo(pasta_ + "Banco.ini", db_->TextoBancoIni());
        zvt::EscreverArquivo(pasta_ + "Zelvora.ini",
                             sim_->TextoIni() + (simultaneos > 0 ? "[Atendimento]\r\nSimultaneos=" +
                                                                       std::to_string(simultaneos) + "\r\n"
                                                                 : std::string()));
        monitor_ = db_->NovaConexao();
        pidServidor_ = PidServidor();
    }
    ~Rodada() {
        if (zelvora_.Vivo()) zelvora_.Terminar(std::chrono::seconds(15));
    }

    ResultadoConfig Medir() {
        Iniciar();
        ResultadoConfig r;
        r.simultaneos = simultaneos_;
        for (int i = 0; i < op_.referencias; ++i) {
            const std::vector<double> v = Rajada("R" + std::to_string(i), 1, -1);
            r.referencias.push_back(v.at(0));
            std::printf("    reference %d: %.2f s\n", i + 1, v.at(0));
            std::fflush(stdout);
        }
        r.referencia = Percentil(r.referencias, 0.5);

        for (size_t k = 0; k < op_.clientes.size(); ++k) {
            const int n = op_.clientes[k];
            ResultadoRajada rr;
            rr.clientes = n;
            rr.antes = Medir(true);
            // The peak, sampled while the burst runs.
            std::atomic<bool> fim{false};
            Pegada pico = rr.antes;
            std::thread amostras([&] {
                while (!fim) {
                    pico.Maximo(Medir(false));
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
            });
            std::vector<double> v;
            try {
                v = Rajada("B" + std::to_string(n) + "-", n, -1, false);
            } catch (...) {
                fim = true;
                amostras.join();
                throw;
            }
            fim = true;
            amostras.join();
            rr.pico = pico;
            rr.figuras = FigurasDe(v);
            std::printf("    burst of %d: first %.2f s, median %.2f s, last %.2f s; attachments %ld, peak %ld\n", n,
                        rr.figuras.primeira, rr.figuras.mediana, rr.figuras.ultima, rr.antes.conexoes,
                        rr.pico.conexoes);
            std::fflush(stdout);
            // Idle now: the footprint some time after the last reply.
            const auto ultima = Relogio::now();
            while (Segundos(Relogio::now() - ultima) < op_.depoisS) {
                if (!zelvora_.Vivo()) Falhar("zelvora terminou depois da rajada");
                const Pegada agora = Medir(false);
                if (rr.quietoS < 0 && agora.conexoes <= rr.antes.conexoes) rr.quietoS = Segundos(Relogio::now() - ultima);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            rr.depois = Medir(true);
            std::printf("    %.0f s after it: attachments %ld (back to %ld after %.0f s), RSS %.1f MB, server RSS %.1f MB\n",
                        op_.depoisS, rr.depois.conexoes, rr.antes.conexoes, rr.quietoS, rr.depois.rssKb / 1024.0,
                        rr.depois.servidorKb / 1024.0);
            std::fflush(stdout);
            r.rajadas.push_back(rr);

            if (k == 0 && op_.travadaS > 0) {
                const int travado = 0;  // the first to write
                std::vector<double> h = Rajada("H", n, travado);
                r.travadaEla = h.at(travado);
                h.erase(h.begin() + travado);
                r.travadaOutros = FigurasDe(h);
                std::printf("    burst with a hung call: others first %.2f s, median %.2f s, last %.2f s; the hung one %.2f s\n",
                            r.travadaOutros.primeira, r.travadaOutros.mediana, r.travadaOutros.ultima, r.travadaEla);
                std::fflush(stdout);
            }
        }

        const int codigo = zelvora_.Terminar(std::chrono::seconds(15));
        if (codigo != 0) std::printf("    zelvora exit code %d\n", codigo);
        return r;
    }

private:
    void Iniciar() {
        zelvora_.Iniciar(std::string(ZV_BIN) + "/zelvora", {"-servico"}, {"ZELVORA_PASTA=" + pasta_},
                         pasta_ + "saida.txt");
        const auto inicio = Relogio::now();
        // Ready once it reads the queue (configuration loaded, webhook set).
        while (sim_->Fila().Consultas() == 0) {
            if (!zelvora_.Vivo()) Falhar("zelvora terminou ao iniciar");
            if (Relogio::now() - inicio > std::chrono::seconds(60)) Falhar("zelvora não leu a fila em 60 s");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    [[noreturn]] void Falhar(const std::string& motivo) {
        std::vector<std::string> linhas = Dividir(zvt::LerArquivo(pasta_ + "saida.txt"), '\n');
        std::string cauda;
        for (size_t i = linhas.size() > 15 ? linhas.size() - 15 : 0; i < linhas.size(); ++i)
            cauda += "    " + linhas[i] + "\n";
        throw std::runtime_error(motivo + "\n  zelvora (end of its output):\n" + cauda);
    }

    // n customers write at once; travado: index of the one whose model call hangs (-1: none).
    // Returns each customer's latency in seconds, in the order they wrote.
    // esperarFim: leave the turns' last writes (message ids, conversation) time to end.
    std::vector<double> Rajada(const std::string& fase, int n, int travado, bool esperarFim = true) {
        struct Cliente {
            std::string fone, marca;
            Relogio::time_point escreveu, respondido{};
        };
        std::vector<Cliente> clientes(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            auto& c = clientes[static_cast<size_t>(i)];
            c.fone = "55199" + std::to_string(80000000 + (++telefones_));
            c.marca = "cliente " + fase + "-" + std::to_string(i + 1) + ",";
        }
        espera_->Travar(travado >= 0 ? clientes[static_cast<size_t>(travado)].marca : "");
        const size_t antes = sim_->Gateway().Enviados().size();
        // Right after one of the program's queue polls, so that every phase meets the 2 s poll
        // at the same point instead of anywhere in it.
        const size_t consultas = sim_->Fila().Consultas();
        const auto esperaPoll = Relogio::now();
        while (sim_->Fila().Consultas() == consultas) {
            if (!zelvora_.Vivo()) Falhar("zelvora terminou antes da fase " + fase);
            if (Relogio::now() - esperaPoll > std::chrono::seconds(60)) Falhar("zelvora parou de ler a fila");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (auto& c : clientes) {
            c.escreveu = Relogio::now();
            sim_->Fila().Texto(c.fone, "Oi, aqui é o " + c.marca + " vocês têm dipirona?", "Cliente " + c.marca);
        }
        std::map<std::string, Cliente*> porFone;
        for (auto& c : clientes) porFone[c.fone] = &c;

        const double travadaS = travado >= 0 ? op_.travadaS : 0;
        const auto limite = std::chrono::duration<double>(90 + travadaS + n * (op_.modeloS + 2) * 2);
        const auto inicio = Relogio::now();
        int faltam = n;
        size_t vistos = antes;
        while (faltam > 0) {
            const std::vector<EnvioGateway> enviados = sim_->Gateway().Enviados();
            const auto agora = Relogio::now();
            for (; vistos < enviados.size(); ++vistos) {
                auto it = porFone.find(SoDigitos(enviados[vistos].numero));
                if (it != porFone.end() && it->second->respondido == Relogio::time_point{}) {
                    it->second->respondido = agora;
                    --faltam;
                }
            }
            if (faltam == 0) break;
            if (!zelvora_.Vivo()) Falhar("zelvora terminou durante a fase " + fase);
            if (Relogio::now() - inicio > limite)
                Falhar("fase " + fase + ": " + std::to_string(faltam) + " de " + std::to_string(n) +
                       " clientes sem resposta");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        espera_->Travar("");
        std::vector<double> r;
        for (const auto& c : clientes) r.push_back(Segundos(c.respondido - c.escreveu));
        if (esperarFim) std::this_thread::sleep_for(std::chrono::seconds(2));
        return r;
    }

    // The footprint now; comAtraso: first let a moment pass so that nothing of a phase is in flight.
    Pegada Medir(bool comAtraso) {
        if (comAtraso) std::this_thread::sleep_for(std::chrono::seconds(1));
        Pegada p;
        const pid_t pid = zelvora_.Pid();
        p.conexoes = monitor_->Escalar("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = :PID",
                                       {{"PID", static_cast<int64_t>(pid)}})
                         .ComoInt64();
        p.threads = LerStatus(pid, "Threads");
        p.rssKb = LerStatus(pid, "VmRSS");
        if (pidServidor_ > 0) p.servidorKb = LerStatus(pidServidor_, "VmRSS");
        return p;
    }

    const Opcoes& op_;
    const int simultaneos_;
    std::unique_ptr<zv::Conexao> monitor_;
    pid_t pidServidor_ = -1;
    std::shared_ptr<Espera> espera_;
    std::unique_ptr<Simulador> sim_;
    std::unique_ptr<zvt::BancoTeste> db_;
    std::string pasta_;
    zvt::Processo zelvora_;
    int telefones_ = 0;
};

void Imprimir(const Opcoes& op, const std::vector<ResultadoConfig>& rs) {
    std::printf("\nModel %.1f s per call; seconds (ratio to one customer alone); footprint before the burst /"
                " at its peak / %.0f s after its last reply\n", op.modeloS, op.depoisS);
    auto nomeConfig = [](int s) { return s > 0 ? "Simultaneos=" + std::to_string(s) : std::string("default (unset)"); };
    for (const auto& r : rs) {
        std::printf("\n%s: one customer alone %.2f s (median of %d)\n", nomeConfig(r.simultaneos).c_str(), r.referencia,
                    op.referencias);
        std::printf("  %9s %15s %15s %15s %18s %10s %20s %22s\n", "customers", "first", "median", "last",
                    "attachments", "back in", "threads", "RSS MB program/server");
        for (const auto& rr : r.rajadas) {
            auto razao = [&](double v) { return r.referencia > 0 ? v / r.referencia : 0; };
            std::printf("  %9d %6.2f (%5.2fx) %6.2f (%5.2fx) %6.2f (%5.2fx) %6ld/%4ld/%4ld %8.0f s %6ld/%5ld/%5ld"
                        "   %5.1f/%5.1f/%5.1f | %6.1f/%6.1f/%6.1f\n",
                        rr.clientes, rr.figuras.primeira, razao(rr.figuras.primeira), rr.figuras.mediana,
                        razao(rr.figuras.mediana), rr.figuras.ultima, razao(rr.figuras.ultima), rr.antes.conexoes,
                        rr.pico.conexoes, rr.depois.conexoes, rr.quietoS, rr.antes.threads, rr.pico.threads,
                        rr.depois.threads, rr.antes.rssKb / 1024.0, rr.pico.rssKb / 1024.0, rr.depois.rssKb / 1024.0,
                        rr.antes.servidorKb / 1024.0, rr.pico.servidorKb / 1024.0, rr.depois.servidorKb / 1024.0);
        }
        if (op.travadaS > 0 && !r.rajadas.empty()) {
            auto razao = [&](double v) { return r.referencia > 0 ? v / r.referencia : 0; };
            std::printf("  %d customers, one model call hung %.0f s: others' first %.2f s (%.2fx), median %.2f s (%.2fx),"
                        " last %.2f s (%.2fx); the hung customer %.2f s\n",
                        r.rajadas[0].clientes, op.travadaS, r.travadaOutros.primeira, razao(r.travadaOutros.primeira),
                        r.travadaOutros.mediana, razao(r.travadaOutros.mediana), r.travadaOutros.ultima,
                        razao(r.travadaOutros.ultima), r.travadaEla);
        }
    }
    std::printf("\nattachments: the program's (MON$ATTACHMENTS of its process); back in: seconds after the last reply\n"
                "until they were back to the count before the burst. Goal with the default: burst median <= 1.2x and\n"
                "last <= 1.5x one customer's time, one attachment again within 2 minutes.\n");
}

std::vector<int> Lista(const char* s) {
    std::vector<int> v;
    for (const std::string& p : Dividir(s, ','))
        if (!Aparar(p).empty()) v.push_back(std::max(0, std::atoi(p.c_str())));
    return v;
}

Opcoes LerOpcoes(int argc, char** argv) {
    Opcoes op;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string nome = argv[i];
        const char* v = argv[i + 1];
        if (nome == "--clientes") op.clientes = Lista(v);
        else if (nome == "--depois-s") op.depoisS = std::max(0.0, std::atof(v));
        else if (nome == "--modelo-s") op.modeloS = std::max(0.0, std::atof(v));
        else if (nome == "--travada-s") op.travadaS = std::max(0.0, std::atof(v));
        else if (nome == "--referencias") op.referencias = std::max(1, std::atoi(v));
        else if (nome == "--simultaneos") op.simultaneos = Lista(v);
        else throw std::runtime_error("opção desconhecida: " + nome);
    }
    if ((argc - 1) % 2 != 0) throw std::runtime_error("opção sem valor: " + std::string(argv[argc - 1]));
    if (op.simultaneos.empty()) throw std::runtime_error("--simultaneos sem valores");
    if (op.clientes.empty()) throw std::runtime_error("--clientes sem valores");
    for (int& n : op.clientes) n = std::max(1, n);
    return op;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Opcoes op = LerOpcoes(argc, argv);
        if (!zvt::ServidorDisponivel()) throw std::runtime_error("sem servidor Firebird local (ZV_FB_HOST, ZV_FB_SENHA)");
        std::vector<ResultadoConfig> rs;
        for (int s : op.simultaneos) {
            std::printf("Simultaneos=%s\n", s > 0 ? std::to_string(s).c_str() : "(unset)");
            std::fflush(stdout);
            Rodada rodada(op, s);
            rs.push_back(rodada.Medir());
        }
        Imprimir(op, rs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_rajada: %s\n", e.what());
        return 1;
    }
    return 0;
}
