#include <sys/stat.h>

#include "tests/support/arquivos_teste.h"

namespace zvt {

bool SoDoDono(const std::string& caminho) {
    struct stat st {};
    if (::lstat(caminho.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return (st.st_mode & 07777) == 0700;
    return S_ISREG(st.st_mode) && (st.st_mode & 07777) == 0600;
}

bool AbrirATodos(const std::string& caminho) {
    struct stat st {};
    if (::lstat(caminho.c_str(), &st) != 0) return false;
    return ::chmod(caminho.c_str(), S_ISDIR(st.st_mode) ? 0777 : 0666) == 0;
}

SemMascara::SemMascara() : antes_(::umask(0)) {}
SemMascara::~SemMascara() { ::umask(static_cast<mode_t>(antes_)); }

}  // namespace zvt
