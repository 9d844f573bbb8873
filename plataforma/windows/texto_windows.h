#pragma once
// UTF-8 (the programs' text) to and from UTF-16 (the Windows API's), and the system's own
// words for an error code.
#include <windows.h>

#include <string>

namespace zv::win {

std::wstring Largo(const std::string& utf8);
std::string Utf8(const std::wstring& largo);
std::string Utf8(const wchar_t* largo, size_t n);
// FormatMessage's text for the code, without the final line break.
std::string MensagemSistema(DWORD codigo);

}  // namespace zv::win
