// What a failed connection tells the store's IT person: for a server's refusal, which Banco.ini
// key to look at and where the connection went, before the server's own words; when no library
// loaded, each candidate library's fate.
#include "engine/conexao_banco.h"

#include <gtest/gtest.h>

#include "common/texto.h"
#include "tests/support/contexto_teste.h"

using namespace zv;

namespace {

const std::string kCabecalho = "Não foi possível conectar ao banco com nenhuma biblioteca do Firebird.";

std::vector<std::string> LinhasDoErro(zvt::ContextoTeste& t, const std::string& bancoIni) {
    zvt::EscreverArquivo(t.pasta + "Banco.ini", bancoIni);
    t.ctx.FCon.reset();
    t.ctx.FLibOk.clear();
    try {
        ConectarBanco(t.ctx);
    } catch (const ErroBanco& e) {
        EXPECT_FALSE(t.ctx.FCon);
        EXPECT_EQ(t.ctx.FLibOk, "");
        return Dividir(Substituir(e.what(), "\r\n", "\n"), '\n');
    }
    ADD_FAILURE() << "conectou com:\n" << bancoIni;
    return {};
}

std::string Juntas(const std::vector<std::string>& linhas) {
    std::string s;
    for (const auto& l : linhas) s += l + "\n";
    return s;
}

}  // namespace

TEST(ErrosDeConexao, BibliotecaAusenteOuQueNaoCarrega) {
    zvt::ContextoTeste t(false);
    // a named library that is not in the program folder
    auto l = LinhasDoErro(t, "[BD]\r\nPath=/tmp/x.fdb\r\nVendorLib=fbclient_errada.so\r\n");
    EXPECT_EQ(l, (std::vector<std::string>{
                     kCabecalho, "fbclient_errada.so: não encontrada (" + t.pasta +
                                     "fbclient_errada.so): confira VendorLib em Banco.ini"}));

    // a file that is there but is no library at all
    zvt::EscreverArquivo(t.pasta + "texto.so", "isto não é uma biblioteca\n");
    l = LinhasDoErro(t, "[BD]\r\nPath=/tmp/x.fdb\r\nVendorLib=texto.so\r\n");
    ASSERT_EQ(l.size(), 2u) << Juntas(l);
    EXPECT_EQ(l[0], kCabecalho);
    EXPECT_TRUE(ComecaCom(l[1], "texto.so: não é uma biblioteca do Firebird que possa ser carregada (")) << l[1];

    // a machine without the client library: neither in the folder nor installed
    t.ctx.FLibsDoSistema = {"libzv-sem-firebird.so.2"};
    l = LinhasDoErro(t, "[BD]\r\nIP=127.0.0.1\r\nPath=/tmp/x.fdb\r\n");
    ASSERT_EQ(l.size(), 4u) << Juntas(l);
    EXPECT_EQ(l[0], kCabecalho);
    EXPECT_EQ(l[1], "libfbclient.so: não encontrada (" + t.pasta + "libfbclient.so)");
    EXPECT_EQ(l[2], "libfbclient.so.2: não encontrada (" + t.pasta + "libfbclient.so.2)");
    EXPECT_TRUE(ComecaCom(l[3], "libzv-sem-firebird.so.2: não instalada neste computador (")) << l[3];
    EXPECT_TRUE(TerminaCom(l[3], "instale o cliente do Firebird (pacote libfbclient2) ou indique VendorLib em Banco.ini"))
        << l[3];
}

TEST(ErrosDeConexao, RecusaDoServidorDizOndeFoiEOQueConferir) {
    if (!zvt::ServidorDisponivel()) GTEST_SKIP() << "sem servidor Firebird local";
    zvt::Servidor s = zvt::ServidorLocal();
    zvt::BancoTeste db(false, false, zvt::BancoTeste::Modo::Servidor);
    zvt::ContextoTeste t(false);
    const std::string ip = "[BD]\r\nIP=" + s.host + "\r\n";

    struct Caso {
        std::string nome, ini, servidorMenciona, destino, dica;
    } casos[] = {
        {"senha errada", ip + "Port=" + s.porta + "\r\nPath=" + db.Arquivo() + "\r\nUser=SYSDBA\r\nPassword=errada\r\n",
         "password", "servidor " + s.host + ", porta " + s.porta + ", banco \"" + db.Arquivo() + "\", usuário SYSDBA",
         "usuário ou senha recusados: confira User e Password em Banco.ini"},
        {"porta errada", ip + "Port=1\r\nPath=" + db.Arquivo() + "\r\nPassword=" + s.senha + "\r\n",
         "127.0.0.1", "servidor " + s.host + ", porta 1, banco \"" + db.Arquivo() + "\", usuário SYSDBA",
         "nada respondeu nesse endereço: confira IP e Port em Banco.ini e se o servidor Firebird está no ar"},
        {"porta escrita no IP", "[BD]\r\nIP=" + s.host + "/1\r\nPort=" + s.porta + "\r\nPath=" + db.Arquivo() +
                                    "\r\nPassword=" + s.senha + "\r\n",
         "127.0.0.1", "servidor " + s.host + ", porta 1, banco",
         "nada respondeu nesse endereço: confira IP e Port em Banco.ini e se o servidor Firebird está no ar"},
        {"sem Path", ip + "Port=" + s.porta + "\r\nPassword=" + s.senha + "\r\n", "",
         "servidor " + s.host + ", porta " + s.porta + ", banco \"\", usuário SYSDBA",
         "Path está vazio em Banco.ini: informe o caminho ou o alias do banco no servidor"},
        {"arquivo que não existe", ip + "Port=" + s.porta + "\r\nPath=" + db.Pasta() + "/nao_existe.fdb\r\nPassword=" +
                                       s.senha + "\r\n",
         "nao_existe.fdb", "banco \"" + db.Pasta() + "/nao_existe.fdb\"",
         "o servidor não abriu esse arquivo: confira Path em Banco.ini (caminho no servidor ou alias)"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        auto l = LinhasDoErro(t, c.ini);
        // what to check and where it went first; then the server's own words. The candidates
        // that were not there are beside the point once a library loaded.
        ASSERT_EQ(l.size(), 2u) << Juntas(l);
        EXPECT_TRUE(ComecaCom(l[0], "Não foi possível conectar ao banco: " + c.dica + " (")) << l[0];
        EXPECT_NE(l[0].find(c.destino), std::string::npos) << l[0];
        EXPECT_TRUE(TerminaCom(l[0], ")")) << l[0];
        EXPECT_TRUE(ComecaCom(l[1], "   libfbclient.so.2: ")) << l[1];
        EXPECT_NE(Minusculas(l[1]).find(c.servidorMenciona), std::string::npos) << l[1];
    }

    // and with every key right it connects
    zvt::EscreverArquivo(t.pasta + "Banco.ini", db.TextoBancoIni());
    t.ctx.FCon.reset();
    ConectarBanco(t.ctx);
    ASSERT_TRUE(t.ctx.FCon);
    EXPECT_EQ(t.ctx.FLibOk, "libfbclient.so.2");
}
