#include "engine/conexao_banco.h"

#include <algorithm>

#include "common/ini.h"
#include "common/texto.h"

namespace zv {

namespace {

std::string NomeDoArquivo(const std::string& caminho) {
    size_t p = caminho.find_last_of('/');
    return p == std::string::npos ? caminho : caminho.substr(p + 1);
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

    ParametrosConexao p;
    p.servidor = cfg.ip;
    p.porta = cfg.port;
    p.banco = cfg.path;
    p.usuario = cfg.user;
    p.senha = cfg.password;
    p.charset = "UTF8";

    std::string erros;
    for (size_t i = 0; i < candidatos.size(); ++i) {
        const std::string& nome = candidatos[i];
        // A name with a folder is used as it is. A bare name is looked for in the program's
        // folder; the system's own library (the last default candidate, or the one that
        // connected before) is left to the dynamic loader.
        bool doSistema = nome.find('/') == std::string::npos &&
                         (libs.FLibOk == nome ||
                          (libs.FLibOk.empty() && cfg.vendorLib.empty() &&
                           i >= libs.FLibsPadrao.size()));
        std::string caminho = nome.find('/') != std::string::npos || doSistema ? nome : ctx.FPasta + nome;
        if (!doSistema && !ArquivoExiste(caminho)) continue;
        std::shared_ptr<BibliotecaFirebird> lib;
        try {
            lib = BibliotecaFirebird::Carregar(caminho);
        } catch (const ErroBanco& e) {
            if (doSistema) continue;  // not installed: as if the file were missing
            erros += "\r\n" + NomeDoArquivo(caminho) + ": " + e.what();
            continue;
        }
        ctx.FCon.reset();
        try {
            ctx.FCon = std::make_unique<Conexao>(lib, p);
            libs.FLibOk = caminho;
            return;
        } catch (const ErroBanco& e) {
            erros += "\r\n" + NomeDoArquivo(caminho) + ": " + e.what();
        }
    }
    ctx.FCon.reset();
    libs.FLibOk.clear();
    throw ErroBanco("Não foi possível conectar ao banco com nenhuma biblioteca do Firebird." + erros);
}

}  // namespace zv
