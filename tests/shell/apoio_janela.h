#pragma once
// The Qt application of Zelvora's window tests: a private Xvfb display for each test process
// with a tray host (trayer) on it, so the tray icon is real; the offscreen platform when no X
// server can be started. Also a display of their own for tests that run the real program.
#include <string>

#include <sys/types.h>

class QWidget;

namespace zvt {

void GarantirAppQt();
bool BandejaDisponivel();
// Saves a picture of the widget under the build's screenshots folder; returns the file.
std::string Capturar(QWidget* w, const std::string& nome);
// Lets queued events run for about ms.
void Processar(int ms);

// An Xvfb server with a tray host, for a program started by the test.
class TelaVirtual {
public:
    TelaVirtual();
    ~TelaVirtual();
    bool Ok() const { return xvfb_ > 0; }
    const std::string& Display() const { return display_; }
    // Titles of the top-level windows shown on this display (xwininfo).
    std::string JanelasVisiveis() const;

private:
    pid_t xvfb_ = -1, trayer_ = -1;
    std::string display_;
};

}  // namespace zvt
