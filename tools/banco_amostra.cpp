#include "tools/banco_amostra.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/banco.h"

namespace zv {

namespace {
// Banco.ini may hold the SYSDBA password: the owner's only, like the programs' own ini files,
// also when an older one was there with other modes.
void EscreverSoDoDono(const std::string& arq, const std::string& texto) {
    const int fd = ::open(arq.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("não foi possível gravar " + arq + ": " + std::strerror(errno));
    bool ok = ::fchmod(fd, 0600) == 0;
    for (size_t feito = 0; ok && feito < texto.size();) {
        const ssize_t n = ::write(fd, texto.data() + feito, texto.size() - feito);
        ok = n > 0;
        if (ok) feito += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    if (!ok) throw std::runtime_error("não foi possível gravar " + arq + ": " + std::strerror(errno));
}

std::string Ler(const std::string& arq) {
    std::ifstream f(arq, std::ios::binary);
    if (!f) throw std::runtime_error("não foi possível ler " + arq);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
}  // namespace

std::string CriarBancoAmostra(const std::string& pasta, const std::string& pastaScripts,
                              const DestinoAmostra& destino) {
    std::filesystem::create_directories(pasta);
    const bool noServidor = !destino.servidor.empty();
    std::string arquivo = destino.banco.empty() ? std::filesystem::absolute(pasta + "/loja.fdb").string() : destino.banco;
    ParametrosConexao p;
    p.servidor = destino.servidor;
    p.banco = arquivo;
    p.senha = destino.senha;
    auto lib = BibliotecaFirebird::Carregar("libfbclient.so.2");
    // A file on the server is the server's: an earlier sample there is never overwritten
    // (creating over it fails and says so).
    if (!noServidor) std::filesystem::remove(arquivo);
    auto con = Conexao::CriarBanco(lib, p, "WIN1252");
    con->ExecutarScript(Ler(pastaScripts + "/loja.sql"));
    con->ExecutarScript(Ler(pastaScripts + "/loja_dados.sql"));
    con.reset();
    std::ostringstream ini;
    ini << "[BD]\r\n";
    if (noServidor) {
        const size_t barra = destino.servidor.find('/');
        ini << "IP=" << destino.servidor.substr(0, barra) << "\r\n";
        if (barra != std::string::npos) ini << "Port=" << destino.servidor.substr(barra + 1) << "\r\n";
    }
    ini << "Path=" << arquivo << "\r\nUser=SYSDBA\r\n";
    if (noServidor) ini << "Password=" << destino.senha << "\r\n";
    EscreverSoDoDono(pasta + "/Banco.ini", ini.str());
    return arquivo;
}

}  // namespace zv
