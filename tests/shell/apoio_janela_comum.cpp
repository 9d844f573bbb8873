// The pieces of the window tests' support that are the same on every system.
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <thread>

#include "plataforma/so.h"
#include "tests/shell/apoio_janela.h"

namespace zvt {

std::string Capturar(QWidget* w, const std::string& nome) {
    const std::filesystem::path pasta = zv::so::Caminho(ZELVORA_CAPTURAS);
    std::filesystem::create_directories(pasta);
    const std::string arquivo = zv::so::TextoDoCaminho(pasta / nome);
    w->grab().save(QString::fromStdString(arquivo));
    return arquivo;
}

void Processar(int ms) {
    QElapsedTimer t;
    t.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (t.elapsed() < ms);
}

}  // namespace zvt
