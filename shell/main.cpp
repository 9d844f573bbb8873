// Zelvora: the store's WhatsApp assistant. One per computer: the tray program, or the headless
// engine with -servico; -qr shows the WhatsApp QR code in a terminal beside either. See TextoUso.
#include <QApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "common/ini.h"
#include "plataforma/parada.h"
#include "plataforma/plataforma.h"
#include "plataforma/so.h"
#include "shell/inicio.h"
#include "shell/linha_comando.h"
#include "shell/qt/frm_atende.h"
#include "shell/qt/frm_qr.h"
#include "shell/qt/qr_terminal.h"
#include "shell/servico.h"
#include "shell/textos.h"

namespace {


void Avisar(const std::string& texto) {
    QMessageBox::warning(nullptr, "Zelvora", QString::fromStdString(texto));
}

}  // namespace

int main(int argc, char** argv) {
    zv::so::PrepararConsole();
    const zv::LinhaComando lc = zv::LerLinhaComando(std::vector<std::string>(argv + 1, argv + argc));
    if (!lc.erro.empty()) {
        std::cerr << "zelvora: " << lc.erro << "\n\n" << zv::TextoUso();
        return 2;
    }
    if (lc.ajuda) {
        std::cout << zv::TextoUso();
        return 0;
    }
    if (lc.versao) {
        std::cout << "zelvora " << zv::kVersaoZelvora << "\n";
        return 0;
    }

    zv::ISistema& sistema = zv::SistemaAtual();
    // One rule for every way of starting: the service, -qr beside it and the window.
    const zv::PastaZelvora escolha = zv::EscolherPastaZelvora(sistema);
    const std::string& pasta = escolha.pasta;
    const bool pastaOk = escolha.erro.empty();
    const std::string& erroPasta = escolha.erro;

    if (lc.servico || lc.qr) {
        if (!pastaOk) {
            std::cerr << "zelvora: " << erroPasta << "\n";
            return 1;
        }
        return lc.qr ? zv::ExecutarQr(pasta) : zv::ExecutarServico(pasta, sistema);
    }

    // Claimed before anything else: a second copy must not even open a display connection.
    zv::ResultadoInicio inicio = zv::IniciarInstanciaUnica(sistema, lc.reiniciar);
    if (inicio.acao == zv::ResultadoInicio::Acao::SairCalado) return 0;

    QApplication app(argc, argv);
    // No display name: the desktop would add " — Zelvora" to titles that start with it.
    QApplication::setApplicationName("Zelvora");
    QApplication::setWindowIcon(zv::IconeZelvora());
    QApplication::setQuitOnLastWindowClosed(false);

    if (inicio.acao == zv::ResultadoInicio::Acao::SairComAviso) {
        Avisar(inicio.mensagem);
        return 1;
    }
    if (!pastaOk) {
        std::cerr << "zelvora: " << erroPasta << "\n";
        Avisar(erroPasta);
        return 1;
    }

    // The session ending (SIGTERM) or Ctrl-C closes the program for good, engine stopped, as "Sair"
    // does. Set before the engine loads the database client, whose own handler would otherwise
    // only drop its connections and leave the program running.
    zv::TomarPedidosParada();

    zv::OpcoesFrmAtende opcoes;
    opcoes.comBandeja = QSystemTrayIcon::isSystemTrayAvailable();
    auto* frm = new zv::TfrmAtende(pasta, sistema, opcoes);
    QObject::connect(frm, &zv::TfrmAtende::Encerrada, &app, &QApplication::quit);
    // Without a notification area the window is the only way in; a first start without
    // Banco.ini shows it too, since it says where the file goes (also on standard error).
    const bool primeiroUso = frm->FaltaBancoIni();
    if (primeiroUso) std::cerr << "zelvora: " << zv::TextoPrimeiroUso(pasta) << std::endl;
    if (lc.mostrar || !opcoes.comBandeja || primeiroUso) frm->show();

    QTimer sinais;
    QObject::connect(&sinais, &QTimer::timeout, frm, [frm] {
        if (!zv::ParadaPedida()) return;
        frm->FSair = true;
        frm->close();
    });
    sinais.start(200);

    const int r = QApplication::exec();
    zv::TfrmQr::Destruir();
    delete frm;  // stops the engine, waiting up to 5 s
    inicio.trava->Liberar();
    zv::ParadaConcluida();
    return r;
}
