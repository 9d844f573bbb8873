// Kill-and-restart soak: the real `zelvora -servico` (store database on the local Firebird
// server, relay and gateway simulated on loopback, a slow scripted model) while C customers keep
// writing, SIGKILLed at random moments N times and started again at once. Each customer writes
// one message, waits for its reply (or 120 s), pauses a little and writes the next; every
// message carries its own tag and the model's reply repeats it, so each reply names the message
// it answers. After the last kill the program runs until every message is answered (or 180 s
// pass) and is stopped with SIGTERM.
// Printed: messages written, answered, lost (never answered), answered twice, restarts. Doubles
// are split by cause: those whose first reply the gateway had taken at a kill while the message
// was not yet marked handled in the database (the kill fell between the two), and the others;
// for the first kind, how long after the gateway took the reply the kill came.
// Usage: bench_soak [--mortes 100] [--clientes 20] [--modelo-s 1.5] [--vida-s 1,12] [--semente N]
// Needs the local server (ZV_FB_HOST, ZV_FB_PORTA, ZV_FB_SENHA, as the tests).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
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
    int mortes = 100;
    int clientes = 20;
    double modeloS = 1.5;
    double vidaMinS = 1, vidaMaxS = 12;  // time alive after the first queue read, before the kill
    unsigned semente = 0;                // 0: from the clock
};

const char* const kMarca = "tag:";

// The tag of the newest customer message in the request ("" when none).
std::string UltimaMarca(const std::string& texto) {
    const size_t p = texto.rfind(kMarca);
    if (p == std::string::npos) return "";
    const size_t fim = texto.find(';', p);
    if (fim == std::string::npos) return "";
    return texto.substr(p + std::char_traits<char>::length(kMarca), fim - p - std::char_traits<char>::length(kMarca));
}

// A plain text reply that repeats the tag of the last customer message.
class ModeloEco : public IModeloIA {
public:
    RespostaModelo Responder(const Json& pedido) override {
        std::string ultima;
        if (pedido.contains("messages") && pedido["messages"].is_array() && !pedido["messages"].empty())
            ultima = pedido["messages"].back().dump();
        const std::string marca = UltimaMarca(ultima);
        const std::string texto =
            marca.empty() ? "Olá! Como posso ajudar?" : "Recebido, " + std::string(kMarca) + marca + "; já vejo isso.";
        Json m = {{"id", "msg_eco"},
                  {"type", "message"},
                  {"role", "assistant"},
                  {"model", "eco"},
                  {"content", Json::array({{{"type", "text"}, {"text", texto}}})},
                  {"stop_reason", "end_turn"}};
        return {200, m.dump()};
    }
};

struct Mensagem {
    std::string marca, msgId;
    int cliente = 0;
};

struct Cliente {
    std::string fone;
    int proxima = 1;
    std::string pendente;  // tag waiting for its reply ("" when none)
    Relogio::time_point escreveu{}, proximaEm{};
};

class Soak {
public:
    explicit Soak(const Opcoes& op) : op_(op), sorte_(op.semente ? op.semente : static_cast<unsigned>(::time(nullptr))) {
        OpcoesSimulador os;
        const int espera = static_cast<int>(op.modeloS * 1000);
        os.modelo = std::make_shared<ModeloComEspera>(std::make_shared<ModeloEco>(),
                                                      [espera](const Json&) { return espera; });
        os.threadsServidor = static_cast<size_t>(op.clientes) * 2 + 32;
        sim_ = std::make_unique<Simulador>(os);
        db_ = std::make_unique<zvt::BancoTeste>(true, true, zvt::BancoTeste::Modo::Servidor);
        pasta_ = db_->Pasta() + "/programa/";
        zvt::EscreverArquivo(pasta_ + "Banco.ini", db_->TextoBancoIni());
        zvt::EscreverArquivo(pasta_ + "Zelvora.ini", sim_->TextoIni());
        trava_ = "soak_" + std::to_string(::getpid());
        for (int i = 0; i < op.clientes; ++i) {
            Cliente c;
            c.fone = "55199" + std::to_string(70000000 + i);
            clientes_.push_back(c);
        }
        leitor_ = db_->NovaConexao();
    }

    void Rodar() {
        std::uniform_real_distribution<double> vida(op_.vidaMinS, op_.vidaMaxS);
        const auto inicio = Relogio::now();
        for (int morte = 1; morte <= op_.mortes; ++morte) {
            Iniciar();
            EsperarPronto();
            const auto matarEm = Relogio::now() + std::chrono::duration_cast<Relogio::duration>(
                                                      std::chrono::duration<double>(vida(sorte_)));
            while (Relogio::now() < matarEm) Girar(true);
            const auto morteEm = Relogio::now();
            zelvora_->Matar();
            Anotar(morteEm);
            if (morte % 10 == 0) {
                std::printf("  %d kills, %.0f s, %zu messages written, %zu replies\n", morte,
                            std::chrono::duration<double>(Relogio::now() - inicio).count(), mensagens_.size(),
                            vistos_);
                std::fflush(stdout);
            }
        }
        // The last start: every message still waiting gets its reply, then a clean stop.
        Iniciar();
        EsperarPronto();
        const auto limite = Relogio::now() + std::chrono::seconds(180);
        while (Relogio::now() < limite && Faltam() > 0) Girar(false);
        std::this_thread::sleep_for(std::chrono::seconds(3));  // a late second reply would show now
        Girar(false);
        codigoFinal_ = zelvora_->Terminar(std::chrono::seconds(15));
    }

    void Imprimir() const {
        int respondidas = 0, duplas = 0, duplasNaJanela = 0, mais = 0;
        std::vector<std::string> outras, duplasJanela, todasJanela(janela_.begin(), janela_.end());
        for (const Mensagem& m : mensagens_) {
            auto it = respostas_.find(m.marca);
            const int n = it == respostas_.end() ? 0 : it->second;
            if (n >= 1) ++respondidas;
            if (n >= 2) {
                ++duplas;
                if (n > 2) ++mais;
                if (janela_.count(m.marca)) {
                    ++duplasNaJanela;
                    duplasJanela.push_back(m.marca);
                } else {
                    outras.push_back(m.marca);
                }
            }
        }
        std::printf("\n%d customers, model %.1f s per call, %d SIGKILLs (each %.1f-%.1f s after the first queue read)\n",
                    op_.clientes, op_.modeloS, op_.mortes, op_.vidaMinS, op_.vidaMaxS);
        std::printf("messages written                     %zu\n", mensagens_.size());
        std::printf("answered                             %d\n", respondidas);
        std::printf("lost (never answered)                %zu\n", mensagens_.size() - static_cast<size_t>(respondidas));
        std::printf("answered twice or more               %d (of them more than twice: %d)\n", duplas, mais);
        std::printf("  kill between gateway and record    %d\n", duplasNaJanela);
        std::printf("  other                              %zu\n", outras.size());
        for (const std::string& o : outras) std::printf("    %s\n", o.c_str());
        std::printf("    killed after the gateway took the reply   %s\n", Faixa(duplasJanela).c_str());
        std::printf("replies taken at a kill before their message was marked handled: %zu (at %d kills)\n",
                    janela_.size(), mortesNaJanela_);
        std::printf("  killed after the gateway took the reply     %s\n", Faixa(todasJanela).c_str());
        std::printf("restarts                             %d\n", inicios_ - 1);
        std::printf("replies without a known tag          %d\n", semMarca_);
        std::printf("exit code of the final SIGTERM stop  %d\n", codigoFinal_);
    }

    bool Perfeito() const {
        for (const Mensagem& m : mensagens_)
            if (!respostas_.count(m.marca)) return false;
        return true;
    }

private:
    void Iniciar() {
        zelvora_ = std::make_unique<zvt::Processo>();
        consultasAoIniciar_ = sim_->Fila().Consultas();
        zelvora_->Iniciar(std::string(ZV_BIN) + "/zelvora", {"-servico"},
                          {"ZELVORA_PASTA=" + pasta_, "ZELVORA_TRAVA=" + trava_},
                          pasta_ + "saida" + std::to_string(++inicios_ % 2) + ".txt");
    }

    // Ready once it reads the queue (configuration loaded, webhook set); customers keep writing.
    void EsperarPronto() {
        const auto limite = Relogio::now() + std::chrono::seconds(60);
        while (sim_->Fila().Consultas() == consultasAoIniciar_) {
            if (!zelvora_->Vivo()) throw std::runtime_error("zelvora terminou ao iniciar (início " + std::to_string(inicios_) + ")");
            if (Relogio::now() > limite) throw std::runtime_error("zelvora não leu a fila em 60 s");
            Girar(true);
        }
    }

    // One step of the customers: read new replies, write the next messages. 20 ms.
    void Girar(bool escrever) {
        const std::vector<EnvioGateway> enviados = sim_->Gateway().Enviados();
        for (; vistos_ < enviados.size(); ++vistos_) {
            const std::string marca = UltimaMarca(enviados[vistos_].texto);
            if (marca.empty()) {
                ++semMarca_;
                continue;
            }
            if (++respostas_[marca] == 1) aceitaEm_[marca] = enviados[vistos_].aceitoEm;
            for (Cliente& c : clientes_)
                if (c.pendente == marca) {
                    c.pendente.clear();
                    c.proximaEm = Relogio::now() + std::chrono::milliseconds(pausa_(sorte_));
                }
        }
        const auto agora = Relogio::now();
        if (escrever) {
            for (size_t i = 0; i < clientes_.size(); ++i) {
                Cliente& c = clientes_[i];
                const bool esgotou = !c.pendente.empty() && agora - c.escreveu > std::chrono::seconds(120);
                if ((!c.pendente.empty() && !esgotou) || agora < c.proximaEm) continue;
                Mensagem m;
                m.cliente = static_cast<int>(i);
                m.marca = "C" + std::to_string(i + 1) + "m" + std::to_string(c.proxima++);
                const MensagemFila f = sim_->Fila().Texto(
                    c.fone, "Oi, " + std::string(kMarca) + m.marca + "; vocês têm dipirona?", "Cliente " + std::to_string(i + 1));
                m.msgId = f.msgId;
                mensagens_.push_back(m);
                c.pendente = m.marca;
                c.escreveu = agora;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // Right after a kill: replies the gateway took whose message the database does not yet
    // mark as handled. A second reply to one of those is the known window, not a fault; how long
    // before the kill the gateway had taken the reply measures that window.
    void Anotar(Relogio::time_point morteEm) {
        Girar(false);
        std::set<std::string> marcadas;
        Resultado r = leitor_->Abrir("SELECT MSG_ID FROM ATENDE_MENSAGEM WHERE ORIGEM = 'C' AND MSG_ID IS NOT NULL");
        for (; !r.Fim(); r.Proximo()) marcadas.insert(Aparar(r.Campo("MSG_ID").ComoTexto()));
        const size_t antes = janela_.size();
        for (const Mensagem& m : mensagens_)
            if (respostas_.count(m.marca) && !marcadas.count(CopiarUtf8(m.msgId, 0, 100)) && !janela_.count(m.marca)) {
                janela_.insert(m.marca);
                atrasoNaJanela_[m.marca] = std::chrono::duration<double>(morteEm - aceitaEm_.at(m.marca)).count();
            }
        if (janela_.size() > antes) ++mortesNaJanela_;
    }

    // "min-max s" of the times from the gateway taking a reply to the kill, over the given tags.
    std::string Faixa(const std::vector<std::string>& marcas) const {
        if (marcas.empty()) return "-";
        double menor = 1e9, maior = -1e9;
        for (const std::string& m : marcas) {
            const double d = atrasoNaJanela_.at(m);
            menor = std::min(menor, d);
            maior = std::max(maior, d);
        }
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.3f-%.3f s", menor, maior);
        return buf;
    }

    size_t Faltam() const {
        size_t n = 0;
        for (const Mensagem& m : mensagens_)
            if (!respostas_.count(m.marca)) ++n;
        return n;
    }

    const Opcoes& op_;
    std::mt19937 sorte_;
    std::uniform_int_distribution<int> pausa_{0, 1500};
    std::unique_ptr<Simulador> sim_;
    std::unique_ptr<zvt::BancoTeste> db_;
    std::unique_ptr<Conexao> leitor_;
    std::string pasta_, trava_;
    std::unique_ptr<zvt::Processo> zelvora_;
    size_t consultasAoIniciar_ = 0;
    int inicios_ = 0;
    std::vector<Cliente> clientes_;
    std::vector<Mensagem> mensagens_;
    std::map<std::string, int> respostas_;  // tag -> replies seen
    std::map<std::string, Relogio::time_point> aceitaEm_;  // tag -> when the gateway took its first reply
    std::map<std::string, double> atrasoNaJanela_;         // tag in the window -> seconds from that to the kill
    std::set<std::string> janela_;
    size_t vistos_ = 0;
    int semMarca_ = 0;
    int mortesNaJanela_ = 0;
    int codigoFinal_ = 0;
};

Opcoes LerOpcoes(int argc, char** argv) {
    Opcoes op;
    if ((argc - 1) % 2 != 0) throw std::runtime_error("opção sem valor: " + std::string(argv[argc - 1]));
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string nome = argv[i];
        const char* v = argv[i + 1];
        if (nome == "--mortes") op.mortes = std::max(1, std::atoi(v));
        else if (nome == "--clientes") op.clientes = std::max(1, std::atoi(v));
        else if (nome == "--modelo-s") op.modeloS = std::max(0.0, std::atof(v));
        else if (nome == "--semente") op.semente = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
        else if (nome == "--vida-s") {
            const std::vector<std::string> p = Dividir(v, ',');
            if (p.size() != 2) throw std::runtime_error("--vida-s espera min,max");
            op.vidaMinS = std::max(0.0, std::atof(p[0].c_str()));
            op.vidaMaxS = std::max(op.vidaMinS, std::atof(p[1].c_str()));
        } else
            throw std::runtime_error("opção desconhecida: " + nome);
    }
    return op;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Opcoes op = LerOpcoes(argc, argv);
        if (!zvt::ServidorDisponivel()) throw std::runtime_error("sem servidor Firebird local (ZV_FB_HOST, ZV_FB_SENHA)");
        Soak soak(op);
        soak.Rodar();
        soak.Imprimir();
        return soak.Perfeito() ? 0 : 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_soak: %s\n", e.what());
        return 1;
    }
}
