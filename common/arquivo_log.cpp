#include "common/arquivo_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace zv {

namespace {

// Narrows a folder or file of this user to the given mode; someone else's is left alone.
void SoDoDono(int fd, mode_t modo) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != modo) ::fchmod(fd, modo);
}

}  // namespace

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

bool AcrescentarAoLog(const std::string& pasta, const std::string& nome, const std::string& bytes) {
    const int fd = AbrirArquivoLog(pasta, nome);
    if (fd < 0) return false;
    bool ok = true;
    size_t feito = 0;
    while (feito < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + feito, bytes.size() - feito);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        feito += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    return ok;
}

std::string DescreverErroSistema(int erro) {
    switch (erro) {
        case EACCES:
        case EPERM: return "permissão negada";
        case EROFS: return "sistema de arquivos somente leitura";
        case ENOSPC: return "disco cheio";
        case EDQUOT: return "cota de disco esgotada";
        case ENOENT: return "não existe";
        case ENOTDIR: return "não é uma pasta";
        case EEXIST: return "já existe";
        default: return std::strerror(erro);
    }
}

std::string MotivoSemGravacao(const std::string& pasta, const std::string& pastaLogs, const std::string& nomeLog) {
    std::string modelo = pasta;
    if (!modelo.empty() && modelo.back() != '/') modelo += '/';
    modelo += ".gravacao_XXXXXX";
    const int fd = ::mkostemp(modelo.data(), O_CLOEXEC);
    if (fd < 0) return "não foi possível criar um arquivo em " + pasta + ": " + DescreverErroSistema(errno);
    ::close(fd);
    ::unlink(modelo.c_str());
    const int log = AbrirArquivoLog(pastaLogs, nomeLog);
    if (log < 0) return "não foi possível abrir o log em " + pastaLogs + ": " + DescreverErroSistema(errno);
    ::close(log);
    return "";
}

}  // namespace zv
