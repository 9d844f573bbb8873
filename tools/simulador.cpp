// The store's outside world on this machine: the relay server and the WhatsApp gateway on
// 127.0.0.1, for running Zelvora without the real services.
//   zelvora-simulador [pasta]   points <pasta>/Zelvora.ini at it (when given; other keys are kept)
//                               and serves the store of <pasta>/Banco.ini (its CNPJ and token)
// Then type "telefone: texto" lines to write as a customer; the store's answers are printed.
// With ANTHROPIC_API_KEY set, ia.php forwards to a Messages API (ANTHROPIC_BASE_URL,
// ZELVORA_MODELO); otherwise a small rule-based assistant answers with the store's tools.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>
#include <thread>

#include "common/banco.h"
#include "common/ini.h"
#include "common/texto.h"
#include "plataforma/so.h"
#include "tests/support/simulador.h"

namespace {
std::atomic<bool> g_parar{false};
void AoSinal(int) { g_parar = true; }

// The relay only answers a store that sends its own token: take the CNPJ and the token of the
// store whose Banco.ini is in the folder, so the simulator serves that store's database.
void LerLoja(const std::string& pasta, zv::teste::OpcoesSimulador& o) {
    const std::string ini = pasta + "/Banco.ini";
    if (!zv::ArquivoExiste(ini)) return;
    try {
        zv::ConfigBanco cfg = zv::LerBancoIni(ini, zv::ArquivoIni(pasta + "/Zelvora.ini").LerTexto("BD", "SenhaPadrao", "masterkey"));
        zv::ParametrosConexao p;
        p.servidor = cfg.ip;
        p.porta = cfg.port;
        p.banco = cfg.path;
        p.usuario = cfg.user;
        p.senha = cfg.password;
        zv::Conexao con(zv::BibliotecaFirebird::Carregar(cfg.vendorLib.empty() ? zv::so::BibliotecasFirebirdDoSistema().front() : cfg.vendorLib), p);
        zv::Resultado r = con.Abrir("SELECT FIRST 1 CNPJ, ZOZOZOVODIZ_TOKEN FROM EMPRESA ORDER BY CODIGO");
        if (r.Vazio()) return;
        const std::string cnpj = zv::SoDigitos(r.Campo("CNPJ").ComoTexto());
        const std::string token = zv::Aparar(r.Campo("ZOZOZOVODIZ_TOKEN").ComoTexto());
        if (!cnpj.empty()) o.cnpj = cnpj;
        if (!token.empty()) o.token = token;
        std::cout << "loja: CNPJ " << o.cnpj << " (do banco em " << ini << ")\n";
    } catch (const std::exception& e) {
        std::cerr << "não foi possível ler a loja pelo Banco.ini (" << e.what() << "); usando o CNPJ e o token do exemplo\n";
    }
}
}  // namespace

int main(int argc, char** argv) {
    zv::so::PrepararConsole();
    zv::teste::OpcoesSimulador o;
    o.modelo = zv::teste::ModeloDoAmbiente();
    // before the handlers: the Firebird client library installs its own for these signals
    if (argc > 1) LerLoja(argv[1], o);
    std::signal(SIGTERM, AoSinal);
    std::signal(SIGINT, AoSinal);
    zv::teste::Simulador sim(o);
    if (argc > 1) {
        sim.EscreverIni(std::string(argv[1]) + "/Zelvora.ini");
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
