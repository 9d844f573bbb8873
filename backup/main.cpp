// Cofrix: "-agora" makes one backup and exits (for cron or a systemd timer); otherwise the
// tray program, one per computer, with its window shown at start only for "-janela".
#include <QApplication>
#include <QSystemTrayIcon>
#include <cstdio>
#include <cstdlib>

#include "backup/cofrix.h"
#include "backup/instancia_unica.h"
#include "backup/qt/frm_cofrix.h"
#include "common/ini.h"
#include "plataforma/plataforma.h"
#include "plataforma/parada.h"
#include "plataforma/so.h"

int main(int argc, char** argv) {
    zv::so::PrepararConsole();
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Answered before anything else: no window, no folder, no lock.
    const zv::PedidoLinha pedido = zv::LerLinhaComando(args);
    if (pedido == zv::PedidoLinha::Ajuda) {
        std::fputs(zv::TextoAjuda().c_str(), stdout);
        return 0;
    }
    if (pedido == zv::PedidoLinha::Versao) {
        std::printf("cofrix %s\n", COFRIX_VERSAO);
        return 0;
    }
    if (pedido == zv::PedidoLinha::Uso) {
        std::fprintf(stderr, "cofrix: %s\n\n%s", zv::ErroLinhaComando(args).c_str(), zv::TextoAjuda().c_str());
        return zv::kSaidaUso;
    }
    // A mistyped folder would otherwise get a fresh Backup folder and an empty log of its own.
    std::string variavel;
    const char* cofrixPasta = zv::so::Ambiente("COFRIX_PASTA", variavel) ? variavel.c_str() : nullptr;
    const std::string erroPasta = zv::ErroPastaCofrix(cofrixPasta);
    if (!erroPasta.empty()) {
        std::fprintf(stderr, "cofrix: %s\n", erroPasta.c_str());
        return 1;
    }
    const std::string pasta = zv::PastaCofrix(zv::PastaDoPrograma("COFRIX_PASTA"), cofrixPasta);

    if (pedido == zv::PedidoLinha::Agora) {
        zv::TCofrix cofrix(pasta);
        const int r = zv::ExecutarSemJanela(cofrix, &zv::SupervisorAtual());
        zv::ParadaConcluida();
        return r;
    }

    auto trava = zv::CriarTravaInstancia(zv::kNomeTravaCofrix);
    if (!trava->Adquirir()) return 0;  // another Cofrix runs

    QApplication app(argc, argv);
    QApplication::setApplicationName("Cofrix");
    QApplication::setApplicationDisplayName("Cofrix");
    QApplication::setWindowIcon(zv::IconeCofrix());
    QApplication::setQuitOnLastWindowClosed(false);

    const bool comBandeja = QSystemTrayIcon::isSystemTrayAvailable();
    zv::TFrmCofrix frm(std::make_unique<zv::TCofrix>(pasta), comBandeja);
    QObject::connect(&frm, &zv::TFrmCofrix::Encerrada, &app, &QApplication::quit);
    frm.EncerrarAoSinal();
    // Without a notification area the window is the only way in.
    if (pedido == zv::PedidoLinha::Janela || !comBandeja) frm.show();

    const int r = QApplication::exec();
    trava->Liberar();
    zv::ParadaConcluida();
    return r;
}
