// Runs a program as a console's child, as cmd.exe does: it inherits this console and the
// standard handles, and this ends with its exit code. Under wine the test scripts start the
// window programs through it, so that they have a console to attach to and Ctrl+C (SIGINT)
// reaches their console handler.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    std::wstring linha;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) linha += L' ';
        linha += L'"';
        linha += argv[i];
        linha += L'"';
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, linha.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 127;
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD codigo = 1;
    ::GetExitCodeProcess(pi.hProcess, &codigo);
    return static_cast<int>(codigo);
}
