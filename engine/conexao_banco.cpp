#include "engine/conexao_banco.h"

#include <algorithm>

#include "common/explicar_banco.h"
#include "common/ini.h"
#include "common/texto.h"
#include "plataforma/so.h"

namespace zv {

namespace {

std::string NomeDoArquivo(const std::string& caminho) {
    return so::TextoDoCaminho(so::Caminho(caminho).filename());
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

    // A library that loaded and was refused: the refusal says what to fix, and the other
    // candidates (not there, not loadable) are beside the point. Only when none loaded is the
    // fate of each candidate the news.
    std::string linhasCandidatos;
    std::string recusa;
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
            linhasCandidatos += "\r\n" + NomeDoArquivo(caminho) + ": não encontrada (" + caminho + ")" +
                           (daVendorLib ? ": confira VendorLib em Banco.ini" : "");
            continue;
        }
        std::shared_ptr<BibliotecaFirebird> lib;
        try {
            lib = BibliotecaFirebird::Carregar(caminho);
        } catch (const ErroBibliotecaOutraArquitetura& e) {
            linhasCandidatos += "\r\n" + NomeDoArquivo(caminho) + " " + e.what();
            continue;
        } catch (const ErroBanco& e) {
            if (doSistema)
                linhasCandidatos += "\r\n" + nome + ": não instalada neste computador (" + e.what() + "): " +
                                    so::DicaClienteFirebird() + " ou indique VendorLib em Banco.ini";
            else
                linhasCandidatos += "\r\n" + NomeDoArquivo(caminho) +
                               ": não é uma biblioteca do Firebird que possa ser carregada (" + e.what() + ")";
            continue;
        }
        ctx.FCon.reset();
        try {
            ctx.FCon = std::make_unique<Conexao>(lib, p);
            libs.FLibOk = caminho;
            return;
        } catch (const ErroBanco& e) {
            recusa = NomeDoArquivo(caminho) + ": " + e.what();
            codigoServidor = e.CodigoSql();
        }
    }
    ctx.FCon.reset();
    libs.FLibOk.clear();
    if (!recusa.empty())
        throw ErroBanco("Não foi possível conectar ao banco: " + DicaBanco(cfg.path, codigoServidor) + " (" +
                            DestinoBanco(cfg) + ")\r\n   " + recusa,
                        codigoServidor);
    throw ErroBanco("Não foi possível conectar ao banco com nenhuma biblioteca do Firebird." + linhasCandidatos);
}

}  // namespace zv
