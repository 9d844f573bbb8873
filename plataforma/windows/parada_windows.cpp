// Windows: Ctrl+C and Ctrl+Break reach the console handler, which only sets the flag. A console
// close, a logoff and a shutdown end the process when their handler returns, so that handler
// waits for the program to say it has stopped. A program that links user32 (every Qt program)
// is not told of logoff and shutdown through the console: a hidden window of its own, on a
// thread of its own, answers WM_ENDSESSION the same way.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "plataforma/parada.h"

namespace zv {

namespace {

std::atomic<bool> gPedido{false};
HANDLE gConcluida = nullptr;
constexpr DWORD kEsperaFimMs = 10000;

void EsperarFim() {
    if (gConcluida) ::WaitForSingleObject(gConcluida, kEsperaFimMs);
}

BOOL WINAPI AoEventoConsole(DWORD evento) {
    gPedido = true;
    switch (evento) {
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: EsperarFim(); return TRUE;
        default: return TRUE;
    }
}

LRESULT CALLBACK AoMensagem(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_QUERYENDSESSION) return TRUE;
    if (m == WM_ENDSESSION) {
        if (wp) {
            gPedido = true;
            EsperarFim();
        }
        return 0;
    }
    return ::DefWindowProcW(w, m, wp, lp);
}

void JanelaDeSessao() {
    WNDCLASSW c{};
    c.lpfnWndProc = AoMensagem;
    c.hInstance = ::GetModuleHandleW(nullptr);
    c.lpszClassName = L"ZvFimDeSessao";
    ::RegisterClassW(&c);
    // A top-level window (never shown): message-only windows are not told of the session's end.
    HWND w = ::CreateWindowExW(0, c.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, c.hInstance,
                               nullptr);
    if (!w) return;
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

}  // namespace

void TomarPedidosParada() {
    static std::once_flag uma;
    std::call_once(uma, [] {
        gConcluida = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::thread(JanelaDeSessao).detach();
    });
    // Added again on every call: the latest handler is asked first, ahead of any the database
    // client may have added meanwhile.
    ::SetConsoleCtrlHandler(AoEventoConsole, FALSE);
    ::SetConsoleCtrlHandler(AoEventoConsole, TRUE);
}

bool ParadaPedida() { return gPedido; }

void ParadaConcluida() {
    if (gConcluida) ::SetEvent(gConcluida);
}

}  // namespace zv
