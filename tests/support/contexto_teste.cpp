#include "tests/support/contexto_teste.h"

namespace zvt {

ContextoTeste::ContextoTeste(bool dados, BancoTeste::Modo modo) : db(true, dados, modo) {
    pasta = PastaTemporaria("prog") + "/";
    ctx.FPasta = pasta;
    ctx.FArquivoIni = pasta + "Zelvora.ini";
    ctx.rel = &rel;
    ctx.relogio = &relogio;
    ctx.terminar = &terminar;
    ctx.FCon = db.NovaConexao();
    ctx.ambiente = [](const std::string&) { return std::string(); };
    EscreverArquivo(pasta + "Banco.ini", db.TextoBancoIni());
}

ContextoTeste::~ContextoTeste() {
    ctx.FCon.reset();
    ApagarPasta(pasta);
}

void ContextoTeste::EscreverIni(const std::string& conteudo) { EscreverArquivo(ctx.FArquivoIni, conteudo); }

}  // namespace zvt
