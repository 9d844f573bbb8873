// Cofrix: "-agora" makes one backup and exits (for cron or a systemd timer); otherwise the
// tray program, one per computer, with its window shown at start only for "-janela".
#include <QApplication>
#include <QSystemTrayIcon>

#include "backup/cofrix.h"
#include "backup/instancia_unica.h"
#include "backup/qt/frm_cofrix.h"
#include "common/ini.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string pasta = zv::PastaDoPrograma("COFRIX_PASTA");

    if (zv::ChaveLinhaComando(args, "agora")) {
        zv::TCofrix cofrix(pasta);
        return zv::ExecutarSemJanela(cofrix);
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
    // Without a notification area the window is the only way in.
    if (zv::ChaveLinhaComando(args, "janela") || !comBandeja) frm.show();

    const int r = QApplication::exec();
    trava->Liberar();
    return r;
}
