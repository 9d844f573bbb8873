#include "tests/backup/apoio_qt.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace cfxt {

namespace {

// Started with -displayfd so the server picks a free display and says which, once it is ready.
pid_t IniciarXvfb(std::string& display) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) return -1;
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                "tcp", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[32] = {0};
    size_t n = 0;
    while (n < sizeof buf - 1) {
        const ssize_t r = ::read(fds[0], buf + n, sizeof buf - 1 - n);
        if (r <= 0) break;
        n += static_cast<size_t>(r);
        if (buf[n - 1] == '\n') break;
    }
    ::close(fds[0]);
    if (n == 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    display = ":" + std::string(buf, buf + n - (buf[n - 1] == '\n' ? 1 : 0));
    return pid;
}

struct AmbienteQt {
    pid_t xvfb = -1;
    int argc = 1;
    char nome[16] = "tests_backup";
    char* argv[2] = {nome, nullptr};
    std::unique_ptr<QApplication> app;

    AmbienteQt() {
        std::string display;
        xvfb = IniciarXvfb(display);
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
