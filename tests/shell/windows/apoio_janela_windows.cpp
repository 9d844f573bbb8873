// The Qt application of the window tests on Windows: the system's own platform (under wine,
// on the X server the test script started).
#include <QApplication>
#include <QSystemTrayIcon>

#include "tests/shell/apoio_janela.h"

namespace zvt {

namespace {

// Never destroyed: at the program's exit Qt's own globals may be gone before a static
// application object would be, and its destructor then reads freed memory.
struct AmbienteQt {
    int argc = 1;
    char nome[16] = "tests_shell";
    char* argv[2] = {nome, nullptr};
    QApplication* app = nullptr;
    AmbienteQt() {
        app = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
    }
};

AmbienteQt& Ambiente() {
    static AmbienteQt* a = new AmbienteQt;
    return *a;
}

}  // namespace

void GarantirAppQt() { Ambiente(); }

bool BandejaDisponivel() {
    Ambiente();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

}  // namespace zvt
