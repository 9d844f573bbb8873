// The window and tray of Cofrix, driven as a user would, on a virtual display.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <thread>

#include "backup/instancia_unica.h"
#include "backup/qt/frm_cofrix.h"
#include "common/ini.h"
#include "tests/backup/apoio_cofrix.h"
#include "tests/backup/apoio_qt.h"
#include "tests/support/banco_teste.h"

namespace fs = std::filesystem;
using namespace zv;

namespace {

class CofrixJanela : public ::testing::Test {
protected:
    cfxt::PastaPrograma pasta;
    cfxt::RelogioTeste relogio;
    std::shared_ptr<cfxt::ServicoFalso> servico = std::make_shared<cfxt::ServicoFalso>();
    std::unique_ptr<TFrmCofrix> frm;
    std::vector<QString> avisos;
    std::vector<QString> abertos;

    void SetUp() override {
        cfxt::GarantirAppQt();
        relogio.agora = AgoraSistema();
    }
    void TearDown() override { frm.reset(); }

    void Abrir(std::shared_ptr<IServicoBackup> s = nullptr, const IRelogio* r = nullptr) {
        frm = std::make_unique<TFrmCofrix>(
            std::make_unique<TCofrix>(pasta.Caminho(), s ? s : servico, r ? r : &relogio), true);
        frm->FAvisar = [this](const QString& t) { avisos.push_back(t); };
        frm->FAbrirNoSistema = [this](const QString& c) { abertos.push_back(c); };
    }
    std::string Memo() const { return frm->Memo1->toPlainText().toStdString(); }
    void Mostrar() {
        frm->show();
        frm->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frm.get()));
    }
};

TEST_F(CofrixJanela, ControlesTextosEInicio) {
    Abrir();
    EXPECT_EQ(frm->windowTitle(), "Cofrix");
    EXPECT_EQ(frm->size(), QSize(580, 530));
    EXPECT_EQ(frm->Label1->text(), "Fazer backup a cada (min):");
    EXPECT_EQ(frm->Label2->text(), "Pasta dos backups:");
    EXPECT_EQ(frm->Label4->text(), "Manter os backups por (dias):");
    EXPECT_EQ(frm->Label3->text(), "Cópias extras (opcional): pen drive, outro HD, pasta de rede...");
    EXPECT_EQ(frm->BtnAddCopia->text(), "Adicionar local...");
    EXPECT_EQ(frm->BtnRemCopia->text(), "Remover selecionado");
    EXPECT_EQ(frm->ChkAtivo->text(), "Backup automático ligado");
    EXPECT_EQ(frm->BtnSalvar->text(), "Salvar");
    EXPECT_EQ(frm->BtnBackupAgora->text(), "Fazer backup agora");
    EXPECT_TRUE(frm->LblStatus->font().bold());
    EXPECT_TRUE(frm->Memo1->isReadOnly());

    // Top to bottom: status, interval, folder, days, copies, check box and buttons, log.
    frm->layout()->activate();
    const auto topo = [&](QWidget* w) { return w->mapTo(frm.get(), QPoint(0, 0)).y(); };
    QWidget* const ordem[] = {frm->LblStatus, frm->EdtIntervalo, frm->EdtPasta, frm->EdtDias,
                              frm->LstCopias, frm->ChkAtivo,     frm->Memo1};
    for (size_t i = 1; i < std::size(ordem); ++i)
        EXPECT_LT(topo(ordem[i - 1]), topo(ordem[i])) << i;
    EXPECT_LT(topo(frm->BtnAddCopia), topo(frm->BtnRemCopia));

    QStringList menu;
    for (QAction* a : frm->PopupMenu1->actions()) menu << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(menu, (QStringList{"Abrir janela", "Fazer backup agora", "Abrir pasta dos backups", "Ver log", "-",
                                 "Sair"}));
    EXPECT_EQ(frm->TrayIcon1->contextMenu(), frm->PopupMenu1);
    EXPECT_FALSE(frm->TrayIcon1->icon().isNull());

    // Settings from the defaults, the first run 20 s away, the start line logged.
    EXPECT_TRUE(frm->ChkAtivo->isChecked());
    EXPECT_EQ(frm->EdtIntervalo->text(), "120");
    EXPECT_EQ(frm->EdtDias->text(), "7");
    EXPECT_EQ(frm->EdtPasta->text().toStdString(), pasta / "Backup");
    EXPECT_EQ(frm->Timer1->interval(), 30000);
    EXPECT_TRUE(frm->Timer1->isActive());
    const std::string status = frm->LblStatus->text().toStdString();
    EXPECT_EQ(status, "Ultimo backup: nenhum   |   Proximo: " +
                          FormatarDataHora("dd/mm/yyyy hh:nn", SomarSegundos(relogio.agora, 20)));
    EXPECT_EQ(frm->TrayIcon1->toolTip().toStdString(), "Cofrix - " + status);
    EXPECT_NE(Memo().find("Cofrix iniciado. Intervalo: 120 min. Pasta: " + pasta / "Backup" + ". Manter: 7 dias."),
              std::string::npos);
    EXPECT_TRUE(frm->isHidden());
}

TEST_F(CofrixJanela, SalvarValidaNaOrdemEGrava) {
    cfxt::CriarArquivo(pasta / "Cofrix.ini", "[Backup]\nIntervaloMin=60\n[Copias]\nQtde=1\nLocal1=/media/pen\n");
    Abrir();
    Mostrar();
    EXPECT_EQ(frm->LstCopias->count(), 1);
    const std::string iniAntes = zvt::LerArquivo(pasta / "Cofrix.ini");

    struct Caso {
        QString intervalo, dias, pasta;
        QString mensagem;
        QLineEdit* foco;
    } casos[] = {
        {"abc", "0", "", "Informe o intervalo em minutos (minimo 5).", frm->EdtIntervalo},
        {"4", "7", "/x", "Informe o intervalo em minutos (minimo 5).", frm->EdtIntervalo},
        {"5", "0", "", "Informe por quantos dias manter os backups (minimo 1).", frm->EdtDias},
        {"5", "1", "   ", "Informe a pasta dos backups.", frm->EdtPasta},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.mensagem.toStdString());
        avisos.clear();
        frm->EdtIntervalo->setText(c.intervalo);
        frm->EdtDias->setText(c.dias);
        frm->EdtPasta->setText(c.pasta);
        frm->BtnBackupAgora->setFocus();
        QTest::mouseClick(frm->BtnSalvar, Qt::LeftButton);
        EXPECT_EQ(avisos, std::vector<QString>{c.mensagem});
        EXPECT_EQ(frm->focusWidget(), c.foco);
        EXPECT_EQ(zvt::LerArquivo(pasta / "Cofrix.ini"), iniAntes);
    }
    EXPECT_EQ(frm->Cofrix().FIntervaloMin, 60);

    // Edits take letters only as digits.
    frm->EdtIntervalo->clear();
    QTest::keyClicks(frm->EdtIntervalo, "4a5");
    EXPECT_EQ(frm->EdtIntervalo->text(), "45");

    avisos.clear();
    frm->EdtDias->setText("10");
    frm->EdtPasta->setText("  " + QString::fromStdString(pasta / "bk") + "  ");
    frm->LstCopias->addItem(QString::fromStdString(pasta / "rede"));
    QTest::mouseClick(frm->BtnSalvar, Qt::LeftButton);
    EXPECT_TRUE(avisos.empty());
    const ConfigCofrix lido = LerConfigCofrix(pasta / "Cofrix.ini", pasta.Caminho());
    EXPECT_EQ(lido.intervaloMin, 45);
    EXPECT_EQ(lido.manterDias, 10);
    EXPECT_EQ(lido.pasta, pasta / "bk");
    EXPECT_EQ(lido.copias, (std::vector<std::string>{"/media/pen", pasta / "rede"}));
    EXPECT_NE(Memo().find("  Configuracao salva."), std::string::npos);
    cfxt::Capturar(frm.get(), "cofrix_configuracao.png");

    frm->ChkAtivo->setChecked(false);
    QTest::mouseClick(frm->BtnSalvar, Qt::LeftButton);
    EXPECT_EQ(frm->LblStatus->text(), "Backup automatico DESLIGADO.");
    EXPECT_EQ(frm->TrayIcon1->toolTip(), "Cofrix - Backup automatico DESLIGADO.");
}

TEST_F(CofrixJanela, ListaDeCopias) {
    Abrir();
    std::vector<QString> escolhas = {"/mnt/Pen", "/MNT/pen", "", "/srv/rede"};
    size_t i = 0;
    frm->FEscolherPasta = [&] { return escolhas[i++]; };
    for (size_t n = 0; n < escolhas.size(); ++n) QTest::mouseClick(frm->BtnAddCopia, Qt::LeftButton);
    ASSERT_EQ(frm->LstCopias->count(), 2);
    EXPECT_EQ(frm->LstCopias->item(0)->text(), "/mnt/Pen");

    frm->LstCopias->clearSelection();
    frm->LstCopias->setCurrentRow(-1);
    QTest::mouseClick(frm->BtnRemCopia, Qt::LeftButton);
    EXPECT_EQ(frm->LstCopias->count(), 2);
    frm->LstCopias->setCurrentRow(0);
    QTest::mouseClick(frm->BtnRemCopia, Qt::LeftButton);
    ASSERT_EQ(frm->LstCopias->count(), 1);
    EXPECT_EQ(frm->LstCopias->item(0)->text(), "/srv/rede");
    // Nothing reaches the settings before "Salvar".
    EXPECT_TRUE(frm->Cofrix().FCopias.empty());
}

TEST_F(CofrixJanela, TimerFazOBackupQuandoDevidoEReligaDepois) {
    cfxt::CriarArquivo(pasta / "Banco.ini", "[BD]\nPath=/d/loja.fdb\n");
    Abrir();
    bool botaoDuranteRun = true, timerDuranteRun = true;
    servico->durante = [&] {
        botaoDuranteRun = frm->BtnBackupAgora->isEnabled();
        timerDuranteRun = frm->Timer1->isActive();
    };

    frm->Timer1Timer();  // 0 s: due at 20 s
    EXPECT_TRUE(servico->pedidos.empty());
    relogio.agora = SomarSegundos(relogio.agora, 30);
    frm->Timer1Timer();
    EXPECT_EQ(servico->pedidos.size(), 1u);
    EXPECT_FALSE(botaoDuranteRun);
    EXPECT_FALSE(timerDuranteRun);
    EXPECT_TRUE(frm->BtnBackupAgora->isEnabled());
    EXPECT_TRUE(frm->Timer1->isActive());
    EXPECT_EQ(MinutosEntre(relogio.agora, frm->Cofrix().Proximo()), 120);
    // Progress lines reach the view without a time; the file has only log lines.
    EXPECT_NE(Memo().find("\ngbak:readied database\n"), std::string::npos);
    EXPECT_EQ(zvt::LerArquivo(pasta / "Cofrix.log").find("gbak:"), std::string::npos);

    // Off: the timer never runs it, the button still does.
    frm->Cofrix().FAtivo = false;
    relogio.agora = SomarDias(relogio.agora, 1);
    frm->Timer1Timer();
    EXPECT_EQ(servico->pedidos.size(), 1u);
    relogio.agora = SomarMinutos(relogio.agora, 1);  // another minute, another file
    QTest::mouseClick(frm->BtnBackupAgora, Qt::LeftButton);
    EXPECT_EQ(servico->pedidos.size(), 2u);
    frm->MnBackupAgora->trigger();
    EXPECT_EQ(servico->pedidos.size(), 3u);
}

TEST_F(CofrixJanela, FecharEscondeESairEncerra) {
    Abrir();
    Mostrar();
    QSignalSpy encerrada(frm.get(), &TFrmCofrix::Encerrada);
    frm->close();
    EXPECT_TRUE(frm->isHidden());
    EXPECT_EQ(encerrada.count(), 0);
    EXPECT_TRUE(frm->Timer1->isActive());

    frm->MnAbrirJanela->trigger();
    EXPECT_TRUE(frm->isVisible());

    frm->MnSair->trigger();
    EXPECT_TRUE(frm->FSair);
    EXPECT_EQ(encerrada.count(), 1);
    EXPECT_FALSE(frm->TrayIcon1->isVisible());
    EXPECT_FALSE(frm->Timer1->isActive());
}

TEST_F(CofrixJanela, AbrirPastaEVerLog) {
    Abrir();
    frm->Cofrix().FPasta = pasta / "nova/bk";
    frm->MnAbrirPasta->trigger();
    EXPECT_TRUE(fs::is_directory(pasta / "nova/bk"));
    ASSERT_EQ(abertos.size(), 1u);
    EXPECT_EQ(abertos[0].toStdString(), pasta / "nova/bk");

    fs::remove(pasta / "Cofrix.log");
    frm->MnVerLog->trigger();
    EXPECT_EQ(abertos.size(), 1u);
    frm->Cofrix().GravarLog("x");
    frm->MnVerLog->trigger();
    ASSERT_EQ(abertos.size(), 2u);
    EXPECT_EQ(abertos[1].toStdString(), pasta / "Cofrix.log");
}

TEST_F(CofrixJanela, RunDeVerdadeNoLogDaJanela) {
    if (!zvt::ServidorDisponivel()) GTEST_SKIP() << "Firebird server not listening on 127.0.0.1";
    zvt::BancoTeste banco(false, false, zvt::BancoTeste::Modo::Servidor);
    banco.Con().Executar("CREATE TABLE CLIENTE_TESTE (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(60))");
    cfxt::CriarArquivo(pasta / "Banco.ini", banco.TextoBancoIni());
    cfxt::CriarArquivo(pasta / "Cofrix.ini", "[Copias]\nQtde=1\nLocal1=" + pasta / "pen" + "\n");
    RelogioSistema sistema;
    Abrir(CriarServicoBackupFirebird(), &sistema);
    Mostrar();
    QTest::mouseClick(frm->BtnBackupAgora, Qt::LeftButton);
    const std::string memo = Memo();
    EXPECT_NE(memo.find("  Backup concluido: "), std::string::npos) << memo;
    EXPECT_NE(memo.find("\nRecebendo o backup do servidor...\nBackup recebido: "), std::string::npos) << memo;
    EXPECT_NE(memo.find("  Copia gravada em " + pasta / "pen/DADOS_"), std::string::npos);
    EXPECT_NE(frm->LblStatus->text().toStdString().find("Ultimo backup: " +
                                                       FormatarDataHora("dd/mm/yyyy", AgoraSistema())),
              std::string::npos);
    cfxt::Capturar(frm.get(), "cofrix_log_backup.png");
}

// Two starts of the real program: the second ends at once and the first keeps running.
TEST(CofrixPrograma, SegundaInstanciaTerminaCalada) {
    // Another test's Cofrix window may hold the name for a while (one runs a backup first).
    bool livre = false;
    for (int i = 0; i < 120 && !livre; ++i) {
        livre = CriarTravaInstancia(kNomeTravaCofrix)->Adquirir();
        if (!livre) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (!livre) GTEST_SKIP() << "a Cofrix is already running on this computer";
    cfxt::PastaPrograma pasta;
    const std::string cofrix = std::string(ZV_BIN) + "/cofrix";
    const pid_t primeiro = ::fork();
    ASSERT_GE(primeiro, 0);
    if (primeiro == 0) {
        ::setenv("COFRIX_PASTA", pasta.Caminho().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execl(cofrix.c_str(), "cofrix", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Up once it has logged its start (the lock is taken before that).
    bool iniciado = false;
    for (int i = 0; i < 200 && !iniciado; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        iniciado = zvt::LerArquivo(pasta / "Cofrix.log").find("Cofrix iniciado.") != std::string::npos;
    }
    std::string saida;
    const int rc = iniciado ? cfxt::Rodar("COFRIX_PASTA='" + pasta.Caminho() + "' QT_QPA_PLATFORM=offscreen '" +
                                              cofrix + "' -janela 2>&1",
                                          &saida)
                            : -1;
    const bool vivo = ::waitpid(primeiro, nullptr, WNOHANG) == 0;
    ::kill(primeiro, SIGTERM);
    ::waitpid(primeiro, nullptr, 0);
    ASSERT_TRUE(iniciado);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(saida.empty()) << saida;
    EXPECT_TRUE(vivo);
    EXPECT_EQ(cfxt::TextosLog(pasta / "Cofrix.log").size(), 1u);  // only the first one's start line
}

// The command line of the real program: help and version on standard output without a window
// (no display here: a window would make it fail), any other word a usage error.
TEST(CofrixPrograma, AjudaVersaoEUso) {
    cfxt::PastaPrograma pasta;
    const std::string cofrix = std::string(ZV_BIN) + "/cofrix";
    struct Caso {
        std::string argumentos;
        int rc;
        std::string saida, erro;  // what each stream starts with ("" : empty)
    } casos[] = {
        {"--help", 0, "uso: cofrix [-janela | -agora | --help | --version]\n", ""},
        {"-h", 0, "uso: cofrix ", ""},
        {"--version", 0, "cofrix ", ""},
        {"-x", 2, "", "cofrix: opcao invalida: -x\n\nuso: cofrix "},
        {"agora", 2, "", "cofrix: opcao invalida: agora\n"},
        {"--janela", 2, "", "cofrix: opcao invalida: --janela\n"},
        {"-agora -janela", 2, "", "cofrix: opcao a mais: -janela (uma opcao por vez)\n"},
        {"-agora -x", 2, "", "cofrix: opcao invalida: -x\n"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.argumentos);
        std::string saida;
        const int rc = cfxt::Rodar("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb COFRIX_PASTA='" +
                                       pasta.Caminho() + "' '" + cofrix + "' " + caso.argumentos + " 2>'" +
                                       pasta / "erro" + "'",
                                   &saida);
        const std::string erro = zvt::LerArquivo(pasta / "erro");
        EXPECT_EQ(rc, caso.rc);
        EXPECT_EQ(saida.rfind(caso.saida, 0), 0u) << saida;
        EXPECT_EQ(saida.empty(), caso.saida.empty()) << saida;
        EXPECT_EQ(erro.rfind(caso.erro, 0), 0u) << erro;
        EXPECT_EQ(erro.empty(), caso.erro.empty()) << erro;
        if (caso.rc == 2) {
            EXPECT_NE(erro.find("\nuso: cofrix "), std::string::npos) << erro;
        }
    }
    EXPECT_FALSE(fs::exists(pasta / "Cofrix.log"));
    // A timer's job reads the exit code: the help lists them.
    std::string ajuda;
    cfxt::Rodar("'" + cofrix + "' --help", &ajuda);
    EXPECT_NE(ajuda.find("  3  backup feito, mas a copia para alguma pasta extra falhou\n"), std::string::npos) << ajuda;

    // A COFRIX_PASTA that is not there is named, and not made.
    std::string saida;
    const std::string faltando = pasta / "nao/existe";
    EXPECT_EQ(cfxt::Rodar("COFRIX_PASTA='" + faltando + "' '" + cofrix + "' -agora 2>&1", &saida), 1);
    EXPECT_EQ(saida, "cofrix: a pasta de COFRIX_PASTA nao existe: " + faltando + "\n");
    EXPECT_FALSE(fs::exists(pasta / "nao"));
}

}  // namespace
