// The conversation turn: what one turn costs the engine, and how much memory the service keeps
// after many turns.
// 1. AtenderConversa called directly over a store database, with the relay and the gateway
//    simulated on loopback and a model that answers at once. Timed: a new conversation with one
//    text answer, and a conversation with a stored 70-turn history whose turn makes two product
//    searches before its text. The relay's handling of each model request is timed on the server
//    side and taken out; the turn's HTTP requests are then replayed and its database calls run
//    alone, so the rest is the engine's own work (JSON, rules, logging).
// 2. The real `zelvora -servico` answering customers in batches of many phones: peak and resident
//    memory as the turns add up, and the total time.
// Usage: bench_turno [--iteracoes 50] [--turnos 1000] [--lote 100] [--telefones 250]
//                    [--so-turno | --so-servico]
// The database is an embedded file under /tmp (on the local server when ZV_FB_HOST is set),
// deleted at the end.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "assistant/busca_produtos.h"
#include "assistant/despacho.h"
#include "assistant/entregador.h"
#include "common/banco.h"
#include "common/json.h"
#include "common/texto.h"
#include "engine/config.h"
#include "engine/conversas.h"
#include "engine/turno.h"
#include "tests/support/banco_teste.h"
#include "tests/support/contexto_teste.h"
#include "tests/support/processo.h"
#include "tests/support/simulador.h"

using namespace zv;
using namespace zv::teste;
using Relogio = std::chrono::steady_clock;

namespace {

// ---------------------------------------------------------------- clocks and figures

double MsDesde(Relogio::time_point ini) {
    return std::chrono::duration<double, std::milli>(Relogio::now() - ini).count();
}

double CpuThreadMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double CpuProcessoMs() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

// Nearest rank.
double Percentil(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size())));
    return v[std::min(v.size() - 1, i == 0 ? 0 : i - 1)];
}

double Mediana(const std::vector<double>& v) { return Percentil(v, 0.5); }

bool ModoServidor() {
    const char* h = std::getenv("ZV_FB_HOST");
    return h && *h && zvt::ServidorDisponivel();
}

// ---------------------------------------------------------------- the model and the relay

const char* const kBuscas[] = {"dipirona", "losartana 50", "omeprazol 20", "paracetamol gotas", "fralda",
                               "protetor solar", "amoxicilina", "ibuprofeno 400"};
const char* const kFalas[] = {"Oi, boa tarde! Vocês têm dipirona?", "Quanto custa a losartana 50mg?",
                              "Tem omeprazol 20 de 28 cápsulas?", "Preciso de paracetamol em gotas para criança",
                              "Vocês entregam no Cambuí? Quero fralda tamanho G",
                              "Qual o protetor solar mais barato que vocês têm?"};
const char* const kResposta =
    "Temos sim! A dipirona 500 mg com 10 comprimidos sai por R$ 6,90 e a de 1 g por R$ 12,50. "
    "Quer que eu separe para retirada ou prefere entrega?";

std::string MensagemModelo(const std::string& parada, const Json& conteudo) {
    Json m = {{"id", "msg_bench"}, {"type", "message"}, {"role", "assistant"}, {"model", "bench"},
              {"content", conteudo}, {"stop_reason", parada}};
    return m.dump();
}

// Answers at once and without state: a product search while the turn has made fewer than
// `rodadas` tool rounds since the customer's text, then a text.
class ModeloBench : public IModeloIA {
public:
    explicit ModeloBench(int rodadas) : rodadas_(rodadas) {}
    void Rodadas(int n) { rodadas_ = n; }

    RespostaModelo Responder(const Json& pedido) override {
        int feitas = 0;
        if (const Json* msgs = JsonLista(pedido, "messages")) {
            for (auto it = msgs->rbegin(); it != msgs->rend(); ++it) {
                const Json* conteudo = JsonLista(*it, "content");
                if (!conteudo) continue;
                bool texto = false, ferramenta = false;
                for (const Json& b : *conteudo) {
                    const std::string tipo = JsonTexto(b, "type");
                    texto = texto || tipo == "text";
                    ferramenta = ferramenta || tipo == "tool_use";
                }
                const std::string papel = JsonTexto(*it, "role");
                if (papel == "user" && texto) break;
                if (papel == "assistant" && ferramenta) ++feitas;
            }
        }
        const int n = ++contador_;
        if (feitas < rodadas_) {
            Json bloco = {{"type", "tool_use"},
                          {"id", "toolu_bench_" + std::to_string(n)},
                          {"name", "buscar_produtos"},
                          {"input", {{"texto", kBuscas[n % std::size(kBuscas)]}}}};
            return {200, MensagemModelo("tool_use", Json::array({bloco}))};
        }
        return {200, MensagemModelo("end_turn", Json::array({{{"type", "text"}, {"text", kResposta}}}))};
    }

private:
    std::atomic<int> rodadas_;
    std::atomic<int> contador_{0};
};

// The relay's ia.php as the simulator has it, with the time it spends on each request (reading
// the body, the model) added up: that time is the relay's and the model's, not the engine's.
struct RelayCronometrado {
    std::atomic<long long> ns{0};
    std::atomic<int> pedidos{0};
    std::atomic<size_t> ultimoCorpo{0};

    double Ms() const { return static_cast<double>(ns.load()) / 1e6; }

    void Montar(Simulador& sim, const std::string& token, std::shared_ptr<IModeloIA> modelo) {
        sim.Servidor().Tratar("POST", "/relay/ia.php", [this, token, modelo](const RequisicaoRecebida& req) {
            const auto ini = Relogio::now();
            RespostaFake r;
            Json pedido;
            if (req.Cabecalho("X-Drav-Token") != token) {
                r.status = 401;
                r.corpo = R"({"erro":"token"})";
            } else if (!TentarLerJson(req.corpo, pedido) || !pedido.is_object() || !pedido.contains("messages")) {
                r.status = 400;
                r.corpo = R"({"erro":"pedido invalido"})";
            } else {
                RespostaModelo m = modelo->Responder(pedido);
                r.status = m.status;
                r.corpo = m.corpo;
            }
            ultimoCorpo = req.corpo.size();
            ++pedidos;
            ns += std::chrono::duration_cast<std::chrono::nanoseconds>(Relogio::now() - ini).count();
            return r;
        });
    }
};

// ---------------------------------------------------------------- 1. one turn, in process

std::string Telefone(int n) { return "5519" + std::to_string(900000000 + n); }

TPendente Lote(const std::string& telefone, const std::string& texto, int& ids) {
    TPendente p;
    p.RemoteJid = telefone + "@s.whatsapp.net";
    p.Telefone = telefone;
    p.Nome = "Cliente " + telefone.substr(telefone.size() - 4);
    p.Partes = {texto};
    p.MsgIds = {"BENCHMSG" + std::to_string(++ids)};
    return p;
}

struct Amostras {
    std::vector<double> wall, engine, cpuThread, cpuProcesso;
};

// Wall and thread CPU of a piece of work.
struct Tempo {
    double wall = 0, cpu = 0;
};

class Cronometro {
public:
    Cronometro() : ini_(Relogio::now()), cpu_(CpuThreadMs()) {}
    Tempo Parar() const { return {MsDesde(ini_), CpuThreadMs() - cpu_}; }

private:
    Relogio::time_point ini_;
    double cpu_;
};

// The database calls a turn makes, in its order, run alone on the same connection (the product
// searches with their own rules). historicoDepois: what the turn stores.
Tempo BancoDoTurno(TContexto& ctx, const std::string& telefone, const std::string& texto, int buscas,
                   const std::string& historicoDepois, double* msBusca) {
    Cronometro cr;
    TConversa c = AbrirConversa(ctx, telefone + "@s.whatsapp.net", telefone, "Cliente");
    ctx.Con().Executar("UPDATE ATENDE_CONVERSA SET LEMBRETE_EM = NULL WHERE CODIGO = :C AND LEMBRETE_EM IS NOT NULL",
                       {{"C", c.Codigo}});
    int64_t gravada = GravarMensagem(ctx, c.Codigo, "C", "", texto);
    EntregadorPorTelefone(ctx, telefone);
    TTurno turno;
    double busca = 0;
    for (int i = 0; i < buscas; ++i) {
        const auto b = Relogio::now();
        Json entrada = {{"texto", kBuscas[(i + 1) % std::size(kBuscas)]}};
        bool erro = false;
        ExecutarFerramenta(ctx, turno, "buscar_produtos", &entrada, erro);
        busca += MsDesde(b);
    }
    GravarMensagem(ctx, c.Codigo, "R", "BENCHID", kResposta);
    c.Historico = historicoDepois;
    SalvarConversa(ctx, c);
    ctx.Con().Executar("UPDATE ATENDE_MENSAGEM SET MSG_ID = :M WHERE CODIGO = :C",
                       {{"M", "BENCHMSG-ALONE"}, {"C", gravada}});
    if (msBusca) *msBusca = busca;
    return cr.Parar();
}

// The HTTP requests of one turn sent again as they were, without the relay's own time.
Tempo HttpDoTurno(TContexto& ctx, Simulador& sim, const std::vector<RequisicaoRecebida>& reqs,
                  RelayCronometrado& relay) {
    const double relayAntes = relay.Ms();
    Cronometro cr;
    for (const auto& r : reqs) {
        Cabecalhos cab;
        for (const char* nome : {"Content-Type", "X-Drav-Token", "apikey"})
            if (r.TemCabecalho(nome)) cab.emplace_back(nome, r.Cabecalho(nome));
        std::string url = sim.Servidor().Base() + r.caminho + (r.consulta.empty() ? "" : "?" + r.consulta);
        RespostaHttp h = ctx.FHttp->Requisitar(r.metodo, url, cab, r.corpo);
        if (h.status != 200 && h.status != 201) throw std::runtime_error("repetição de " + r.caminho + ": " +
                                                                        std::to_string(h.status));
    }
    Tempo t = cr.Parar();
    t.wall -= relay.Ms() - relayAntes;
    return t;
}

void Linha(const char* rotulo, const std::vector<double>& v) {
    std::printf("  %-52s %9.2f ms %9.2f ms\n", rotulo, Mediana(v), Percentil(v, 0.9));
}

// A stored conversation of `turnos` history turns: the customer asks, the model searches, the
// search result comes back, the model answers; what remains closes with a question and an answer.
Json HistoricoLongo(TContexto& ctx, size_t turnos) {
    Json h = Json::array();
    int n = 0;
    auto texto = [](const std::string& papel, const std::string& t) {
        return Json{{"role", papel}, {"content", Json::array({{{"type", "text"}, {"text", t}}})}};
    };
    while (h.size() + 4 <= turnos) {
        const std::string busca = kBuscas[n % std::size(kBuscas)];
        h.push_back(texto("user", "[quarta-feira, 16/12/2026 14:" + std::to_string(10 + n) + "]\r\n" +
                                      kFalas[n % std::size(kFalas)]));
        const std::string id = "toolu_hist_" + std::to_string(n);
        h.push_back({{"role", "assistant"},
                     {"content", Json::array({{{"type", "tool_use"},
                                               {"id", id},
                                               {"name", "buscar_produtos"},
                                               {"input", {{"texto", busca}}}}})}});
        h.push_back({{"role", "user"},
                     {"content", Json::array({{{"type", "tool_result"},
                                               {"tool_use_id", id},
                                               {"content", BuscarProdutos(ctx, Json{{"texto", busca}})}}})}});
        h.push_back(texto("assistant", kResposta));
        ++n;
    }
    while (h.size() < turnos) {
        if (h.size() % 2 == 0) h.push_back(texto("user", "Obrigada!"));
        else h.push_back(texto("assistant", "Por nada! Precisando, é só chamar."));
    }
    return h;
}

struct Cenario {
    const char* titulo;
    int rodadas;     // tool rounds of the turn
    bool longo;      // the stored 70-turn conversation
};

void MedirCenario(const Cenario& cen, int iteracoes, zvt::ContextoTeste& t, Simulador& sim, ModeloBench& modelo,
                  RelayCronometrado& relay, int& ids, int& telefones) {
    TContexto& ctx = t.ctx;
    modelo.Rodadas(cen.rodadas);
    const std::string fala = kFalas[1];

    std::string foneLongo, historicoLongo;
    int64_t codigoLongo = 0;
    if (cen.longo) {
        foneLongo = Telefone(++telefones);
        TConversa c = AbrirConversa(ctx, foneLongo + "@s.whatsapp.net", foneLongo, "Cliente Antigo");
        historicoLongo = JsonCompacto(HistoricoLongo(ctx, 70));
        c.Historico = historicoLongo;
        SalvarConversa(ctx, c);
        codigoLongo = c.Codigo;
    }
    auto prepararLongo = [&] {
        if (cen.longo)
            ctx.Con().Executar("UPDATE ATENDE_CONVERSA SET HISTORICO = :H WHERE CODIGO = :C",
                               {{"H", Valor::Blob(historicoLongo)}, {"C", codigoLongo}});
    };
    auto fone = [&] { return cen.longo ? foneLongo : Telefone(++telefones); };

    Amostras a;
    const int aquecimento = 5;
    const int respostas = sim.Gateway().Chamadas(RotaEvolution::EnviarTexto);
    int pedidos = relay.pedidos;
    for (int i = -aquecimento; i < iteracoes; ++i) {
        prepararLongo();
        TPendente p = Lote(fone(), fala, ids);
        const double relayAntes = relay.Ms();
        const double cpuT = CpuThreadMs(), cpuP = CpuProcessoMs();
        const auto ini = Relogio::now();
        AtenderConversa(ctx, p);
        const double wall = MsDesde(ini);
        const double dCpuT = CpuThreadMs() - cpuT, dCpuP = CpuProcessoMs() - cpuP;
        const double relayMs = relay.Ms() - relayAntes;
        if (i >= 0) {
            a.wall.push_back(wall);
            a.engine.push_back(wall - relayMs);
            a.cpuThread.push_back(dCpuT);
            a.cpuProcesso.push_back(dCpuP);
        }
    }
    const int turnos = iteracoes + aquecimento;
    const int enviadas = sim.Gateway().Chamadas(RotaEvolution::EnviarTexto) - respostas;
    const int feitos = relay.pedidos - pedidos;
    if (enviadas != turnos || feitos != turnos * (cen.rodadas + 1))
        throw std::runtime_error(std::string(cen.titulo) + ": " + std::to_string(enviadas) + " respostas e " +
                                 std::to_string(feitos) + " pedidos ao modelo em " + std::to_string(turnos) +
                                 " turnos");
    for (const auto& l : t.rel.Logs())
        if (l.find("tentativa") != std::string::npos || l.find("ERRO") != std::string::npos)
            throw std::runtime_error("o turno repetiu ou falhou: " + l);

    // One more turn with its requests recorded, to replay them.
    prepararLongo();
    sim.Servidor().LimparRequisicoes();
    TPendente p = Lote(fone(), fala, ids);
    AtenderConversa(ctx, p);
    const std::vector<RequisicaoRecebida> reqs = sim.Servidor().Requisicoes();
    const size_t corpoModelo = relay.ultimoCorpo;
    std::string historicoDepois = cen.longo
                                      ? ctx.Con()
                                            .Escalar("SELECT HISTORICO FROM ATENDE_CONVERSA WHERE CODIGO = :C",
                                                     {{"C", codigoLongo}})
                                            .ComoTexto()
                                      : JsonCompacto(Json::array(
                                            {{{"role", "user"}, {"content", Json::array({{{"type", "text"}, {"text", fala}}})}},
                                             {{"role", "assistant"},
                                              {"content", Json::array({{{"type", "text"}, {"text", kResposta}}})}}}));

    std::vector<double> http, httpCpu, banco, bancoCpu, busca;
    for (int i = 0; i < std::max(10, iteracoes / 2); ++i) {
        Tempo th = HttpDoTurno(ctx, sim, reqs, relay);
        http.push_back(th.wall);
        httpCpu.push_back(th.cpu);
        prepararLongo();
        double b = 0;
        Tempo tb = BancoDoTurno(ctx, fone(), fala, cen.rodadas, historicoDepois, &b);
        banco.push_back(tb.wall);
        bancoCpu.push_back(tb.cpu);
        busca.push_back(b);
    }
    sim.Servidor().LimparRequisicoes();

    std::printf("\n%s (%d turns timed after %d warm-up)\n", cen.titulo, iteracoes, aquecimento);
    std::printf("  %-52s %12s %12s\n", "", "median", "p90");
    Linha("wall time of AtenderConversa", a.wall);
    Linha("  the same less the relay and model (engine wall)", a.engine);
    Linha("engine thread CPU (incl. embedded Firebird, curl)", a.cpuThread);
    Linha("process CPU (all threads, incl. the fake servers)", a.cpuProcesso);
    const double eng = Mediana(a.engine), cpu = Mediana(a.cpuThread);
    const double h = Mediana(http), hc = Mediana(httpCpu), b = Mediana(banco), bc = Mediana(bancoCpu);
    std::printf("  split of the medians (engine wall %.2f ms, thread CPU %.2f ms):  wall        CPU\n", eng, cpu);
    std::printf("    HTTP: the turn's %zu requests replayed as sent     %7.2f ms  %7.2f ms\n", reqs.size(), h, hc);
    std::printf("    database: the turn's calls run alone              %7.2f ms  %7.2f ms\n", b, bc);
    if (cen.rodadas > 0)
        std::printf("      of which %d product searches (wall)              %7.2f ms\n", cen.rodadas, Mediana(busca));
    std::printf("    rest (JSON, rules, logging)                       %7.2f ms  %7.2f ms\n", eng - h - b,
                cpu - hc - bc);
    std::printf("  last model request body %.1f KB; stored history after the turn %.1f KB\n",
                static_cast<double>(corpoModelo) / 1024, static_cast<double>(historicoDepois.size()) / 1024);
    std::fflush(stdout);
}

// What one statement costs on this database (each in its own transaction, as the turn runs them):
// the floor under the turn's database time.
void MedirComandos(TContexto& ctx, int iteracoes) {
    TConversa c = AbrirConversa(ctx, "5519911110000@s.whatsapp.net", "5519911110000", "Cliente");
    struct Comando {
        const char* rotulo;
        std::function<void()> f;
    } comandos[] = {
        {"SELECT of the conversation by phone", [&] {
             ctx.Con().Abrir("SELECT FIRST 1 CODIGO, SITUACAO FROM ATENDE_CONVERSA WHERE REMOTE_JID = :J "
                             "ORDER BY CODIGO DESC",
                             {{"J", "5519911110000@s.whatsapp.net"}});
         }},
        {"SELECT GEN_ID(...) FROM RDB$DATABASE", [&] {
             ctx.Con().Escalar("SELECT GEN_ID(GEN_ATENDE_MENSAGEM, 1) FROM RDB$DATABASE");
         }},
        {"INSERT of a message (GravarMensagem: GEN_ID + INSERT)", [&] {
             GravarMensagem(ctx, c.Codigo, "C", "", "Quanto custa a losartana 50mg?");
         }},
        {"UPDATE that matches no row", [&] {
             ctx.Con().Executar("UPDATE ATENDE_CONVERSA SET LEMBRETE_EM = NULL WHERE CODIGO = :C AND LEMBRETE_EM "
                                "IS NOT NULL",
                                {{"C", c.Codigo}});
         }},
    };
    std::printf("\nper statement, autocommitted (%d each)                       wall median    CPU median\n",
                iteracoes);
    for (const auto& cmd : comandos) {
        std::vector<double> w, u;
        for (int i = 0; i < iteracoes; ++i) {
            Cronometro cr;
            cmd.f();
            Tempo t = cr.Parar();
            w.push_back(t.wall);
            u.push_back(t.cpu);
        }
        std::printf("  %-56s %7.3f ms  %7.3f ms\n", cmd.rotulo, Mediana(w), Mediana(u));
    }
}

void BenchTurno(int iteracoes, bool servidor) {
    std::printf("== 1. One conversation turn, in process (%s database) ==\n", servidor ? "server" : "embedded");
    auto modelo = std::make_shared<ModeloBench>(0);
    OpcoesSimulador os;
    os.modelo = modelo;
    zvt::ContextoTeste t(true, servidor ? zvt::BancoTeste::Modo::Servidor : zvt::BancoTeste::Modo::Embutido);
    Simulador sim(os);
    RelayCronometrado relay;
    relay.Montar(sim, os.token, modelo);

    t.relogio.agora = CodificarDataHora(2026, 12, 16, 15, 0, 0);
    t.EscreverIni(sim.TextoIni());
    t.ctx.Ajustar().FEnderecos.evolutionUrl = sim.UrlGateway();
    t.ctx.Ajustar().FEnderecos.evolutionApiKey = os.apiKey;
    CarregarConfig(t.ctx);
    if (!t.ctx.FConfigOk) throw std::runtime_error("configuração: " + t.rel.UltimoStatus().first);
    t.ctx.CriarClientesHttp();
    std::printf("system prompt %.1f KB, tools %.1f KB; database forced writes %s (each commit waits for the disk)\n",
                static_cast<double>(t.ctx.Cfg().FSystemPrompt.size()) / 1024,
                static_cast<double>(JsonCompacto(t.ctx.Cfg().FTools).size()) / 1024,
                t.db.Con().Escalar("SELECT MON$FORCED_WRITES FROM MON$DATABASE").ComoInteiro() ? "on" : "off");

    int ids = 0, telefones = 0;
    try {
        MedirCenario({"(a) new conversation, one text answer", 0, false}, iteracoes, t, sim, *modelo, relay, ids,
                     telefones);
        MedirCenario({"(b) stored 70-turn history, two buscar_produtos rounds, then a text", 2, true}, iteracoes, t,
                     sim, *modelo, relay, ids, telefones);
        MedirComandos(t.ctx, iteracoes);
    } catch (...) {
        t.ctx.FHttp.reset();
        t.ctx.FHttpRapido.reset();
        throw;
    }
    t.ctx.FHttp.reset();  // no keep-alive connection holds the fake server on stop
    t.ctx.FHttpRapido.reset();
}

// ---------------------------------------------------------------- 2. the service's memory

struct Memoria {
    long hwmKb = -1, rssKb = -1;
};

Memoria LerMemoria(pid_t pid) {
    Memoria m;
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string linha;
    while (std::getline(f, linha)) {
        if (linha.rfind("VmHWM:", 0) == 0) m.hwmKb = std::atol(linha.c_str() + 6);
        if (linha.rfind("VmRSS:", 0) == 0) m.rssKb = std::atol(linha.c_str() + 6);
    }
    return m;
}

// User plus system CPU of a process, in seconds.
double CpuDe(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t p = s.rfind(')');
    if (p == std::string::npos) return -1;
    std::istringstream in(s.substr(p + 2));
    std::string campo;
    unsigned long long ut = 0, st = 0;
    for (int i = 3; in >> campo; ++i) {  // field 3 is the state
        if (i == 14) ut = std::stoull(campo);
        if (i == 15) {
            st = std::stoull(campo);
            break;
        }
    }
    return static_cast<double>(ut + st) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string Cauda(const std::string& arquivo, size_t linhas) {
    std::vector<std::string> v = Dividir(zvt::LerArquivo(arquivo), '\n');
    std::string s;
    for (size_t i = v.size() > linhas ? v.size() - linhas : 0; i < v.size(); ++i) s += "    " + v[i] + "\n";
    return s;
}

void BenchServico(int turnos, int lote, int telefones, bool servidor) {
    std::printf("\n== 2. zelvora -servico over %d turns (%d phones at a time, %d distinct phones, %s database) ==\n",
                turnos, lote, telefones, servidor ? "server" : "embedded");
    auto modelo = std::make_shared<ModeloBench>(1);  // each turn: one product search, then a text
    OpcoesSimulador os;
    os.modelo = modelo;
    Simulador sim(os);
    RelayCronometrado relay;
    relay.Montar(sim, os.token, modelo);

    const std::string pasta = zvt::PastaTemporaria("bench-turno");
    ParametrosConexao p;
    p.banco = pasta + "/loja.fdb";
    p.senha = "masterkey";
    if (servidor) {
        zvt::Servidor s = zvt::ServidorLocal();
        p.servidor = s.host;
        p.porta = s.porta;
        p.senha = s.senha;
    }
    {
        auto con = Conexao::CriarBanco(zvt::Biblioteca(), p, "WIN1252");
        con->ExecutarScript(zvt::LerArquivo(std::string(ZV_FONTES) + "/tests/support/loja.sql"));
        con->ExecutarScript(zvt::LerArquivo(std::string(ZV_FONTES) + "/tests/support/loja_dados.sql"));
        con->Fechar();
    }  // an embedded file is the program's alone from here
    std::string ini = "[BD]\r\n";
    if (servidor) ini += "IP=" + p.servidor + "\r\nPort=" + p.porta + "\r\n";
    ini += "Path=" + p.banco + "\r\nUser=SYSDBA\r\nPassword=" + p.senha + "\r\n";
    zvt::EscreverArquivo(pasta + "/Banco.ini", ini);
    zvt::EscreverArquivo(pasta + "/Zelvora.ini", sim.TextoIni());

    const std::string saida = pasta + "/zelvora.out";
    zvt::Processo proc;
    const auto inicio = Relogio::now();
    proc.Iniciar(std::string(ZV_BIN) + "/zelvora", {"-servico"}, {"ZELVORA_PASTA=" + pasta}, saida);
    auto falhar = [&](const std::string& motivo) {
        std::string msg = motivo + "\n  zelvora.out (end):\n" + Cauda(saida, 15);
        proc.Terminar();
        zvt::ApagarPasta(pasta);
        throw std::runtime_error(msg);
    };

    // Ready once it reads the queue (configuration loaded, webhook set).
    while (sim.Fila().Consultas() == 0) {
        if (!proc.Vivo()) falhar("zelvora terminou ao iniciar");
        if (MsDesde(inicio) > 60000) falhar("zelvora não leu a fila em 60 s");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double prontoMs = MsDesde(inicio);
    const Memoria m0 = LerMemoria(proc.Pid());
    auto tamanhoBanco = [&] {
        std::error_code ec;
        auto t = std::filesystem::file_size(p.banco, ec);
        return ec ? -1L : static_cast<long>(t / 1024);
    };
    std::printf("ready after %.2f s: VmRSS %ld KB, VmHWM %ld KB; database file %ld KB\n", prontoMs / 1000, m0.rssKb,
                m0.hwmKb, tamanhoBanco());
    std::printf("  (batch: from sending the batch to its last reply; answering: from its first reply to its last)\n");
    std::printf("  %6s %9s %9s %9s %8s %10s %10s %8s\n", "turns", "VmRSS KB", "VmHWM KB", "db KB", "elapsed s",
                "batch s", "answering s", "CPU s");

    int feitos = 0;
    Memoria m100{}, mFim{};
    double respondendoMs = 0;
    while (feitos < turnos) {
        const int n = std::min(lote, turnos - feitos);
        const auto ini = Relogio::now();
        const int antes = sim.Gateway().Chamadas(RotaEvolution::EnviarTexto);
        for (int i = 0; i < n; ++i) {
            const int k = feitos + i;
            const std::string fone = Telefone(k % telefones);
            sim.ClienteEscreve(fone, "Cliente " + std::to_string(k % telefones), kFalas[k % std::size(kFalas)]);
        }
        const auto limite = std::chrono::milliseconds(60000 + 2000 * n);
        Relogio::time_point primeira{};
        for (;;) {
            const int agora = sim.Gateway().Chamadas(RotaEvolution::EnviarTexto);
            if (agora > antes && primeira == Relogio::time_point{}) primeira = Relogio::now();
            if (agora >= antes + n) break;
            if (!proc.Vivo()) falhar("zelvora terminou depois de " + std::to_string(feitos) + " turnos");
            if (Relogio::now() - ini > limite)
                falhar("lote sem resposta: " +
                       std::to_string(sim.Gateway().Chamadas(RotaEvolution::EnviarTexto) - antes) + " de " +
                       std::to_string(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const double respondendo = MsDesde(primeira);
        respondendoMs += respondendo;
        feitos += n;
        const Memoria m = LerMemoria(proc.Pid());
        if (m100.hwmKb < 0 && feitos >= 100) m100 = m;
        mFim = m;
        std::printf("  %6d %9ld %9ld %9ld %9.1f %10.1f %10.2f %8.2f\n", feitos, m.rssKb, m.hwmKb, tamanhoBanco(),
                    MsDesde(inicio) / 1000, MsDesde(ini) / 1000, respondendo / 1000, CpuDe(proc.Pid()));
        std::fflush(stdout);
    }
    const double totalMs = MsDesde(inicio);
    const double cpu = CpuDe(proc.Pid());
    const int pedidosModelo = relay.pedidos;
    const int codigo = proc.Terminar(std::chrono::seconds(15));

    std::printf("answered %d turns (%d model requests) in %.1f s from the start; zelvora exit code %d\n", feitos,
                pedidosModelo, totalMs / 1000, codigo);
    std::printf("answering spans %.1f s in all (%.2f ms per turn); the rest is each batch's 4 s of quiet and the "
                "2 s poll\n",
                respondendoMs / 1000, respondendoMs / feitos);
    std::printf("zelvora CPU %.2f s in all, %.2f ms per turn\n", cpu, 1000 * cpu / feitos);
    if (m100.hwmKb >= 0)
        std::printf("VmHWM at 100 turns %ld KB, at %d turns %ld KB (+%ld KB); VmRSS %ld -> %ld KB\n", m100.hwmKb,
                    feitos, mFim.hwmKb, mFim.hwmKb - m100.hwmKb, m100.rssKb, mFim.rssKb);

    try {
        Conexao con(zvt::Biblioteca(), p);
        std::printf("database after the run: %lld conversations, %lld messages\n",
                    static_cast<long long>(con.Escalar("SELECT COUNT(*) FROM ATENDE_CONVERSA").ComoInt64()),
                    static_cast<long long>(con.Escalar("SELECT COUNT(*) FROM ATENDE_MENSAGEM").ComoInt64()));
        con.Fechar();
    } catch (const std::exception& e) {
        std::printf("database after the run: %s\n", e.what());
    }
    zvt::ApagarPasta(pasta);
}

int Argumento(int argc, char** argv, const char* nome, int padrao) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], nome) == 0) return std::max(1, std::atoi(argv[i + 1]));
    return padrao;
}

bool Opcao(int argc, char** argv, const char* nome) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], nome) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const int iteracoes = Argumento(argc, argv, "--iteracoes", 50);
    const int turnos = Argumento(argc, argv, "--turnos", 1000);
    const int lote = Argumento(argc, argv, "--lote", 100);
    const int telefones = std::max(lote, Argumento(argc, argv, "--telefones", 250));
    const bool servidor = ModoServidor();
    try {
        if (!Opcao(argc, argv, "--so-servico")) BenchTurno(iteracoes, servidor);
        if (!Opcao(argc, argv, "--so-turno")) BenchServico(turnos, lote, telefones, servidor);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_turno: %s\n", e.what());
        return 1;
    }
    return 0;
}
