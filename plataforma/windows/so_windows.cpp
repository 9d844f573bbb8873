// Windows: the wide-character API everywhere, so that UTF-8 paths with accents reach the
// system intact; files are opened with CreateFileW and handed out as C runtime descriptors.
#include "plataforma/so.h"

#include <windows.h>
#include <sddl.h>

#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <openssl/provider.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "plataforma/windows/texto_windows.h"

namespace zv::so {

namespace {

int ErrnoDe(DWORD e) {
    switch (e) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH: return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT: return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_INVALID_NAME:
        case ERROR_DIRECTORY: return EINVAL;
        default: return EIO;
    }
}

int FalhaWin() {
    errno = ErrnoDe(::GetLastError());
    return -1;
}

// Owner-only, as 0600/0700 on Linux: the owner, the system and administrators; nothing
// inherited from a folder that others can read.
struct AcessoDoDono {
    SECURITY_ATTRIBUTES sa{};
    PSECURITY_DESCRIPTOR sd = nullptr;
    AcessoDoDono() {
        sa.nLength = sizeof sa;
        if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;OW)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
                                                                   SDDL_REVISION_1, &sd, nullptr))
            sa.lpSecurityDescriptor = sd;
    }
    ~AcessoDoDono() {
        if (sd) ::LocalFree(sd);
    }
    SECURITY_ATTRIBUTES* operator&() { return &sa; }
};

int ComoDescritor(HANDLE h, int flags) {
    if (h == INVALID_HANDLE_VALUE) return FalhaWin();
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        ::CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

constexpr DWORD kCompartilhar = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The machine a PE file was built for, from its headers; 0 when it is not one.
WORD MaquinaPe(const std::wstring& caminho) {
    std::ifstream f(std::filesystem::path(caminho), std::ios::binary);
    char dos[64] = {};
    if (!f.read(dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return 0;
    uint32_t pe = 0;
    std::memcpy(&pe, dos + 0x3c, 4);
    char cab[6] = {};
    if (!f.seekg(pe) || !f.read(cab, sizeof cab) || std::memcmp(cab, "PE\0\0", 4) != 0) return 0;
    WORD m = 0;
    std::memcpy(&m, cab + 4, 2);
    return m;
}

}  // namespace

char SeparadorPasta() { return '\\'; }

bool NomeComPasta(const std::string& nome) { return nome.find_first_of("/\\:") != std::string::npos; }

void PrepararConsole() {
    auto valido = [](DWORD qual) {
        HANDLE h = ::GetStdHandle(qual);
        return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_UNKNOWN;
    };
    const bool saida = valido(STD_OUTPUT_HANDLE), erro = valido(STD_ERROR_HANDLE);
    // Attached even when the output goes to a file: Ctrl+C and the console's closing reach
    // only the processes attached to it, as on Linux a terminal's signals reach its programs.
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!saida) std::freopen("CONOUT$", "w", stdout);
        if (!erro) std::freopen("CONOUT$", "w", stderr);
    }
    ::SetConsoleOutputCP(CP_UTF8);
}

bool Ambiente(const char* nome, std::string& valor) {
    const std::wstring n = win::Largo(nome);
    const DWORD tam = ::GetEnvironmentVariableW(n.c_str(), nullptr, 0);
    if (tam == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
        valor.clear();
        return true;
    }
    std::wstring w(tam, L'\0');
    const DWORD lidos = ::GetEnvironmentVariableW(n.c_str(), w.data(), tam);
    w.resize(lidos);
    valor = win::Utf8(w);
    return true;
}

void DefinirAmbiente(const char* nome, const std::string& valor) {
    // Through the C runtime, which keeps its own copy for getenv and updates the process's too.
    ::_wputenv_s(win::Largo(nome).c_str(), win::Largo(valor).c_str());
}

void RemoverAmbiente(const char* nome) { ::_wputenv_s(win::Largo(nome).c_str(), L""); }

std::string ProgramaAtual() {
    std::wstring w(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, w.data(), static_cast<DWORD>(w.size()));
        if (n == 0) return {};
        if (n < w.size()) {
            w.resize(n);
            return win::Utf8(w);
        }
        w.resize(w.size() * 2);
    }
}

std::string NomeComputador() {
    wchar_t nome[256];
    DWORD tam = 256;
    if (!::GetComputerNameExW(ComputerNameDnsHostname, nome, &tam)) return "";
    return win::Utf8(std::wstring(nome, tam));
}

std::string PastaDadosUsuario() {
    std::string local;
    if (!Ambiente("LOCALAPPDATA", local) || local.empty()) return "";
    while (!local.empty() && (local.back() == '\\' || local.back() == '/')) local.pop_back();
    return local;
}

bool PastaGravavel(const std::string& pasta) {
    // The folder's ACL decides, which no attribute tells: try a file that goes away on closing.
    std::wstring nome = win::Largo(pasta);
    if (!nome.empty() && nome.back() != L'\\' && nome.back() != L'/') nome += L'\\';
    nome += L"~cofrix" + std::to_wstring(::GetCurrentProcessId()) + L".tmp";
    HANDLE h = ::CreateFileW(nome.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

bool SemDespejoDeMemoria() {
    // No fault dialog and no report with a memory dump sent anywhere; a dump is only written
    // where an administrator configured local dumps for every program.
    ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    return true;
}

void DevolverMemoriaLivre() { ::_heapmin(); }

bool HoraLocal(std::time_t t, std::tm& tm) { return ::localtime_s(&tm, &t) == 0; }

std::time_t DeHoraUtc(std::tm& tm) { return ::_mkgmtime(&tm); }

void* CarregarBiblioteca(const std::string& caminho, std::string& erro, bool& outraArquitetura) {
    outraArquitetura = false;
    const std::wstring w = win::Largo(caminho);
    // No "cannot find" dialog box from the system: the caller reports the failure itself.
    DWORD modoAntes = 0;
    ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &modoAntes);
    // With a folder, the libraries it depends on (its own ICU and runtime) are looked for
    // beside it first.
    HMODULE h = NomeComPasta(caminho) ? ::LoadLibraryExW(w.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)
                                      : ::LoadLibraryW(w.c_str());
    const DWORD e = ::GetLastError();
    ::SetThreadErrorMode(modoAntes, nullptr);
    if (h) return reinterpret_cast<void*>(h);
    erro = win::MensagemSistema(e);
    if (e == ERROR_BAD_EXE_FORMAT && NomeComPasta(caminho)) {
        const WORD m = MaquinaPe(w);
        outraArquitetura = m != 0 && m != IMAGE_FILE_MACHINE_AMD64;
        if (m == IMAGE_FILE_MACHINE_I386) erro = "é de 32 bits";
    }
    return nullptr;
}

void* SimboloDaBiblioteca(void* biblioteca, const char* nome) {
    return reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(biblioteca), nome));
}

void LiberarBiblioteca(void* biblioteca) {
    if (biblioteca) ::FreeLibrary(reinterpret_cast<HMODULE>(biblioteca));
}

void CarregarProvedoresOpenSsl() {
    // OpenSSL is linked into the program, its providers built in.
    OSSL_PROVIDER_load(nullptr, "default");
    OSSL_PROVIDER_load(nullptr, "legacy");
}

const std::vector<std::string>& BibliotecasFirebird() {
    static const std::vector<std::string> v{"fbclient.dll", "fbclient_50.dll", "fbclient25.dll"};
    return v;
}

const std::vector<std::string>& BibliotecasFirebirdDoSistema() {
    // The Firebird installer can copy its client to the system folder.
    static const std::vector<std::string> v{"fbclient.dll"};
    return v;
}

std::string DicaClienteFirebird() { return "instale o cliente de 64 bits do Firebird 3 ou mais novo"; }

int CriarExclusivo(const std::string& caminho) {
    AcessoDoDono dono;
    // CREATE_NEW fails on anything at the name, a link included: nothing planted is written through.
    return ComoDescritor(::CreateFileW(win::Largo(caminho).c_str(), GENERIC_WRITE, kCompartilhar, &dono, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr),
                         _O_WRONLY);
}

int AbrirLeitura(const std::string& caminho) {
    return ComoDescritor(::CreateFileW(win::Largo(caminho).c_str(), GENERIC_READ, kCompartilhar, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                         _O_RDONLY);
}

// The file's access list names no single owner and mode worth a line: the refusal alone says it.
std::string DonoDoArquivo(const std::string&) { return ""; }

int AbrirAcrescentar(const std::string& caminho) {
    const std::wstring w = win::Largo(caminho);
    AcessoDoDono dono;
    // The link itself is opened (never what it points to) and then refused.
    // Read access too: LockFileEx wants it (the backup lock file is opened this way).
    HANDLE h = ::CreateFileW(w.c_str(), GENERIC_READ | FILE_APPEND_DATA | SYNCHRONIZE, kCompartilhar, &dono, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FalhaWin();
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        ::CloseHandle(h);
        errno = EINVAL;
        return -1;
    }
    return ComoDescritor(h, _O_WRONLY | _O_APPEND);
}

int AbrirArquivoLog(const std::string& pasta, const std::string& nome) {
    if (pasta.empty() || nome.empty() || nome.find_first_of("/\\:") != std::string::npos || nome == "." ||
        nome == "..") {
        errno = EINVAL;
        return -1;
    }
    std::filesystem::path p = Caminho(pasta);
    if (p.has_parent_path() && p.filename().empty()) p = p.parent_path();  // "Logs\" names "Logs"
    std::error_code ec;
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    const int e = CriarPasta(TextoDoCaminho(p));
    if (e != 0 && e != EEXIST) {
        errno = e;
        return -1;
    }
    const DWORD a = ::GetFileAttributesW(p.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // A file at the folder's name says so, as on Linux; a link there is refused as such.
        errno = a == INVALID_FILE_ATTRIBUTES ? ENOENT : !(a & FILE_ATTRIBUTE_DIRECTORY) ? ENOTDIR : EINVAL;
        return -1;
    }
    return AbrirAcrescentar(TextoDoCaminho(p / Caminho(nome)));
}

int GravarTudo(int fd, const char* p, size_t n) {
    while (n > 0) {
        const unsigned parte = n > (1u << 30) ? (1u << 30) : static_cast<unsigned>(n);
        const int w = ::_write(fd, p, parte);
        if (w < 0) return errno;
        if (w == 0) return EIO;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

long long Ler(int fd, char* dados, size_t n) {
    return ::_read(fd, dados, n > (1u << 30) ? (1u << 30) : static_cast<unsigned>(n));
}

bool Fechar(int fd) { return ::_close(fd) == 0; }

bool Sincronizar(int fd) { return ::_commit(fd) == 0; }

bool TravarSemEsperar(int fd, bool& ocupada) {
    ocupada = false;
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    OVERLAPPED ov{};
    if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) return true;
    ocupada = ::GetLastError() == ERROR_LOCK_VIOLATION;
    return false;
}

int CriarPasta(const std::string& caminho) {
    AcessoDoDono dono;
    if (::CreateDirectoryW(win::Largo(caminho).c_str(), &dono)) return 0;
    return ErrnoDe(::GetLastError());
}

bool Substituir(const std::string& de, const std::string& para) {
    if (::MoveFileExW(win::Largo(de).c_str(), win::Largo(para).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    FalhaWin();
    return false;
}

bool Remover(const std::string& caminho) {
    if (::DeleteFileW(win::Largo(caminho).c_str())) return true;
    FalhaWin();
    return false;
}

int IdProcesso() { return static_cast<int>(::GetCurrentProcessId()); }

std::string PastaTemporariaNova(const std::string& prefixo) {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return {};
    const std::wstring base = std::wstring(temp, n) + win::Largo(prefixo);
    for (unsigned i = 0; i < 100; ++i) {
        const std::wstring p = base + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                               std::to_wstring(::GetTickCount64() + i);
        AcessoDoDono dono;
        if (::CreateDirectoryW(p.c_str(), &dono)) return win::Utf8(p);
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

}  // namespace zv::so
