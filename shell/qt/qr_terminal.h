#pragma once
// `zelvora -qr`: the store's WhatsApp QR code drawn in a terminal, for a computer without a
// desktop (the service's). It reads the program folder as the service does, asks the gateway
// as the QR window does (state every 3 s, a fresh code every 20 s, the instance created when
// the gateway does not know it), and ends once the session is open. It holds no lock, so the
// service may run meanwhile.
#include <QImage>
#include <string>
#include <vector>

namespace zv {

// A QR code's modules, row after row; true is dark.
struct MatrizQr {
    int lado = 0;  // 0: no code
    std::vector<bool> modulos;
    bool Escuro(int x, int y) const { return modulos[static_cast<size_t>(y) * lado + x]; }
    bool operator==(const MatrizQr&) const = default;
};

// The PNG of the gateway's "base64": a data-URL prefix (up to the first comma), line breaks and
// blanks dropped. Raises when it is not base64 or not a PNG.
QImage ImagemQrBase64(const std::string& texto);

// The code of a text, as libqrencode makes it (8-bit mode, level L, the smallest version).
MatrizQr MatrizDoTexto(const std::string& texto);
// The modules of a QR code drawn upright in an image (any scale, any two colours, any
// margin). Raises when no code can be read from it.
MatrizQr MatrizDaImagem(const QImage& imagem);
// The code in an "instance/connect" answer: its "code" text when the gateway gives one (the
// code's own content), else the picture in "base64". No code (lado 0) when there is neither;
// raises when the picture cannot be read.
MatrizQr MatrizDaResposta(const std::string& corpo);

// Two module rows per line with half blocks inside a quiet zone of `margem` modules, light
// modules drawn, as `qrencode -t UTF8` does for a terminal with a dark background. With
// `cores`, each line is set white on black, so the code reads on a light theme too.
std::string DesenharQrTerminal(const MatrizQr& m, int margem = 4, bool cores = false);

// Runs `zelvora -qr` for the program folder; the exit code: 0 once connected, 1 when the
// folder's settings or database do not give the gateway and instance, 128 + the signal when
// interrupted (Ctrl+C, SIGTERM).
int ExecutarQr(const std::string& pasta);

}  // namespace zv
