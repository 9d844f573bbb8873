// The store's outside world on this machine: the relay server and the WhatsApp gateway on
// 127.0.0.1, for running Zelvora without the real services.
//   zelvora-simulador [pasta]   writes <pasta>/Zelvora.ini pointing at it (when given)
// Then type "telefone: texto" lines to write as a customer; the store's answers are printed.
// With ANTHROPIC_API_KEY set, ia.php forwards to a Messages API (ANTHROPIC_BASE_URL,
// ZELVORA_MODELO); otherwise a small rule-based assistant answers with the store's tools.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>

#include "tests/support/simulador.h"

namespace {
std::atomic<bool> g_parar{false};
void AoSinal(int) { g_parar = true; }
}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGTERM, AoSinal);
    std::signal(SIGINT, AoSinal);
    zv::teste::OpcoesSimulador o;
    o.modelo = zv::teste::ModeloDoAmbiente();
    zv::teste::Simulador sim(o);
    if (argc > 1) {
        std::ofstream(std::string(argv[1]) + "/Zelvora.ini", std::ios::app) << sim.TextoIni();
    }
    std::cout << "relay:   " << sim.UrlRelay() << "\ngateway: " << sim.UrlGateway() << "\n"
              << "digite \"telefone: texto\" para escrever como cliente\n"
              << std::flush;

    std::map<std::string, size_t> mostradas;
    std::thread leitor([&] {
        std::string linha;
        while (!g_parar && std::getline(std::cin, linha)) {
            auto p = linha.find(':');
            if (p == std::string::npos) continue;
            std::string tel = linha.substr(0, p), texto = linha.substr(p + 1);
            while (!texto.empty() && texto.front() == ' ') texto.erase(0, 1);
            sim.ClienteEscreve(tel, "Cliente " + tel.substr(tel.size() > 4 ? tel.size() - 4 : 0), texto);
            mostradas.try_emplace(tel, 0);
        }
    });
    leitor.detach();
    while (!g_parar) {
        for (auto& [tel, n] : mostradas) {
            auto r = sim.RespostasPara(tel);
            for (; n < r.size(); ++n) std::cout << "[loja -> " << tel << "] " << r[n] << "\n" << std::flush;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return 0;
}
