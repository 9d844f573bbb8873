#pragma once
// Folders and files of a test, with UTF-8 paths on every system. What differs per system is in
// linux/arquivos_linux.cpp and windows/arquivos_windows.cpp.
#include <string>

namespace zvt {

// A new empty folder under the system's temp dir, open to the server process.
std::string PastaTemporaria(const std::string& prefixo);
// A new empty folder under base (made when missing).
std::string NovaPastaEm(const std::string& base, const std::string& prefixo);
void ApagarPasta(const std::string& pasta);

std::string LerArquivo(const std::string& caminho);
void EscreverArquivo(const std::string& caminho, const std::string& conteudo);

// Whether a file or folder is its owner's only, as the programs make theirs: mode 0600 (a
// folder 0700) on Linux; on Windows an access list that lets in only the owner, the system
// and administrators (a file in a folder open to everyone would inherit more).
bool SoDoDono(const std::string& caminho);
// Opens a file or folder to everyone (0666 or 0777; an Everyone entry, inheritance on), as
// an older program or an unzip may have left it.
bool AbrirATodos(const std::string& caminho);

// While alive, files are created with nothing masked (umask 0 on Linux; Windows has no mask,
// a new file takes its folder's inherited entries).
class SemMascara {
public:
    SemMascara();
    ~SemMascara();
    SemMascara(const SemMascara&) = delete;

private:
    unsigned antes_ = 0;
};

}  // namespace zvt
