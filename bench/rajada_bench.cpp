// A burst of customers: N people write at the same moment to the real `zelvora -servico`
// (store database on the local Firebird server, relay and gateway simulated on loopback, a model
// that takes M seconds per call). For each setting of [Atendimento] Simultaneos it measures one
// customer alone (the reference), then the burst's first, median and last reply latency and
// their ratios to the reference; then the same burst while one customer's model call hangs, to
// show whether that call delays the others.
// Latency: from putting the customer's message in the relay queue to the gateway receiving the
// reply for that customer. It holds the program's 4 s of quiet per batch and the wait for its
// next queue poll, which the reference holds too; every phase writes right after a poll, so that
// wait is the same in all of them.
// Usage: bench_rajada [--clientes 20] [--modelo-s 3] [--travada-s 60] [--referencias 3]
//                     [--simultaneos 1,16]
// Needs the local server (ZV_FB_HOST, ZV_FB_PORTA, ZV_FB_SENHA, as the tests).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    int clientes = 20;
    double modeloS = 3;
    double travadaS = 60;
    int referencias = 3;
    std::vector<int> simultaneos = {1, 16};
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

struct ResultadoConfig {
    int simultaneos = 0;
    std::vector<double> referencias;
    double referencia = 0;  // median of the single-customer runs
    Figuras rajada;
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
        os.threadsServidor = static_cast<size_t>(op.clientes) * 2 + 32;
        sim_ = std::make_unique<Simulador>(os);
        db_ = std::make_unique<zvt::BancoTeste>(true, true, zvt::BancoTeste::Modo::Servidor);
        pasta_ = db_->Pasta() + "/programa/";
        zvt::EscreverArquivo(pasta_ + "Banco.ini", db_->TextoBancoIni());
        zvt::EscreverArquivo(pasta_ + "Zelvora.ini", sim_->TextoIni() + "[Atendimento]\r\nSimultaneos=" +
                                                         std::to_string(simultaneos) + "\r\n");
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

        r.rajada = FigurasDe(Rajada("B", op_.clientes, -1));
        std::printf("    burst of %d: first %.2f s, median %.2f s, last %.2f s\n", op_.clientes, r.rajada.primeira,
                    r.rajada.mediana, r.rajada.ultima);
        std::fflush(stdout);

        const int travado = 0;  // the first to write
        std::vector<double> v = Rajada("H", op_.clientes, travado);
        r.travadaEla = v.at(travado);
        v.erase(v.begin() + travado);
        r.travadaOutros = FigurasDe(v);
        std::printf("    burst with a hung call: others first %.2f s, median %.2f s, last %.2f s; the hung one %.2f s\n",
                    r.travadaOutros.primeira, r.travadaOutros.mediana, r.travadaOutros.ultima, r.travadaEla);
        std::fflush(stdout);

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
    std::vector<double> Rajada(const std::string& fase, int n, int travado) {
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
        // Let the turns' last writes (message ids, conversation) end before the next phase.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        return r;
    }

    const Opcoes& op_;
    const int simultaneos_;
    std::shared_ptr<Espera> espera_;
    std::unique_ptr<Simulador> sim_;
    std::unique_ptr<zvt::BancoTeste> db_;
    std::string pasta_;
    zvt::Processo zelvora_;
    int telefones_ = 0;
};

void Imprimir(const Opcoes& op, const std::vector<ResultadoConfig>& rs) {
    std::printf("\n%d customers at once, model %.1f s per call, hung call %.1f s; seconds (ratio to the reference)\n",
                op.clientes, op.modeloS, op.travadaS);
    std::printf("%-34s", "Simultaneos");
    for (const auto& r : rs) std::printf(" %10d           ", r.simultaneos);
    std::printf("\n");
    auto linha = [&](const char* rotulo, auto valor, bool razao) {
        std::printf("%-34s", rotulo);
        for (const auto& r : rs) {
            const double v = valor(r);
            if (razao)
                std::printf(" %10.2f (%5.2fx)  ", v, r.referencia > 0 ? v / r.referencia : 0);
            else
                std::printf(" %10.2f           ", v);
        }
        std::printf("\n");
    };
    linha("one customer alone (reference)", [](const ResultadoConfig& r) { return r.referencia; }, false);
    linha("burst: first reply", [](const ResultadoConfig& r) { return r.rajada.primeira; }, true);
    linha("burst: median reply", [](const ResultadoConfig& r) { return r.rajada.mediana; }, true);
    linha("burst: last reply", [](const ResultadoConfig& r) { return r.rajada.ultima; }, true);
    linha("hung call: others' first reply", [](const ResultadoConfig& r) { return r.travadaOutros.primeira; }, true);
    linha("hung call: others' median reply", [](const ResultadoConfig& r) { return r.travadaOutros.mediana; }, true);
    linha("hung call: others' last reply", [](const ResultadoConfig& r) { return r.travadaOutros.ultima; }, true);
    linha("hung call: the hung customer", [](const ResultadoConfig& r) { return r.travadaEla; }, true);
    std::printf("\nreference: median of %d runs of one customer alone. Goal with the default: burst median\n"
                "<= 1.2x and last <= 1.5x the reference, and the others' replies unchanged by the hung call.\n",
                op.referencias);
}

std::vector<int> Lista(const char* s) {
    std::vector<int> v;
    for (const std::string& p : Dividir(s, ','))
        if (!Aparar(p).empty()) v.push_back(std::max(1, std::atoi(p.c_str())));
    return v;
}

Opcoes LerOpcoes(int argc, char** argv) {
    Opcoes op;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string nome = argv[i];
        const char* v = argv[i + 1];
        if (nome == "--clientes") op.clientes = std::max(1, std::atoi(v));
        else if (nome == "--modelo-s") op.modeloS = std::max(0.0, std::atof(v));
        else if (nome == "--travada-s") op.travadaS = std::max(0.0, std::atof(v));
        else if (nome == "--referencias") op.referencias = std::max(1, std::atoi(v));
        else if (nome == "--simultaneos") op.simultaneos = Lista(v);
        else throw std::runtime_error("opção desconhecida: " + nome);
    }
    if ((argc - 1) % 2 != 0) throw std::runtime_error("opção sem valor: " + std::string(argv[argc - 1]));
    if (op.simultaneos.empty()) throw std::runtime_error("--simultaneos sem valores");
    return op;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Opcoes op = LerOpcoes(argc, argv);
        if (!zvt::ServidorDisponivel()) throw std::runtime_error("sem servidor Firebird local (ZV_FB_HOST, ZV_FB_SENHA)");
        std::vector<ResultadoConfig> rs;
        for (int s : op.simultaneos) {
            std::printf("Simultaneos=%d\n", s);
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
