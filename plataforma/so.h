#pragma once
// The small services of the operating system that the lowest layers need (the database layer,
// the day log, ini files, dates, Cofrix's files): one implementation per system, in
// linux/so_linux.cpp and windows/so_windows.cpp. Paths and texts are UTF-8 everywhere in the
// programs; here they become what the system takes (UTF-16 on Windows, so that a folder such
// as C:\Farmácia\Sistema works). Files are handed out as C runtime descriptors (read, write,
// close), -1 with errno set on failure.
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace zv::so {

// UTF-8 text as a path of this system, and back.
inline std::filesystem::path Caminho(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string TextoDoCaminho(const std::filesystem::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

// The folder separator this system writes ('/' or '\\').
char SeparadorPasta();
// Whether a name carries a folder (on Windows also a drive, "C:"): then it is a path.
bool NomeComPasta(const std::string& nome);

// The programs are built as window programs on Windows, which start without a console: when
// started from one, this attaches to it (so that its Ctrl+C and closing reach the program) and
// connects standard output and error to it where they are not redirected, writing UTF-8.
// Nothing to do on Linux.
void PrepararConsole();

// An environment variable as UTF-8; false when unset.
bool Ambiente(const char* nome, std::string& valor);
// Sets or removes a variable of this process's environment (seen by getenv and by children).
void DefinirAmbiente(const char* nome, const std::string& valor);
void RemoverAmbiente(const char* nome);
// Full path of the running program file; empty when it cannot be known.
std::string ProgramaAtual();
std::string NomeComputador();
// The user's own folder for program data (~/.local/share or $XDG_DATA_HOME; %LOCALAPPDATA%),
// without a final separator; empty when unknown.
std::string PastaDadosUsuario();
// Whether this user can create files in the folder.
bool PastaGravavel(const std::string& pasta);

// Keeps this process's memory out of crash dumps (it holds the store's secrets). False when
// that could not be done.
bool SemDespejoDeMemoria();

// Gives the memory the program's allocator keeps free back to the system. Called when workers
// have ended after a burst: each thread's allocations leave pages the allocator holds on to.
void DevolverMemoriaLivre();

// The local time of an instant, and the instant of a UTC calendar time (timegm).
bool HoraLocal(std::time_t t, std::tm& tm);
std::time_t DeHoraUtc(std::tm& tm);

// Shared libraries. On failure erro says why; outraArquitetura is set when the file is a
// library built for another processor (a 32-bit DLL in a 64-bit program).
void* CarregarBiblioteca(const std::string& caminho, std::string& erro, bool& outraArquitetura);
void* SimboloDaBiblioteca(void* biblioteca, const char* nome);
void LiberarBiblioteca(void* biblioteca);

// Loads OpenSSL 3's "default" and "legacy" providers, so that RC2-encrypted PKCS#12 files
// can be read (loading one by hand stops the default one from loading by itself).
void CarregarProvedoresOpenSsl();

// The Firebird client library files tried, in this order, in the program's folder; those of
// them also left to the system's own search when not found there; and what to tell a user
// whose computer has none.
const std::vector<std::string>& BibliotecasFirebird();
const std::vector<std::string>& BibliotecasFirebirdDoSistema();
std::string DicaClienteFirebird();

// Files. Every file made here is its owner's only (0600, or an owner-only ACL).
// Creates the file; fails when anything (a file, a link) has the name already.
int CriarExclusivo(const std::string& caminho);
int AbrirLeitura(const std::string& caminho);
// Who owns an existing file and who the program runs as, in words for the person who fixes a
// refused read ("o arquivo é do usuário root (modo 0600) e o programa roda como zelvora");
// empty where the system has no such simple answer.
std::string DonoDoArquivo(const std::string& caminho);
// For appending, created when missing; never through a link.
int AbrirAcrescentar(const std::string& caminho);
// The day log's file nome inside pasta: the folder (and its parents) made when missing, the
// folder owner-only; a link at the folder's or the file's name and anything that is not a
// regular file are refused.
int AbrirArquivoLog(const std::string& pasta, const std::string& nome);
// Writes everything; 0 or the errno of the failure.
int GravarTudo(int fd, const char* dados, size_t n);
// Bytes read (0 at the end), or -1 with errno set.
long long Ler(int fd, char* dados, size_t n);
// False when the close reported an error (a write that did not reach the disk).
bool Fechar(int fd);
// Flushes the file to the disk; false with errno set.
bool Sincronizar(int fd);
// Takes an exclusive lock on the open file without waiting; the system drops it when the
// holder ends. ocupada: someone else holds it.
bool TravarSemEsperar(int fd, bool& ocupada);
// Makes one folder, owner-only. 0, or the errno (EEXIST when something has the name).
int CriarPasta(const std::string& caminho);
// Renames over whatever has the new name, in one step; false with errno set.
bool Substituir(const std::string& de, const std::string& para);
bool Remover(const std::string& caminho);
int IdProcesso();
// Makes a new folder of its own under the system's temporary folder, named prefixo plus a
// unique ending; its path, or empty on failure.
std::string PastaTemporariaNova(const std::string& prefixo);

}  // namespace zv::so
