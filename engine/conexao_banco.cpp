#include "engine/conexao_banco.h"

#include <algorithm>

#include "common/ini.h"
#include "common/texto.h"
#include "plataforma/so.h"

namespace zv {

namespace {

// Firebird status codes (isc_arg_gds) that point at one setting of Banco.ini.
constexpr int kIscIoError = 335544344;       // the server could not open the file
constexpr int kIscLogin = 335544472;         // user name and password not accepted
constexpr int kIscNetworkError = 335544721;  // nothing answered at that host and port

std::string NomeDoArquivo(const std::string& caminho) {
    return so::TextoDoCaminho(so::Caminho(caminho).filename());
}

// Where the connection went, spelled out: the server's own texts name only "host/port:path",
// and an empty Path or a port written inside IP are easy to miss there.
std::string Destino(const ConfigBanco& cfg) {
    if (Aparar(cfg.ip).empty())
        return "banco local \"" + cfg.path + "\" (sem IP: biblioteca embutida), usuário " + cfg.user;
    std::string host = cfg.ip, porta = cfg.port.empty() ? "3050" : cfg.port;
    if (size_t barra = host.find('/'); barra != std::string::npos) {
        porta = host.substr(barra + 1);
        host = host.substr(0, barra);
    }
    return "servidor " + host + ", porta " + porta + ", banco \"" + cfg.path + "\", usuário " + cfg.user;
}

// What to change, for the status codes that say it.
std::string Dica(const ConfigBanco& cfg, int codigo) {
    if (Aparar(cfg.path).empty()) return "Path está vazio em Banco.ini: informe o caminho ou o alias do banco no servidor";
    switch (codigo) {
        case kIscLogin: return "usuário ou senha recusados: confira User e Password em Banco.ini";
        case kIscNetworkError:
            return "nada respondeu nesse endereço: confira IP e Port em Banco.ini e se o servidor Firebird está no ar";
        case kIscIoError: return "o servidor não abriu esse arquivo: confira Path em Banco.ini (caminho no servidor ou alias)";
        default: return "confira IP, Port, Path, User e Password em Banco.ini";
    }
}

}  // namespace

void ConectarBanco(TAmbiente& ctx, TBibliotecaBanco& libs) {
    if (ctx.FCon && ctx.FCon->Conectado()) return;
    ctx.FCon.reset();

    std::string ini = ctx.FPasta + "Banco.ini";
    if (!ArquivoExiste(ini))
        throw ErroBanco("Banco.ini não encontrado em " + ctx.FPasta +
                        " (o Zelvora precisa ficar na pasta do sistema).");
    ConfigBanco cfg = LerBancoIni(ini, ctx.FSenhaPadrao);

    std::vector<std::string> candidatos;
    if (!libs.FLibOk.empty()) candidatos = {libs.FLibOk};
    else if (!cfg.vendorLib.empty()) candidatos = {cfg.vendorLib};
    else {
        candidatos = libs.FLibsPadrao;
        candidatos.insert(candidatos.end(), libs.FLibsDoSistema.begin(), libs.FLibsDoSistema.end());
    }
    // Only a library that Banco.ini named is the user's to fix there.
    const bool daVendorLib = libs.FLibOk.empty() && !cfg.vendorLib.empty();

    ParametrosConexao p;
    p.servidor = cfg.ip;
    p.porta = cfg.port;
    p.banco = cfg.path;
    p.usuario = cfg.user;
    p.senha = cfg.password;
    p.charset = "UTF8";

    // One line per candidate: not there, there but not a loadable client library, or loaded and
    // refused by the server (the server's own message). Then where it went and what to check.
    std::string erros;
    bool algumaCarregou = false;
    int codigoServidor = 0;
    for (size_t i = 0; i < candidatos.size(); ++i) {
        const std::string& nome = candidatos[i];
        // A name with a folder is used as it is. A bare name is looked for in the program's
        // folder; the system's own library (the last default candidate, or the one that
        // connected before) is left to the dynamic loader.
        bool doSistema = !so::NomeComPasta(nome) &&
                         (libs.FLibOk == nome ||
                          (libs.FLibOk.empty() && cfg.vendorLib.empty() &&
                           i >= libs.FLibsPadrao.size()));
        std::string caminho = so::NomeComPasta(nome) || doSistema ? nome : ctx.FPasta + nome;
        if (!doSistema && !ArquivoExiste(caminho)) {
            erros += "\r\n" + NomeDoArquivo(caminho) + ": não encontrada (" + caminho + ")" +
                     (daVendorLib ? ": confira VendorLib em Banco.ini" : "");
            continue;
        }
        std::shared_ptr<BibliotecaFirebird> lib;
        try {
            lib = BibliotecaFirebird::Carregar(caminho);
        } catch (const ErroBibliotecaOutraArquitetura& e) {
            erros += "\r\n" + NomeDoArquivo(caminho) + " " + e.what();
            continue;
        } catch (const ErroBanco& e) {
            if (doSistema)
                erros += "\r\n" + nome + ": não instalada neste computador (" + e.what() + "): " +
                         so::DicaClienteFirebird() + " ou indique VendorLib em Banco.ini";
            else
                erros += "\r\n" + NomeDoArquivo(caminho) + ": não é uma biblioteca do Firebird que possa ser carregada (" +
                         e.what() + ")";
            continue;
        }
        algumaCarregou = true;
        ctx.FCon.reset();
        try {
            ctx.FCon = std::make_unique<Conexao>(lib, p);
            libs.FLibOk = caminho;
            return;
        } catch (const ErroBanco& e) {
            erros += "\r\n" + NomeDoArquivo(caminho) + ": " + e.what();
            codigoServidor = e.CodigoSql();
        }
    }
    if (algumaCarregou) erros += "\r\n   " + Destino(cfg) + ": " + Dica(cfg, codigoServidor);
    ctx.FCon.reset();
    libs.FLibOk.clear();
    throw ErroBanco("Não foi possível conectar ao banco com nenhuma biblioteca do Firebird." + erros);
}

}  // namespace zv
