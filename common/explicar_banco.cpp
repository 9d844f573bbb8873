#include "common/explicar_banco.h"

#include "common/ini.h"
#include "common/texto.h"

namespace zv {

std::string DestinoBanco(const std::string& host, const std::string& porta, const std::string& banco,
                         const std::string& usuario) {
    if (Aparar(host).empty())
        return "banco local \"" + banco + "\" (sem IP: biblioteca embutida), usuário " + usuario;
    return "servidor " + host + ", porta " + (porta.empty() ? "3050" : porta) + ", banco \"" + banco +
           "\", usuário " + usuario;
}

std::string DestinoBanco(const ConfigBanco& cfg) {
    std::string host = cfg.ip, porta = cfg.port;
    if (size_t barra = host.find('/'); barra != std::string::npos) {
        porta = host.substr(barra + 1);
        host = host.substr(0, barra);
    }
    return DestinoBanco(host, porta, cfg.path, cfg.user);
}

std::string DicaBanco(const std::string& banco, int codigo) {
    if (Aparar(banco).empty()) return "Path está vazio em Banco.ini: informe o caminho ou o alias do banco no servidor";
    switch (codigo) {
        case kIscLogin: return "usuário ou senha recusados: confira User e Password em Banco.ini";
        case kIscNetworkError:
            return "nada respondeu nesse endereço: confira IP e Port em Banco.ini e se o servidor Firebird está no ar";
        case kIscIoError: return "o servidor não abriu esse arquivo: confira Path em Banco.ini (caminho no servidor ou alias)";
        default: return "confira IP, Port, Path, User e Password em Banco.ini";
    }
}

bool CodigoExplicado(int codigo) { return codigo == kIscLogin || codigo == kIscNetworkError || codigo == kIscIoError; }

}  // namespace zv
