#include "tests/shell/apoio_janela.h"

#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include "tests/support/processo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace zvt {

namespace {

// A tray host on the display: it owns the system tray selection that QSystemTrayIcon looks for.
pid_t IniciarTrayer(const std::string& display) {
    if (::access("/usr/bin/trayer", X_OK) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::setenv("DISPLAY", display.c_str(), 1);
        const int nulo = ::open("/dev/null", O_WRONLY);
        if (nulo >= 0) {
            ::dup2(nulo, 1);
            ::dup2(nulo, 2);
        }
        ::execl("/usr/bin/trayer", "trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                "200", "--height", "28", "--transparent", "false", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

void Parar(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

struct AmbienteQt {
    TelaVirtual tela;
    int argc = 1;
    char nome[16] = "tests_shell";
    char* argv[2] = {nome, nullptr};
    std::unique_ptr<QApplication> app;
    bool bandeja = false;

    AmbienteQt() {
        if (tela.Ok()) {
            ::setenv("DISPLAY", tela.Display().c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        } else {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        app = std::make_unique<QApplication>(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        if (tela.Ok()) {
            QElapsedTimer t;
            t.start();
            while (!(bandeja = QSystemTrayIcon::isSystemTrayAvailable()) && t.elapsed() < 10000) {
                QApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }
    ~AmbienteQt() { app.reset(); }  // closes the display connection before its server goes
};

AmbienteQt& Ambiente() {
    static AmbienteQt a;
    return a;
}

}  // namespace

TelaVirtual::TelaVirtual() {
    xvfb_ = zvt::IniciarXvfb(display_);
    if (xvfb_ > 0) trayer_ = IniciarTrayer(display_);
}

TelaVirtual::~TelaVirtual() {
    Parar(trayer_);
    Parar(xvfb_);
}

std::string TelaVirtual::JanelasVisiveis() const {
    std::string cmd = "DISPLAY=" + display_ + " xwininfo -root -children 2>/dev/null";
    std::string s;
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, f)) s += buf;
        ::pclose(f);
    }
    return s;
}

void GarantirAppQt() { Ambiente(); }

bool BandejaDisponivel() { return Ambiente().bandeja; }

}  // namespace zvt
