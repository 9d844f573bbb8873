#include "common/arquivo_log.h"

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

}  // namespace zv
