// The demo: a sample pharmacy, the simulated relay and gateway, the real `zelvora -servico`,
// and a customer who asks for a product, orders it for pick-up paying by Pix and gets the
// order number and the Pix code. Prints the chat and the order as written in the database.
//   zelvora-demo <source folder> [--conversar | --janela | --pix-banco]
// With --pix-banco the store charges Pix through the bank's test API (the Efí homologation,
// simulated on loopback): the order gets its test charge, the customer its code, the "bank"
// records the payment and the engine confirms it to the customer.
// With --janela the real tray window (zelvora -mostrar) runs instead of the headless engine, on
// the desktop named by DISPLAY: after the scripted chat the store's WhatsApp "disconnects", the
// QR window shows the simulator's code, and pressing Enter plays the phone that reads it.
// The demo's Zelvora holds a single-instance lock of its own (ZELVORA_TRAVA), so it runs beside
// a Zelvora that serves a real store on this machine.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include "common/banco.h"
#include "common/ini.h"
#include "common/texto.h"
#include "tests/support/simulador.h"
#include "tools/banco_amostra.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kTelefone = "5519991234567";
const std::string kNome = "Maria Souza";

void Mostrar(const std::string& quem, const std::string& texto) {
    std::cout << "\n" << quem << ":\n";
    for (const auto& l : zv::Dividir(zv::Substituir(texto, "\r\n", "\n"), '\n')) std::cout << "    " << l << "\n";
    std::cout << std::flush;
}

pid_t g_zelvora = -1;
std::string g_saidaZelvora;

// The demo's Zelvora ended by itself: nothing more will be answered. Says why and leaves.
void ConferirZelvora() {
    int st = 0;
    if (g_zelvora <= 0 || waitpid(g_zelvora, &st, WNOHANG) != g_zelvora) return;
    std::cerr << "\nzelvora-demo: o zelvora da demonstração terminou antes da hora ("
              << (WIFEXITED(st) ? "código " + std::to_string(WEXITSTATUS(st)) : "sinal " + std::to_string(WTERMSIG(st)))
              << "). O que ele disse (" << g_saidaZelvora << "):\n";
    std::ifstream f(g_saidaZelvora);
    std::cerr << f.rdbuf() << std::flush;
    std::exit(1);
}

// Waits until the store sent `quantas` more messages (or falls quiet after the first).
size_t EsperarRespostas(zv::teste::Simulador& sim, size_t vistas, size_t quantas, std::chrono::seconds limite) {
    auto fim = std::chrono::steady_clock::now() + limite;
    size_t n = vistas;
    auto ultimaEm = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < fim) {
        ConferirZelvora();
        auto r = sim.RespostasPara(kTelefone);
        for (; n < r.size(); ++n) {
            Mostrar("Farmácia (WhatsApp)", r[n]);
            ultimaEm = std::chrono::steady_clock::now();
        }
        if (n >= vistas + quantas) {
            // a Pix code may follow the reply: give it a moment
            if (std::chrono::steady_clock::now() - ultimaEm > 2500ms) break;
        }
        std::this_thread::sleep_for(200ms);
    }
    return n;
}

std::unique_ptr<zv::Conexao> AbrirAmostra(const std::string& arquivo) {
    zv::ParametrosConexao p;
    p.banco = arquivo;
    p.senha = "masterkey";
    return std::make_unique<zv::Conexao>(zv::BibliotecaFirebird::Carregar("libfbclient.so.2"), p);
}

// The bank test Pix of the order: the engine's charge and code, the payment, the confirmation.
bool DemoPixBanco(zv::teste::Simulador& sim) {
    const std::string jid = kTelefone + "@s.whatsapp.net";  // the payment worker writes to the chat
    auto mensagens = [&](size_t n, std::chrono::seconds limite) {
        const auto fim = std::chrono::steady_clock::now() + limite;
        while (sim.RespostasPara(jid).size() < n && std::chrono::steady_clock::now() < fim) {
            ConferirZelvora();
            std::this_thread::sleep_for(200ms);
        }
        return sim.RespostasPara(jid);
    };
    auto r = mensagens(1, 60s);
    if (r.empty()) return false;
    Mostrar("Farmácia (WhatsApp)", r[0]);
    const auto txids = sim.Pagamentos()->efiPix.Txids();  // the database is the engine's while it runs
    if (txids.size() != 1) return false;
    const std::string txid = txids[0];
    std::cout << "\n(o cliente paga o Pix de teste no banco simulado)\n" << std::flush;
    sim.Pagamentos()->efiPix.Pagar(txid);
    r = mensagens(2, 90s);
    if (r.size() < 2) return false;
    Mostrar("Farmácia (WhatsApp)", r[1]);
    return true;
}

void MostrarPedido(const std::string& arquivo) {
    auto conexao = AbrirAmostra(arquivo);
    zv::Conexao& con = *conexao;
    zv::Resultado d = con.Abrir(
        "SELECT D.* FROM DELIVERY D WHERE D.COD_DELIVERY = (SELECT MAX(FK_DELIVERY) FROM ATENDE_CONVERSA)");
    std::cout << "\n==== O pedido como ficou no banco da loja ====\n";
    if (d.Vazio()) {
        std::cout << "(nenhum pedido registrado)\n";
        return;
    }
    std::cout << "DELIVERY\n";
    for (const auto& c : d.Colunas()) {
        std::string v = d.Campo(c).ComoTexto();
        if (!v.empty()) std::cout << "  " << c << " = " << v << "\n";
    }
    zv::Resultado i = con.Abrir("SELECT * FROM DELIVERY_ITENS WHERE COD_DELIVERY = :C",
                                {{"C", d.Campo("COD_DELIVERY").ComoInt64()}});
    std::cout << "DELIVERY_ITENS\n";
    for (; !i.Fim(); i.Proximo()) {
        std::cout << " ";
        for (const auto& c : i.Colunas()) std::cout << " " << c << "=" << i.Campo(c).ComoTexto();
        std::cout << "\n";
    }
}

// The QR connection seen from the store's side: the session drops, the window's QR code comes
// from the simulated gateway, and the "phone" reads it when the user presses Enter.
void DemoJanela(zv::teste::Simulador& sim, pid_t zelvora) {
    auto enter = [](const char* texto) {
        std::cout << "\n" << texto << std::flush;
        std::string linha;
        std::getline(std::cin, linha);
    };
    sim.Gateway().DefinirEstado(sim.Instancia(), "close");
    std::cout << "\n==== Conexão do WhatsApp ====\n"
              << "O WhatsApp da loja desconectou no gateway simulado.\n"
              << "Na janela do Zelvora, clique em \"Conectar WhatsApp (QR Code)\": o QR Code vem do simulador.\n";
    enter("Depois de ver o QR Code, tecle Enter para o celular da loja lê-lo... ");
    sim.Gateway().LerQr(sim.Instancia());
    std::cout << "Celular conectado: a janela do QR mostra \"WhatsApp conectado!\" e fecha em 3 s.\n";
    enter("Tecle Enter para encerrar a demonstração (a janela do Zelvora fecha junto)... ");
    (void)zelvora;
}

}  // namespace

int main(int argc, char** argv) {
    const char* uso = "uso: zelvora-demo <pasta do código> [--conversar | --janela | --pix-banco]\n";
    if (argc < 2 || argc > 3) {
        std::cerr << uso;
        return 2;
    }
    std::string raiz = fs::absolute(argv[1]).string();
    const std::string opcao = argc > 2 ? argv[2] : "";
    if (!opcao.empty() && opcao != "--conversar" && opcao != "--janela" && opcao != "--pix-banco") {
        std::cerr << "zelvora-demo: opção desconhecida: " << opcao << "\n" << uso;
        return 2;
    }
    bool conversar = opcao == "--conversar";
    bool janela = opcao == "--janela";
    bool pixBanco = opcao == "--pix-banco";
    if (janela && !std::getenv("DISPLAY")) {
        std::cerr << "zelvora-demo --janela: nenhuma tela (DISPLAY) para mostrar a janela\n";
        return 2;
    }
    // build/demo, or the folder a test gives it (ZV_DEMO_PASTA), emptied first.
    const char* pastaTeste = std::getenv("ZV_DEMO_PASTA");
    std::string pasta = pastaTeste && *pastaTeste
                            ? std::string(pastaTeste)
                            : fs::path(zv::PastaDoExecutavel()).parent_path().parent_path().string() + "/demo";
    fs::remove_all(pasta);
    fs::create_directories(pasta);
    std::string arquivo = zv::CriarBancoAmostra(pasta, raiz + "/tests/support");

    zv::teste::OpcoesSimulador opcoes;
    opcoes.modelo = zv::teste::ModeloDoAmbiente();
    opcoes.pagamentos = pixBanco;
    zv::teste::Simulador sim(opcoes);
    std::ofstream(pasta + "/Zelvora.ini") << sim.TextoIni() << (pixBanco ? sim.Pagamentos()->TextoIni() : "");
    if (pixBanco) sim.Pagamentos()->PrepararLoja(*AbrirAmostra(arquivo), "");
    std::cout << "Farmácia de exemplo em " << arquivo << "\nRelay e gateway simulados em " << sim.UrlRelay()
              << (janela ? "\nAbrindo a janela do Zelvora (zelvora -mostrar; log em "
                         : "\nIniciando zelvora -servico (log em ")
              << pasta << "/zelvora.out)...\n" << std::flush;

    g_saidaZelvora = pasta + "/zelvora.out";
    const std::string trava = "demo_" + std::to_string(getpid());
    pid_t filho = fork();
    if (filho == 0) {
        setenv("ZELVORA_PASTA", pasta.c_str(), 1);
        // A lock scope of its own: an installed Zelvora serving a store here keeps running and
        // the demo still plays (two engines, two stores, two folders).
        setenv("ZELVORA_TRAVA", trava.c_str(), 1);
        if (pixBanco)
            for (const auto& v : sim.Pagamentos()->Ambiente()) {
                const size_t igual = v.find('=');
                if (igual != std::string::npos) setenv(v.substr(0, igual).c_str(), v.substr(igual + 1).c_str(), 1);
            }
        FILE* f = freopen((pasta + "/zelvora.out").c_str(), "w", stdout);
        (void)f;
        std::string prog = zv::PastaDoExecutavel() + "zelvora";
        execl(prog.c_str(), prog.c_str(), janela ? "-mostrar" : "-servico", static_cast<char*>(nullptr));
        _exit(127);
    }
    g_zelvora = filho;

    std::cout << "\n==== Conversa no WhatsApp ====\n";
    size_t vistas = 0;
    if (conversar) {
        std::cout << "(escreva como cliente; linha vazia ou Ctrl-D encerra)\n";
        std::string linha;
        while (std::cout << "\nvocê> " << std::flush, std::getline(std::cin, linha) && !linha.empty()) {
            sim.ClienteEscreve(kTelefone, kNome, linha);
            vistas = EsperarRespostas(sim, vistas, 1, 90s);
        }
    } else {
        const char* roteiro[] = {"Olá! Vocês têm dipirona?",
                                 "Quero 2 da primeira opção. Meu nome é Maria Souza, vou retirar na loja e pago no Pix."};
        for (const char* msg : roteiro) {
            Mostrar("Cliente (" + kNome + ")", msg);
            sim.ClienteEscreve(kTelefone, kNome, msg);
            vistas = EsperarRespostas(sim, vistas, 1, 90s);
        }
    }

    if (janela) DemoJanela(sim, filho);
    ConferirZelvora();
    const bool pixOk = !pixBanco || DemoPixBanco(sim);

    kill(filho, SIGTERM);
    int st = 0;
    waitpid(filho, &st, 0);
    g_zelvora = -1;
    try {
        MostrarPedido(arquivo);
    } catch (const std::exception& e) {
        std::cerr << "erro ao ler o pedido: " << e.what() << "\n";
        return 1;
    }
    if (pixBanco) return pixOk ? 0 : 1;  // the test charge's code and its confirmation reached the chat
    return conversar || vistas >= 3 ? 0 : 1;  // the scripted chat ends with the reply and the Pix code
}
