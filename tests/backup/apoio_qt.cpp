#include "tests/backup/apoio_qt.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/processo.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace cfxt {

namespace {

struct AmbienteQt {
    pid_t xvfb = -1;
    int argc = 1;
    char nome[16] = "tests_backup";
    char* argv[2] = {nome, nullptr};
    std::unique_ptr<QApplication> app;

    AmbienteQt() {
        std::string display;
        xvfb = zvt::IniciarXvfb(display);
        if (xvfb > 0) {
            ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        } else {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        app = std::make_unique<QApplication>(argc, argv);
    }
    ~AmbienteQt() {
        app.reset();  // closes the display connection before its server goes
        if (xvfb > 0) {
            ::kill(xvfb, SIGTERM);
            ::waitpid(xvfb, nullptr, 0);
        }
    }
};

}  // namespace

void GarantirAppQt() { static AmbienteQt ambiente; }

std::string Capturar(QWidget* w, const std::string& nome) {
    const std::filesystem::path pasta = COFRIX_CAPTURAS;
    std::filesystem::create_directories(pasta);
    const std::string arquivo = (pasta / nome).string();
    w->grab().save(QString::fromStdString(arquivo));
    return arquivo;
}

}  // namespace cfxt
