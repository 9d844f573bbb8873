// Linux: POSIX calls; paths are UTF-8 bytes already.
#include "plataforma/so.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace zv::so {

char SeparadorPasta() { return '/'; }

bool NomeComPasta(const std::string& nome) { return nome.find('/') != std::string::npos; }

void PrepararConsole() {}

bool Ambiente(const char* nome, std::string& valor) {
    const char* v = std::getenv(nome);
    if (!v) return false;
    valor = v;
    return true;
}

void DefinirAmbiente(const char* nome, const std::string& valor) { ::setenv(nome, valor.c_str(), 1); }

void RemoverAmbiente(const char* nome) { ::unsetenv(nome); }

std::string ProgramaAtual() {
    std::error_code ec;
    const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

std::string NomeComputador() {
    char nome[256] = {0};
    if (::gethostname(nome, sizeof nome - 1) != 0) return "";
    return nome;
}

std::string PastaDadosUsuario() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && *xdg == '/') return xdg;
    if (home && *home) return std::string(home) + "/.local/share";
    return "";
}

bool PastaGravavel(const std::string& pasta) { return ::access(pasta.c_str(), W_OK) == 0; }

bool SemDespejoDeMemoria() {
    rlimit zero{0, 0};
    const bool limite = ::setrlimit(RLIMIT_CORE, &zero) == 0;
    const bool despejavel = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return limite && despejavel;
}

void DevolverMemoriaLivre() { ::malloc_trim(0); }

bool HoraLocal(std::time_t t, std::tm& tm) { return ::localtime_r(&t, &tm) != nullptr; }

std::time_t DeHoraUtc(std::tm& tm) { return ::timegm(&tm); }

void* CarregarBiblioteca(const std::string& caminho, std::string& erro, bool& outraArquitetura) {
    outraArquitetura = false;
    void* h = ::dlopen(caminho.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = ::dlerror();
        erro = e ? e : ("não foi possível carregar " + caminho);
        // glibc's own words for an ELF of another class or machine.
        outraArquitetura = erro.find("wrong ELF class") != std::string::npos;
    }
    return h;
}

void* SimboloDaBiblioteca(void* biblioteca, const char* nome) { return ::dlsym(biblioteca, nome); }

void LiberarBiblioteca(void* biblioteca) {
    if (biblioteca) ::dlclose(biblioteca);
}

void CarregarProvedoresOpenSsl() {
    // libcrypto is already in the process through libcurl; it is looked up at run time so that
    // the HTTP client needs no OpenSSL of its own.
    using Carregar = void* (*)(void*, const char*);
    auto carregar = reinterpret_cast<Carregar>(::dlsym(RTLD_DEFAULT, "OSSL_PROVIDER_load"));
    if (!carregar) return;
    carregar(nullptr, "default");
    carregar(nullptr, "legacy");
}

const std::vector<std::string>& BibliotecasFirebird() {
    static const std::vector<std::string> v{"libfbclient.so", "libfbclient.so.2"};
    return v;
}

const std::vector<std::string>& BibliotecasFirebirdDoSistema() {
    static const std::vector<std::string> v{"libfbclient.so.2"};
    return v;
}

std::string DicaClienteFirebird() { return "instale o cliente do Firebird (pacote libfbclient2)"; }

namespace {

// Narrows a folder or file of this user to the given mode; someone else's is left alone.
void SoDoDono(int fd, mode_t modo) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != modo) ::fchmod(fd, modo);
}

}  // namespace

int CriarExclusivo(const std::string& caminho) {
    const int fd = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The umask can only take bits away, but an ACL-less owner-only mode is set explicitly anyway.
    if (fd >= 0) ::fchmod(fd, 0600);
    return fd;
}

int AbrirLeitura(const std::string& caminho) { return ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC); }

namespace {

std::string NomeUsuario(uid_t uid) {
    std::vector<char> buf(4096);
    passwd pw{};
    passwd* r = nullptr;
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &r) == 0 && r) return r->pw_name;
    return std::to_string(uid);
}

}  // namespace

std::string DonoDoArquivo(const std::string& caminho) {
    struct stat st {};
    if (::stat(caminho.c_str(), &st) != 0) return "";
    char modo[8];
    std::snprintf(modo, sizeof modo, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "o arquivo é do usuário " + NomeUsuario(st.st_uid) + " (modo " + modo + ") e o programa roda como " +
           NomeUsuario(::geteuid());
}

int AbrirAcrescentar(const std::string& caminho) {
    return ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int AbrirArquivoLog(const std::string& pasta, const std::string& nome) {
    if (pasta.empty() || nome.empty() || nome.find('/') != std::string::npos || nome == "." || nome == "..") {
        errno = EINVAL;
        return -1;
    }
    std::filesystem::path p(pasta);
    if (p.has_parent_path() && p.filename().empty()) p = p.parent_path();  // "Logs/" names "Logs"
    std::error_code ec;
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return -1;

    const int dir = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return -1;
    SoDoDono(dir, 0700);
    const int fd = ::openat(dir, nome.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                            0600);
    const int erro = errno;
    ::close(dir);
    if (fd < 0) {
        errno = erro;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // a FIFO or device planted there
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    SoDoDono(fd, 0600);
    // Non-blocking was only for the open (a FIFO at the name must not hang the engine).
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int GravarTudo(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (w == 0) return EIO;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

long long Ler(int fd, char* dados, size_t n) {
    for (;;) {
        const ssize_t r = ::read(fd, dados, n);
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
}

bool Fechar(int fd) { return ::close(fd) == 0; }

bool Sincronizar(int fd) { return ::fsync(fd) == 0; }

bool TravarSemEsperar(int fd, bool& ocupada) {
    ocupada = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    ocupada = errno == EWOULDBLOCK;
    return false;
}

int CriarPasta(const std::string& caminho) { return ::mkdir(caminho.c_str(), 0700) == 0 ? 0 : errno; }

bool Substituir(const std::string& de, const std::string& para) { return ::rename(de.c_str(), para.c_str()) == 0; }

bool Remover(const std::string& caminho) { return ::unlink(caminho.c_str()) == 0; }

int IdProcesso() { return static_cast<int>(::getpid()); }

std::string PastaTemporariaNova(const std::string& prefixo) {
    std::error_code ec;
    std::string modelo = (std::filesystem::temp_directory_path(ec) / (prefixo + "XXXXXX")).string();
    return ::mkdtemp(modelo.data()) ? modelo : std::string();
}

}  // namespace zv::so
