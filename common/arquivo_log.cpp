#include "common/arquivo_log.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "plataforma/so.h"

namespace zv {

int AbrirArquivoLog(const std::string& pasta, const std::string& nome) { return so::AbrirArquivoLog(pasta, nome); }

bool AcrescentarAoLog(const std::string& pasta, const std::string& nome, const std::string& bytes) {
    const int fd = so::AbrirArquivoLog(pasta, nome);
    if (fd < 0) return false;
    bool ok = so::GravarTudo(fd, bytes.data(), bytes.size()) == 0;
    if (!so::Fechar(fd)) ok = false;
    return ok;
}

std::string DescreverErroSistema(int erro) {
    switch (erro) {
        case EACCES:
        case EPERM: return "permissão negada";
        case EROFS: return "sistema de arquivos somente leitura";
        case ENOSPC: return "disco cheio";
#ifdef EDQUOT  // not every C library has disk quotas
        case EDQUOT: return "cota de disco esgotada";
#endif
        case ENOENT: return "não existe";
        case ENOTDIR: return "não é uma pasta";
        case EEXIST: return "já existe";
        default: return std::strerror(erro);
    }
}

std::string MotivoSemGravacao(const std::string& pasta, const std::string& pastaLogs, const std::string& nomeLog) {
    static std::atomic<unsigned> contador{0};
    std::string teste = pasta;
    if (!teste.empty() && teste.back() != '/' && teste.back() != so::SeparadorPasta()) teste += so::SeparadorPasta();
    teste += ".gravacao_" + std::to_string(so::IdProcesso()) + "_" + std::to_string(++contador);
    const int fd = so::CriarExclusivo(teste);
    if (fd < 0) return "não foi possível criar um arquivo em " + pasta + ": " + DescreverErroSistema(errno);
    so::Fechar(fd);
    so::Remover(teste);
    const int log = so::AbrirArquivoLog(pastaLogs, nomeLog);
    if (log < 0) return "não foi possível abrir o log em " + pastaLogs + ": " + DescreverErroSistema(errno);
    so::Fechar(log);
    return "";
}

}  // namespace zv
