// Windows: the named lock is a mutex and the restart signal an auto-reset event, both in the
// global namespace so that every user's session sees the same ones, with an access list that
// lets any signed-in user wait on them and signal them. The automatic start is the per-user
// Run key. Folders and files are opened by the shell with their default program.
#include <windows.h>
#include <sddl.h>
#include <shellapi.h>

#include "plataforma/plataforma.h"
#include "plataforma/so.h"
#include "plataforma/windows/sistema_windows.h"
#include "plataforma/windows/texto_windows.h"

namespace zv {

namespace {

// Full control for the system, administrators and the creator; waiting and signalling
// (SYNCHRONIZE | query and modify state) for any authenticated user.
struct AcessoCompartilhado {
    SECURITY_ATTRIBUTES sa{};
    PSECURITY_DESCRIPTOR sd = nullptr;
    AcessoCompartilhado() {
        sa.nLength = sizeof sa;
        if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;OW)(A;;0x00100003;;;AU)", SDDL_REVISION_1, &sd, nullptr))
            sa.lpSecurityDescriptor = sd;
    }
    ~AcessoCompartilhado() {
        if (sd) ::LocalFree(sd);
    }
};

class TravaWindows : public ITravaNomeada {
public:
    explicit TravaWindows(const std::string& nome) : nome_(win::Largo(windows_::NomeGlobal(nome))) {}
    ~TravaWindows() override { Liberar(); }

    bool Criar(bool& jaExistia, std::string& erro) override {
        jaExistia = false;
        if (h_) return true;
        AcessoCompartilhado acesso;
        h_ = ::CreateMutexW(&acesso.sa, FALSE, nome_.c_str());
        const DWORD e = ::GetLastError();
        if (!h_) {
            // Another user's copy made it with rights we lack: it exists all the same.
            if (e == ERROR_ACCESS_DENIED) {
                h_ = ::OpenMutexW(SYNCHRONIZE, FALSE, nome_.c_str());
                jaExistia = true;
                return true;
            }
            erro = win::MensagemSistema(e);
            return false;
        }
        jaExistia = e == ERROR_ALREADY_EXISTS;
        return true;
    }

    bool Possuir(int ms) override {
        if (possuida_) return true;
        if (!h_) return false;
        const DWORD r = ::WaitForSingleObject(h_, ms < 0 ? INFINITE : static_cast<DWORD>(ms));
        // An abandoned mutex (its holder ended without releasing it) is ours now all the same.
        possuida_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
        return possuida_;
    }

    void Liberar() override {
        if (possuida_) ::ReleaseMutex(h_);
        possuida_ = false;
        if (h_) ::CloseHandle(h_);
        h_ = nullptr;
    }

private:
    std::wstring nome_;
    HANDLE h_ = nullptr;
    bool possuida_ = false;
};

class SinalWindows : public ISinalNomeado {
public:
    explicit SinalWindows(const std::string& nome) : nome_(win::Largo(windows_::NomeGlobal(nome))) {}
    ~SinalWindows() override { Fechar(); }

    bool Criar(std::string& erro) override {
        if (h_) return true;
        AcessoCompartilhado acesso;
        h_ = ::CreateEventW(&acesso.sa, FALSE, FALSE, nome_.c_str());
        if (!h_) {
            erro = win::MensagemSistema(::GetLastError());
            return false;
        }
        // One holder: an event that exists already is someone else's, whose raises would be
        // taken from it (as on Linux, where the name cannot be bound twice).
        if (::GetLastError() == ERROR_ALREADY_EXISTS) {
            erro = win::MensagemSistema(ERROR_ALREADY_EXISTS);
            ::CloseHandle(h_);
            h_ = nullptr;
            return false;
        }
        return true;
    }

    bool Sinalizado() override { return h_ && ::WaitForSingleObject(h_, 0) == WAIT_OBJECT_0; }

    void Fechar() override {
        if (h_) ::CloseHandle(h_);
        h_ = nullptr;
    }

private:
    std::wstring nome_;
    HANDLE h_ = nullptr;
};

const wchar_t* const kChaveRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class AutoInicioWindows : public IAutoInicio {
public:
    explicit AutoInicioWindows(const std::string& nomeApp) : nome_(win::Largo(nomeApp)) {}

    bool Ligado() override {
        return ::RegGetValueW(HKEY_CURRENT_USER, kChaveRun, nome_.c_str(), RRF_RT_ANY, nullptr, nullptr, nullptr) ==
               ERROR_SUCCESS;
    }

    std::string Rotulo() const override { return "Iniciar junto com o Windows"; }

    bool Definir(bool ligado, const std::string& programa) override {
        HKEY k = nullptr;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, kChaveRun, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) !=
            ERROR_SUCCESS)
            return false;
        LSTATUS r;
        if (ligado) {
            const std::wstring valor = win::Largo(windows_::ValorAutoInicio(programa));
            r = ::RegSetValueExW(k, nome_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(valor.c_str()),
                                 static_cast<DWORD>((valor.size() + 1) * sizeof(wchar_t)));
        } else {
            r = ::RegDeleteValueW(k, nome_.c_str());
            if (r == ERROR_FILE_NOT_FOUND) r = ERROR_SUCCESS;
        }
        ::RegCloseKey(k);
        return r == ERROR_SUCCESS;
    }

private:
    std::wstring nome_;
};

class SistemaWindows : public ISistema {
public:
    std::unique_ptr<ITravaNomeada> Trava(const std::string& nome) override {
        return std::make_unique<TravaWindows>(nome);
    }
    std::unique_ptr<ISinalNomeado> Sinal(const std::string& nome) override {
        return std::make_unique<SinalWindows>(nome);
    }

    ResultadoSinal Sinalizar(const std::string& nome, std::string& erro) override {
        HANDLE h = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, win::Largo(windows_::NomeGlobal(nome)).c_str());
        if (!h) {
            const DWORD e = ::GetLastError();
            if (e == ERROR_FILE_NOT_FOUND) return ResultadoSinal::NaoAberto;
            erro = win::MensagemSistema(e);
            return ResultadoSinal::Falhou;
        }
        const bool ok = ::SetEvent(h);
        if (!ok) erro = win::MensagemSistema(::GetLastError());
        ::CloseHandle(h);
        return ok ? ResultadoSinal::Enviado : ResultadoSinal::Falhou;
    }

    std::unique_ptr<IAutoInicio> AutoInicio(const std::string& nomeApp) override {
        return std::make_unique<AutoInicioWindows>(nomeApp);
    }

    bool AbrirNoSistema(const std::string& caminho) override {
        const auto r = reinterpret_cast<INT_PTR>(
            ::ShellExecuteW(nullptr, L"open", win::Largo(caminho).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        return r > 32;
    }

    std::string ProgramaAtual() override { return so::ProgramaAtual(); }

    // A store keeps both programs in the folder of its system, beside Banco.ini (the installer
    // asks for that folder): the folder beside the program is the one to use.
    bool ProgramaInstalado() override { return false; }

    std::string PastaDoUsuario(const std::string& nomeApp) override {
        const std::string base = so::PastaDadosUsuario();
        return base.empty() ? std::string() : base + "\\" + nomeApp + "\\";
    }
};

}  // namespace

namespace windows_ {

std::string NomeGlobal(const std::string& nome) { return "Global\\" + nome; }

std::string ValorAutoInicio(const std::string& programa) { return "\"" + programa + "\""; }

}  // namespace windows_

ISistema& SistemaAtual() {
    static SistemaWindows s;
    return s;
}

}  // namespace zv
