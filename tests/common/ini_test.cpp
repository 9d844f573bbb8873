#include <gtest/gtest.h>

#include <filesystem>

#include "common/ini.h"
#include "plataforma/so.h"
#include "tests/support/arquivos_teste.h"

using namespace zv;
namespace fs = std::filesystem;

namespace {

class IniTest : public ::testing::Test {
protected:
    void SetUp() override { pasta_ = zvt::PastaTemporaria("zv_ini"); }
    void TearDown() override { zvt::ApagarPasta(pasta_); }
    std::string Gravar(const std::string& nome, const std::string& conteudo) {
        const std::string caminho = pasta_ + so::SeparadorPasta() + nome;
        zvt::EscreverArquivo(caminho, conteudo);
        return caminho;
    }
    static std::string Conteudo(const std::string& caminho) { return zvt::LerArquivo(caminho); }
    std::string pasta_;
};

}  // namespace

TEST_F(IniTest, LeSemCaixaComCrLfEBom) {
    const auto caminho = Gravar("a.ini",
                                "\xEF\xBB\xBF; comentario\r\n[Fila]\r\n  UltimoId =  123  \r\n[teste]\r\n"
                                "NaoEnviar=Sim\r\nSimulador=talvez\r\nNome=\"  com aspas \"\r\nVazio=\r\n");
    const ArquivoIni ini(caminho);
    EXPECT_TRUE(ini.Existe());
    EXPECT_EQ(ini.LerTexto("FILA", "ultimoid"), "123");
    EXPECT_EQ(ini.LerInteiro("fila", "UltimoId", 0), 123);
    EXPECT_TRUE(ini.LerBool("Teste", "NaoEnviar", false));
    EXPECT_TRUE(ini.LerBool("Teste", "Simulador", true));  // not a boolean: the default
    EXPECT_EQ(ini.LerTexto("Teste", "Nome"), "  com aspas ");
    EXPECT_EQ(ini.LerTexto("Teste", "Vazio", "x"), "");
    EXPECT_EQ(ini.LerTexto("Teste", "Falta", "x"), "x");
    EXPECT_EQ(ini.LerInteiro("Teste", "Nome", 7), 7);
    EXPECT_TRUE(ini.TemChave("TESTE", "vazio"));
    EXPECT_EQ(ini.Chaves("teste"), (std::vector<std::string>{"NaoEnviar", "Simulador", "Nome", "Vazio"}));
}

TEST_F(IniTest, EscreverUmaChaveGuardaTodoORestante) {
    const auto caminho = Gravar("b.ini", "\xEF\xBB\xBF; topo\r\n[Fila]\r\nUltimoId=1\r\n; nota\r\n\r\n"
                                         "[Outra]\r\nX=1\r\n");
    ArquivoIni ini(caminho);
    ini.EscreverInteiro("FILA", "ULTIMOID", 99);
    ini.EscreverTexto("fila", "Novo", "a");
    ini.EscreverBool("Teste", "NaoEnviar", true);
    EXPECT_EQ(Conteudo(caminho), "\xEF\xBB\xBF; topo\r\n[Fila]\r\nUltimoId=99\r\nNovo=a\r\n; nota\r\n\r\n"
                                 "[Outra]\r\nX=1\r\n\r\n[Teste]\r\nNaoEnviar=1\r\n");

    // A key written by someone else after we read the file survives our next write.
    ArquivoIni outro(caminho);
    outro.EscreverTexto("Outra", "Y", "2");
    ini.EscreverTexto("Fila", "UltimoId", "100");
    ini.Recarregar();
    EXPECT_EQ(ini.LerTexto("Outra", "Y"), "2");
    EXPECT_EQ(ini.LerInteiro("Fila", "UltimoId", 0), 100);

    ini.ApagarChave("fila", "novo");
    EXPECT_FALSE(ini.TemChave("Fila", "Novo"));
    EXPECT_TRUE(ini.TemChave("Fila", "UltimoId"));
}

TEST_F(IniTest, BooleanosComoNumeroOuPalavra) {
    const auto caminho = Gravar("bool.ini", "[T]\nA=2\nB=-1\nC=0\nD=00\nE=SIM\nF=Não\nG=talvez\nH=\n");
    const ArquivoIni ini(caminho);
    struct Caso {
        const char* chave;
        bool padrao, esperado;
    } casos[] = {{"A", false, true}, {"B", false, true}, {"C", true, false}, {"D", true, false},
                 {"E", false, true}, {"F", true, false}, {"G", true, true},  {"G", false, false},
                 {"H", true, true},  {"Falta", true, true}};
    for (const auto& c : casos) EXPECT_EQ(ini.LerBool("t", c.chave, c.padrao), c.esperado) << c.chave;
}

TEST_F(IniTest, ArquivoAnsiLidoEGravadoNaMesmaPagina) {
    // The ERP writes Banco.ini in the Windows code page: "á" is the one byte E1, "€" is 80.
    const auto caminho = Gravar("ansi.ini", "[BD]\r\nPath=C:\\Sistemas\\Farm\xE1" "cia\\DADOS.FDB\r\n"
                                            "Password=\x80senha\r\n");
    ConfigBanco c = LerBancoIni(caminho, "padrao");
    EXPECT_EQ(c.path, "C:\\Sistemas\\Farmácia\\DADOS.FDB");
    EXPECT_EQ(c.password, "€senha");

    ArquivoIni ini(caminho);
    ini.EscreverTexto("Copias", "Pasta", "D:\\Cópias 😀");
    EXPECT_EQ(Conteudo(caminho), "[BD]\r\nPath=C:\\Sistemas\\Farm\xE1" "cia\\DADOS.FDB\r\nPassword=\x80senha\r\n"
                                 "\r\n[Copias]\r\nPasta=D:\\C\xF3pias ?\r\n");
    EXPECT_EQ(ArquivoIni(caminho).LerTexto("copias", "pasta"), "D:\\Cópias ?");
}

TEST_F(IniTest, ArquivoAusenteLePadroesEEscritaCriaPasta) {
    const std::string caminho = so::TextoDoCaminho(so::Caminho(pasta_) / "sub" / "dir" / "c.ini");
    ArquivoIni ini(caminho);
    EXPECT_FALSE(ini.Existe());
    EXPECT_EQ(ini.LerTexto("Servidor", "URL", "padrao"), "padrao");
    EXPECT_EQ(ini.LerInteiro("Vigia", "HoraInicio", 7), 7);
    EXPECT_TRUE(ini.Chaves("Vigia").empty());
    ini.EscreverTexto("Fila", "UltimoId", "5\nX=1");  // a line break cannot smuggle in a key
    EXPECT_TRUE(ini.Existe());
    EXPECT_EQ(Conteudo(caminho), "[Fila]\nUltimoId=5 X=1\n");
}

TEST_F(IniTest, BancoIni) {
    const auto completo = Gravar("Banco.ini",
                                 "[BD]\r\nIP=192.168.0.10\r\nPath=C:\\ERP\\DADOS.FDB\r\nPort=3051\r\nUser=ERP\r\n"
                                 "Password=segredo\r\nVendorLib=  fbclient.dll  \r\n");
    ConfigBanco c = LerBancoIni(completo, "padrao");
    EXPECT_EQ(c.ip, "192.168.0.10");
    EXPECT_EQ(c.path, "C:\\ERP\\DADOS.FDB");
    EXPECT_EQ(c.port, "3051");
    EXPECT_EQ(c.user, "ERP");
    EXPECT_EQ(c.password, "segredo");
    EXPECT_EQ(c.vendorLib, "fbclient.dll");

    c = LerBancoIni(Gravar("Banco2.ini", "[bd]\nip=localhost\n"), "padrao");
    EXPECT_EQ(c.ip, "localhost");
    EXPECT_EQ(c.path, "");
    EXPECT_EQ(c.port, "3050");
    EXPECT_EQ(c.user, "SYSDBA");
    EXPECT_EQ(c.password, "padrao");
    EXPECT_EQ(c.vendorLib, "");
}

TEST_F(IniTest, PastaDoPrograma) {
    const std::string exe = PastaDoExecutavel();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.back(), so::SeparadorPasta());
    EXPECT_TRUE(fs::is_directory(so::Caminho(exe)));

    const char* var = "ZV_TESTE_INI_PASTA_PROGRAMA";
    so::RemoverAmbiente(var);
    EXPECT_EQ(PastaDoPrograma(var), exe);
    so::DefinirAmbiente(var, "");
    EXPECT_EQ(PastaDoPrograma(var), exe);
    so::DefinirAmbiente(var, pasta_);
    EXPECT_EQ(PastaDoPrograma(var), pasta_ + so::SeparadorPasta());
    so::RemoverAmbiente(var);

    EXPECT_FALSE(ArquivoExiste(pasta_));  // a folder is not a file
    EXPECT_TRUE(ArquivoExiste(Gravar("x.txt", "x")));
}

// The ini keeps the gateway key and tokens: whatever the file was, a write leaves it the
// owner's only, and no temporary file beside it.
TEST_F(IniTest, GravacaoDeixaOArquivoSoDoDono) {
    ASSERT_TRUE(zvt::AbrirATodos(pasta_));  // nothing to inherit from the folder
    for (const bool existia : {false, true}) {
        SCOPED_TRACE(existia ? "arquivo aberto a todos" : "arquivo novo");
        const std::string caminho = pasta_ + so::SeparadorPasta() + (existia ? "aberto.ini" : "novo.ini");
        if (existia) {
            Gravar("aberto.ini", "[Fila]\nUltimoId=1\n");
            ASSERT_TRUE(zvt::AbrirATodos(caminho));
        }
        {
            const zvt::SemMascara aberta;
            ArquivoIni ini(caminho);
            ini.EscreverTexto("Servidor", "Token", "segredo");
            ini.EscreverInteiro("Fila", "UltimoId", 42);
        }
        EXPECT_TRUE(zvt::SoDoDono(caminho));
        EXPECT_EQ(ArquivoIni(caminho).LerTexto("Servidor", "Token"), "segredo");
    }
    for (const auto& e : fs::directory_iterator(so::Caminho(pasta_)))
        EXPECT_EQ(so::TextoDoCaminho(e.path()).find(".tmp"), std::string::npos) << so::TextoDoCaminho(e.path());
}
