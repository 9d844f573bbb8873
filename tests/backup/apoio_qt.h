#pragma once
// The Qt application of the window tests, on a private Xvfb display when one can be started
// (each test process gets its own), otherwise on the offscreen platform.
#include <string>

class QWidget;

namespace cfxt {

void GarantirAppQt();
// Saves a picture of the widget under the build's screenshots folder.
std::string Capturar(QWidget* w, const std::string& nome);

}  // namespace cfxt
