// Windows: the value "Credenciais" of the current user's registry, a DPAPI blob (the user's
// key, no extra entropy) whose plain text is UTF-16LE. Every buffer that held plain text is
// zeroed before it is released.
#include <windows.h>
#include <dpapi.h>

#include <vector>

#include "plataforma/cofre.h"
#include "plataforma/windows/texto_windows.h"

namespace zv::so {

void ZerarMemoria(void* p, size_t n) { ::SecureZeroMemory(p, n); }

namespace {

struct FecharChave {
    HKEY k = nullptr;
    ~FecharChave() {
        if (k) ::RegCloseKey(k);
    }
};

}  // namespace

bool LerSegredoDoUsuario(const std::string& aplicacao, const std::string& provedor, const std::string& cnpj,
                         std::string& texto) {
    ZerarMemoria(texto.data(), texto.size());
    texto.clear();
    const std::wstring caminho =
        win::Largo("Software\\DravSoft\\" + aplicacao + "\\" + provedor + "CartaoHomologacao\\" + cnpj);
    FecharChave chave;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, caminho.c_str(), 0, KEY_READ, &chave.k) != ERROR_SUCCESS) return false;
    DWORD tipo = 0, tamanho = 0;
    LSTATUS r = ::RegQueryValueExW(chave.k, L"Credenciais", nullptr, &tipo, nullptr, &tamanho);
    if (r == ERROR_FILE_NOT_FOUND) return false;
    if (r != ERROR_SUCCESS) throw ErroCofre("Falha ao ler o registro: " + win::MensagemSistema(r));
    if (tipo != REG_BINARY)
        throw ErroCofre("O valor Credenciais do registro nao e binario (REG_BINARY).");
    if (tamanho == 0) return false;
    std::vector<BYTE> protegido(tamanho);
    r = ::RegQueryValueExW(chave.k, L"Credenciais", nullptr, &tipo, protegido.data(), &tamanho);
    if (r != ERROR_SUCCESS) throw ErroCofre("Falha ao ler o registro: " + win::MensagemSistema(r));

    DATA_BLOB entrada{tamanho, protegido.data()};
    DATA_BLOB saida{};
    if (!::CryptUnprotectData(&entrada, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &saida))
        throw ErroCofre("Falha ao abrir as credenciais protegidas (DPAPI): " +
                        win::MensagemSistema(::GetLastError()));
    struct Apagar {
        DATA_BLOB& b;
        ~Apagar() {
            ZerarMemoria(b.pbData, b.cbData);
            ::LocalFree(b.pbData);
        }
    } apagar{saida};
    const size_t n = saida.cbData / sizeof(wchar_t);
    const auto* largo = reinterpret_cast<const wchar_t*>(saida.pbData);
    // Converted straight into the caller's string: no other copy of the plain text is made.
    const int tam = n ? ::WideCharToMultiByte(CP_UTF8, 0, largo, static_cast<int>(n), nullptr, 0, nullptr, nullptr) : 0;
    texto.assign(static_cast<size_t>(tam), '\0');
    if (tam) ::WideCharToMultiByte(CP_UTF8, 0, largo, static_cast<int>(n), texto.data(), tam, nullptr, nullptr);
    return true;
}

}  // namespace zv::so
