// Cofrix.ini, the save button's checks, the log and its rotation, the command line.
#include <gtest/gtest.h>

#include <filesystem>

#include "backup/cofrix.h"
#include "common/ini.h"
#include "tests/backup/apoio_cofrix.h"
#include "tests/support/arquivos_teste.h"

namespace fs = std::filesystem;
using namespace zv;

namespace {

struct CasoIni {
    const char* nome;
    const char* texto;
    bool ativo;
    int intervalo;
    int dias;
    std::vector<std::string> copias;
};

TEST(CofrixIni, LeValoresPadroesELimites) {
    const std::vector<CasoIni> casos = {
        {"sem arquivo", nullptr, true, 120, 7, {}},
        {"limites", "[Backup]\nIntervaloMin=2\nManterDias=0\n", true, 5, 1, {}},
        {"negativos", "[Backup]\nIntervaloMin=-10\nManterDias=-3\n", true, 5, 1, {}},
        {"nao numeros", "[Backup]\nAtivo=sim\nIntervaloMin=abc\nManterDias=7x\n", true, 120, 7, {}},
        {"desligado", "[Backup]\nAtivo=0\nIntervaloMin=30\nManterDias=15\n", false, 30, 15, {}},
        {"outro numero liga", "[Backup]\nAtivo=2\n", true, 120, 7, {}},
        {"lacunas na lista", "[Copias]\nQtde=3\nLocal1=/mnt/pen\nLocal3=  /srv/rede  \n", true, 120, 7,
         {"/mnt/pen", "/srv/rede"}},
        {"Local vazio", "[Copias]\nQtde=2\nLocal1=\nLocal2=/b\n", true, 120, 7, {"/b"}},
        {"Qtde enorme", "[Copias]\nQtde=2000000000\nlocal2=/b\nLocal9=/c\n", true, 120, 7, {"/b", "/c"}},
        {"Qtde menor que a lista", "[Copias]\nQtde=1\nLocal1=/a\nLocal2=/b\n", true, 120, 7, {"/a"}},
        {"Copia antiga", "[Backup]\nCopia=   /media/pen drive   \n", true, 120, 7, {"/media/pen drive"}},
        {"Copia ignorada com lista", "[Backup]\nCopia=/velha\n[Copias]\nQtde=1\nLocal1=/nova\n", true, 120, 7,
         {"/nova"}},
        {"Copia lida com Qtde 0", "[Backup]\nCopia=/velha\n[Copias]\nQtde=0\nLocal1=/nova\n", true, 120, 7,
         {"/velha"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        cfxt::PastaPrograma pasta;
        if (c.texto) cfxt::CriarArquivo(pasta / "Cofrix.ini", c.texto);
        const ConfigCofrix cfg = LerConfigCofrix(pasta / "Cofrix.ini", pasta.Caminho());
        EXPECT_EQ(cfg.ativo, c.ativo);
        EXPECT_EQ(cfg.intervaloMin, c.intervalo);
        EXPECT_EQ(cfg.manterDias, c.dias);
        EXPECT_EQ(cfg.copias, c.copias);
        EXPECT_EQ(cfg.pasta, pasta / "Backup");
    }
}

TEST(CofrixIni, PrimeiroSalvarTransformaCopiaEmLista) {
    cfxt::PastaPrograma pasta;
    const std::string arquivo = pasta / "Cofrix.ini";
    cfxt::CriarArquivo(arquivo, "[Backup]\nPasta=/dados/bk\nCopia=  /media/pen  \n[Outra]\nX=1\n");
    ConfigCofrix c = LerConfigCofrix(arquivo, pasta.Caminho());
    ASSERT_EQ(c.copias, std::vector<std::string>{"/media/pen"});
    SalvarConfigCofrix(arquivo, c);

    ArquivoIni ini(arquivo);
    EXPECT_FALSE(ini.TemChave("Backup", "Copia"));
    EXPECT_EQ(ini.LerTexto("Copias", "Qtde"), "1");
    EXPECT_EQ(ini.LerTexto("Copias", "Local1"), "/media/pen");
    EXPECT_EQ(ini.LerTexto("Backup", "Ativo"), "1");
    EXPECT_EQ(ini.LerTexto("Backup", "Pasta"), "/dados/bk");
    EXPECT_EQ(ini.LerTexto("Outra", "X"), "1");  // other sections survive

    // A shorter list leaves no stale Local keys behind.
    c.copias = {"/a", "/b", "/c"};
    SalvarConfigCofrix(arquivo, c);
    c.copias = {"/z"};
    c.ativo = false;
    SalvarConfigCofrix(arquivo, c);
    ini.Recarregar();
    EXPECT_EQ(ini.Chaves("Copias"), (std::vector<std::string>{"Qtde", "Local1"}));
    EXPECT_EQ(ini.LerTexto("Backup", "Ativo"), "0");
    const ConfigCofrix lido = LerConfigCofrix(arquivo, pasta.Caminho());
    EXPECT_EQ(lido.copias, std::vector<std::string>{"/z"});
    EXPECT_FALSE(lido.ativo);
}

TEST(CofrixIni, SenhaPadraoDoBancoEhConfiguravel) {
    cfxt::PastaPrograma pasta;
    EXPECT_EQ(SenhaPadraoBanco(pasta / "Cofrix.ini"), "masterkey");
    cfxt::CriarArquivo(pasta / "Cofrix.ini", "[BD]\nSenhaPadrao=outra\n");
    EXPECT_EQ(SenhaPadraoBanco(pasta / "Cofrix.ini"), "outra");
}

TEST(CofrixTela, ValidacoesNaOrdem) {
    struct Caso {
        const char *intervalo, *dias, *pasta;
        ErroTela erro;
        const char* mensagem;
    } casos[] = {
        {"abc", "0", "", ErroTela::Intervalo, "Informe o intervalo em minutos (minimo 5)."},
        {"", "7", "/x", ErroTela::Intervalo, "Informe o intervalo em minutos (minimo 5)."},
        {"4", "7", "/x", ErroTela::Intervalo, "Informe o intervalo em minutos (minimo 5)."},
        {"99999999999", "7", "/x", ErroTela::Intervalo, "Informe o intervalo em minutos (minimo 5)."},
        {" 5 ", "0", "", ErroTela::Dias, "Informe por quantos dias manter os backups (minimo 1)."},
        {"5", "x", "/x", ErroTela::Dias, "Informe por quantos dias manter os backups (minimo 1)."},
        {"5", "1", "   ", ErroTela::Pasta, "Informe a pasta dos backups."},
        {"5", "1", "  /bk  ", ErroTela::Nenhum, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.intervalo) + "|" + c.dias + "|" + c.pasta);
        const EntradaTela e = ValidarTela(c.intervalo, c.dias, c.pasta);
        EXPECT_EQ(e.erro, c.erro);
        EXPECT_EQ(e.mensagem, c.mensagem);
    }
    const EntradaTela ok = ValidarTela("5", "1", "  /bk  ");
    EXPECT_EQ(ok.pasta, "/bk");
    EXPECT_EQ(ok.intervaloMin, 5);
    EXPECT_EQ(ok.manterDias, 1);
}

TEST(CofrixTela, SalvarRecusadoNaoMudaNada) {
    cfxt::PastaPrograma pasta;
    cfxt::RelogioTeste relogio;
    TCofrix c(pasta.Caminho(), std::make_shared<cfxt::ServicoFalso>(), &relogio);
    c.LerConfig();
    EXPECT_EQ(c.SalvarDaTela(false, {"/x"}, "3", "9", "/p").erro, ErroTela::Intervalo);
    EXPECT_FALSE(fs::exists(pasta / "Cofrix.ini"));
    EXPECT_TRUE(c.FAtivo);
    EXPECT_EQ(c.FIntervaloMin, 120);
    EXPECT_TRUE(c.FCopias.empty());

    std::vector<std::string> status;
    c.eventos.status = [&](const std::string& s) { status.push_back(s); };
    EXPECT_EQ(c.SalvarDaTela(false, {"/x", "/y"}, "30", "9", " /p ").erro, ErroTela::Nenhum);
    const ConfigCofrix lido = LerConfigCofrix(pasta / "Cofrix.ini", pasta.Caminho());
    EXPECT_FALSE(lido.ativo);
    EXPECT_EQ(lido.intervaloMin, 30);
    EXPECT_EQ(lido.manterDias, 9);
    EXPECT_EQ(lido.pasta, "/p");
    EXPECT_EQ(lido.copias, (std::vector<std::string>{"/x", "/y"}));
    EXPECT_EQ(cfxt::TextosLog(c.ArquivoLog()), std::vector<std::string>{"Configuracao salva."});
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0], "Backup automatico DESLIGADO.");
}

TEST(CofrixLog, LinhaComDataEHora) {
    cfxt::PastaPrograma pasta;
    cfxt::RelogioTeste relogio;
    relogio.agora = CodificarDataHora(2025, 3, 3, 9, 5, 7);
    TCofrix c(pasta.Caminho(), std::make_shared<cfxt::ServicoFalso>(), &relogio);
    std::vector<std::string> vistas;
    c.eventos.linhaLog = [&](const std::string& l) { vistas.push_back(l); };
    c.GravarLog("primeira");
    c.GravarLog("segunda");
    EXPECT_EQ(zvt::LerArquivo(c.ArquivoLog()), "03/03/2025 09:05:07  primeira\n03/03/2025 09:05:07  segunda\n");
    EXPECT_EQ(vistas, (std::vector<std::string>{"03/03/2025 09:05:07  primeira", "03/03/2025 09:05:07  segunda"}));
}

TEST(CofrixLog, RodaSoPassadoDeUmMebibyte) {
    cfxt::PastaPrograma pasta;
    const std::string log = pasta / "Cofrix.log";
    const std::string linha = "01/01/2025 00:00:00  x";

    cfxt::CriarArquivo(log, std::string(kLimiteLog, 'a'));
    AcrescentarLog(log, linha);
    EXPECT_FALSE(fs::exists(log + ".old"));
    EXPECT_EQ(fs::file_size(log), static_cast<uintmax_t>(kLimiteLog) + linha.size() + 1);

    // Now one byte more than the limit and more: moved aside, replacing an older .old.
    cfxt::CriarArquivo(log + ".old", "velho");
    cfxt::CriarArquivo(log, std::string(kLimiteLog + 1, 'b'));
    AcrescentarLog(log, linha);
    EXPECT_EQ(fs::file_size(log + ".old"), static_cast<uintmax_t>(kLimiteLog) + 1);
    EXPECT_EQ(zvt::LerArquivo(log), linha + "\n");
}

TEST(CofrixLog, ArquivoQueNaoPodeSerGravadoPerdeALinhaEmSilencio) {
    cfxt::PastaPrograma pasta;
    cfxt::RelogioTeste relogio;
    TCofrix c(pasta.Caminho(), std::make_shared<cfxt::ServicoFalso>(), &relogio);
    fs::create_directories(c.ArquivoLog());  // a folder where the file should be
    std::vector<std::string> vistas;
    c.eventos.linhaLog = [&](const std::string& l) { vistas.push_back(l); };
    EXPECT_NO_THROW(c.GravarLog("some"));
    EXPECT_EQ(vistas.size(), 1u);
    EXPECT_TRUE(fs::is_directory(c.ArquivoLog()));
}

TEST(CofrixLinhaComando, PalavraComHifenOuBarraEmQualquerCaixa) {
    EXPECT_TRUE(ChaveLinhaComando({"-janela"}, "janela"));
    EXPECT_TRUE(ChaveLinhaComando({"x", "/JANELA"}, "janela"));
    EXPECT_TRUE(ChaveLinhaComando({"-Agora"}, "agora"));
    EXPECT_FALSE(ChaveLinhaComando({"janela"}, "janela"));
    EXPECT_FALSE(ChaveLinhaComando({"--janela"}, "janela"));
    EXPECT_FALSE(ChaveLinhaComando({"-janelas"}, "janela"));
    EXPECT_FALSE(ChaveLinhaComando({}, "janela"));
}

}  // namespace
