#include "plataforma/windows/texto_windows.h"

namespace zv::win {

std::wstring Largo(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

std::string Utf8(const wchar_t* largo, size_t tam) {
    if (tam == 0) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, largo, static_cast<int>(tam), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, largo, static_cast<int>(tam), s.data(), n, nullptr, nullptr);
    return s;
}

std::string Utf8(const std::wstring& largo) { return Utf8(largo.data(), largo.size()); }

std::string MensagemSistema(DWORD codigo) {
    wchar_t* buf = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, codigo, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string s = n && buf ? Utf8(buf, n) : std::string();
    if (buf) ::LocalFree(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    if (s.empty()) s = "erro " + std::to_string(codigo) + " do Windows";
    return s;
}

}  // namespace zv::win
