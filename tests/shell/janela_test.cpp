// Zelvora's tray window in this process, under a virtual X server with a tray host: its
// controls and texts, the status colours, the tray hint, the log view, the pause, closing and
// "Sair", the restart signal, the automatic start, the QR requests and the user's logout
// against the fake gateway over HTTP. The last test runs the real engine against the simulator.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <thread>

#include "common/ini.h"
#include "shell/inicio.h"
#include "shell/qt/despachante_qt.h"
#include "shell/qt/frm_atende.h"
#include "shell/qt/frm_qr.h"
#include "tests/shell/apoio_janela.h"
#include "tests/support/banco_teste.h"
#include "tests/support/contexto_teste.h"
#include "tests/support/fake_gateway.h"
#include "tests/support/simulador.h"

using namespace zv;
using namespace zv::teste;

namespace {

const std::string kInst = "ERP_34672189000180";
const QColor kLima(0, 0xFF, 0), kAmarelo(0xFF, 0xFF, 0), kVermelho(0xFF, 0, 0);
const QString kDetalheAtendendo = "O robô está respondendo as mensagens do WhatsApp da loja.";
const QString kDetalheParado = "O robô NÃO está respondendo. Veja o motivo acima.";
const QString kDetalheDesconectado =
    "O WhatsApp da loja está desconectado. Clique em \"Conectar WhatsApp\" e leia o QR Code.";

struct Balao {
    QString titulo, texto;
    QSystemTrayIcon::MessageIcon icone;
};

class JanelaAtende : public ::testing::Test {
protected:
    void SetUp() override {
        zvt::GarantirAppQt();
        pasta = zvt::PastaTemporaria("janela_zelvora") + "/";
        ::setenv("ZELVORA_TRAVA", ("janela_" + std::to_string(::getpid())).c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (pasta + "config").c_str(), 1);
        gw.Montar(srv, "/");
        gw.AdicionarInstancia(kInst, "open");
        zvt::EscreverArquivo(pasta + "Zelvora.ini",
                             "[Evolution]\r\nURL=" + gw.Url() + "\r\nApiKey=" + gw.ApiKey() + "\r\n");
        zvt::EscreverArquivo(pasta + "Banco.ini", "[BD]\r\n");  // not a first start
        TfrmQr::UsarRelogio(&relogio);
    }
    void TearDown() override {
        TfrmQr::Destruir();
        TfrmQr::UsarRelogio(nullptr);
        frm.reset();
        zvt::ApagarPasta(pasta);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    TfrmAtende& Criar(bool iniciarMotor = false) {
        OpcoesFrmAtende o;
        o.comBandeja = zvt::BandejaDisponivel();
        o.iniciarMotor = iniciarMotor;
        o.relogio = iniciarMotor ? nullptr : &relogio;
        frm = std::make_unique<TfrmAtende>(pasta, SistemaAtual(), o);
        frm->FBalao = [this](const QString& t, const QString& x, QSystemTrayIcon::MessageIcon i) {
            baloes.push_back({t, x, i});
        };
        frm->FConfirmar = [this](const QString& p) {
            perguntas.push_back(p);
            return resposta;
        };
        frm->FInformar = [this](const QString& t) { informacoes.push_back(t); };
        frm->FAvisar = [this](const QString& t) { avisos.push_back(t); };
        return *frm;
    }
    QString UltimaLinha() const { return frm->Memo1->document()->lastBlock().text(); }
    QString Hora() const { return QString::fromStdString(FormatarDataHora("dd/mm hh:nn:ss", relogio.agora)); }

    std::string pasta;
    GatewayFake gw;
    ServidorFake srv;
    zvt::RelogioTeste relogio;
    std::unique_ptr<TfrmAtende> frm;
    std::vector<Balao> baloes;
    std::vector<QString> perguntas, informacoes, avisos;
    bool resposta = true;
};

}  // namespace

TEST_F(JanelaAtende, ControlesETextosAoCriar) {
    TfrmAtende& f = Criar();
    EXPECT_EQ(f.windowTitle(), "Zelvora - Atendimento WhatsApp com IA");
    EXPECT_EQ(f.size(), QSize(760, 460));
    EXPECT_EQ(f.pnlTopo->height(), 84);
    EXPECT_EQ(f.pnlBotoes->height(), 45);
    EXPECT_EQ(f.shpStatus->size(), QSize(26, 26));
    EXPECT_EQ(f.shpStatus->Cor(), kVermelho);
    EXPECT_EQ(f.lblStatus->text(), "Iniciando...");
    EXPECT_TRUE(f.lblStatus->font().bold());
    EXPECT_EQ(f.lblDetalhe->text(), kDetalheParado);
    EXPECT_EQ(f.lblUltima->text(), "Última mensagem recebida: nenhuma desde que o robô abriu");
    EXPECT_TRUE(f.Memo1->isReadOnly());
    EXPECT_EQ(f.Memo1->maximumBlockCount(), 500);
    EXPECT_EQ(f.btnPausar->text(), "Pausar robô");
    EXPECT_EQ(f.chkIniciarWindows->text(), "Iniciar junto com o sistema");
    EXPECT_FALSE(f.chkIniciarWindows->isChecked());
    EXPECT_EQ(f.btnQr->text(), "Conectar WhatsApp (QR Code)");
    EXPECT_EQ(f.btnOcultar->text(), "Ocultar");
    QStringList menu;
    for (QAction* a : f.PopupMenu1->actions()) menu << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(menu.join("|"), "Abrir|Pausar robô|Conectar WhatsApp (QR Code)|Desconectar WhatsApp|-|Sair");
    EXPECT_EQ(f.PopupMenu1->defaultAction(), f.mnAbrir);
    EXPECT_EQ(f.TrayIcon1->toolTip(), "Zelvora: Iniciando...");
    if (zvt::BandejaDisponivel()) {
        EXPECT_TRUE(f.TrayIcon1->isVisible());
    }
    EXPECT_TRUE(f.tmrUltima->isActive());
    EXPECT_EQ(f.tmrUltima->interval(), 5000);
    ASSERT_NE(f.tmrReinicio, nullptr);
    EXPECT_TRUE(f.tmrReinicio->isActive());
    EXPECT_EQ(f.tmrReinicio->interval(), 500);
    EXPECT_FALSE(f.isVisible());  // the program shows it only for "mostrar"
}

TEST_F(JanelaAtende, CoresETextosDoStatus) {
    TfrmAtende& f = Criar();
    struct Caso {
        std::string estado;
        bool atendendo;
        QColor cor;
        QString detalhe;
    };
    const Caso casos[] = {
        {"", true, kLima, kDetalheAtendendo},
        {"", false, kVermelho, kDetalheParado},
        {"open", true, kLima, kDetalheAtendendo},
        {"open", false, kVermelho, kDetalheParado},
        {"connecting", false, kAmarelo, kDetalheDesconectado},
        {"connecting", true, kLima, kDetalheAtendendo},
        {"close", false, kVermelho, kDetalheDesconectado},
        {"refused", false, kVermelho, kDetalheDesconectado},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.estado + (c.atendendo ? " atendendo" : " parado"));
        f.FEstadoWhats = c.estado;
        f.MostrarStatus("Situação " + c.estado, c.atendendo);
        EXPECT_EQ(f.lblStatus->text(), QString::fromStdString("Situação " + c.estado));
        EXPECT_EQ(f.shpStatus->Cor(), c.cor);
        EXPECT_EQ(f.lblDetalhe->text(), c.detalhe);
    }

    // A new WhatsApp state other than "open" changes circle and detail at once, text kept.
    f.FEstadoWhats = "";
    f.MostrarStatus("Atendendo - 10:00:00", true);
    // The heading follows the session too: never "Atendendo" over a red or yellow circle.
    f.MudouWhats("connecting");
    EXPECT_EQ(f.lblStatus->text(), "WhatsApp conectando...");
    EXPECT_EQ(f.shpStatus->Cor(), kAmarelo);
    EXPECT_EQ(f.lblDetalhe->text(), kDetalheDesconectado);
    f.MudouWhats("open");  // waits for the engine's next status
    EXPECT_EQ(f.FEstadoWhats, "open");
    EXPECT_EQ(f.shpStatus->Cor(), kAmarelo);
    f.MostrarStatus("Atendendo - 10:00:02", true);
    f.MudouWhats("close");
    EXPECT_EQ(f.lblStatus->text(), "WhatsApp desconectado - leia o QR Code (botão \"Conectar WhatsApp\")");
    EXPECT_EQ(f.shpStatus->Cor(), kVermelho);
    EXPECT_EQ(f.lblDetalhe->text(), kDetalheDesconectado);

    // The tray hint holds the first 120 characters; the window the whole text.
    const std::string longo = "Erro: " + std::string(60, 'x') + " conexão recusada pelo servidor ção ção ção " +
                              std::string(40, 'y');
    f.MostrarStatus(longo, false);
    const QString todo = QString::fromStdString(longo);
    EXPECT_EQ(f.lblStatus->text(), todo);
    EXPECT_GT(todo.size() + 9, 120);
    EXPECT_EQ(f.TrayIcon1->toolTip(), ("Zelvora: " + todo).left(120));
    const int trocas = f.FDicasTrocadas;
    f.MostrarStatus(longo, false);
    EXPECT_EQ(f.FDicasTrocadas, trocas);  // the same status leaves the hint alone
    f.MostrarStatus("Outro", false);
    EXPECT_EQ(f.FDicasTrocadas, trocas + 1);
    EXPECT_EQ(f.TrayIcon1->toolTip(), "Zelvora: Outro");

    // A status of several lines (the client libraries tried) shows as one line in the panel,
    // its beginning in sight; the label's tip has it whole.
    const std::string linhas = "Erro: sem biblioteca.\r\nfbclient.dll: não encontrada\nfbclient25.dll: não encontrada";
    f.MostrarStatus(linhas, false);
    EXPECT_EQ(f.lblStatus->text(), "Erro: sem biblioteca.  fbclient.dll: não encontrada  fbclient25.dll: não encontrada");
    EXPECT_EQ(f.lblStatus->toolTip(), QString::fromStdString(linhas));
    // However long, the status does not widen the window.
    f.MostrarStatus("Erro: " + std::string(400, 'x'), false);
    EXPECT_LT(f.minimumSizeHint().width(), 800);
    f.MostrarStatus("Outro", false);
    EXPECT_TRUE(f.lblStatus->toolTip().isEmpty());
}

// The tray icon takes the status colour, and the paused one while the robot is paused,
// whatever the engine reports meanwhile. Saves the four states side by side for the docs.
TEST_F(JanelaAtende, IconeDaBandejaNaCorDoStatusEPausado) {
    TfrmAtende& f = Criar();
    f.show();
    zvt::Processar(100);
    EXPECT_EQ(f.FCorBandeja, CorBandeja::Vermelho);  // "Iniciando..."
    struct Caso {
        std::string estado;
        bool atendendo, pausado;
        std::string status;
        CorBandeja cor;
    };
    const Caso casos[] = {
        {"open", true, false, "Atendendo - 10:00:00", CorBandeja::Verde},
        {"connecting", false, false, "", CorBandeja::Amarelo},
        {"close", false, false, "", CorBandeja::Vermelho},
        {"open", false, false, "Sem resposta do servidor da Drav (0)", CorBandeja::Vermelho},
        {"open", false, true, "Robô pausado (as mensagens não estão sendo respondidas)", CorBandeja::Pausado},
        {"open", true, true, "Atendendo - 10:00:05", CorBandeja::Pausado},
    };
    auto pixel = [](CorBandeja c) { return IconeZelvora(c).pixmap(64, 64).toImage().pixelColor(32, 12); };
    QImage quadro(64 + 760, 4 * 84, QImage::Format_RGB32);
    quadro.fill(Qt::white);
    QPainter pintor(&quadro);
    int linha = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.estado + " " + c.status);
        if (f.Motor().Pausado() != c.pausado) f.btnPausarClick();
        if (c.status.empty()) {
            f.MostrarStatus("Atendendo - 10:00:00", true);
            f.MudouWhats(c.estado);
        } else {
            f.FEstadoWhats = c.estado;
            f.MostrarStatus(c.status, c.atendendo);
        }
        EXPECT_EQ(f.FCorBandeja, c.cor);
        EXPECT_EQ(f.TrayIcon1->icon().pixmap(64, 64).toImage().pixelColor(32, 12), pixel(c.cor));
        if (linha < 4 && (c.status.empty() || c.atendendo || c.pausado)) {
            zvt::Processar(50);
            pintor.drawPixmap(8, linha * 84 + 18, f.TrayIcon1->icon().pixmap(48, 48));
            pintor.drawPixmap(64, linha * 84, f.pnlTopo->grab());
            ++linha;
        }
    }
    pintor.end();
    const std::filesystem::path capturas = ZELVORA_CAPTURAS;
    std::filesystem::create_directories(capturas);
    quadro.save(QString::fromStdString((capturas / "zelvora_bandeja_estados.png").string()));
    // Four colours one can tell apart.
    const QColor cores[] = {pixel(CorBandeja::Verde), pixel(CorBandeja::Amarelo), pixel(CorBandeja::Vermelho),
                            pixel(CorBandeja::Pausado)};
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) EXPECT_NE(cores[i], cores[j]) << i << " " << j;
    // Resumed: the colour of the engine's last status at once.
    f.btnPausarClick();
    EXPECT_EQ(f.FCorBandeja, CorBandeja::Verde);
}

// A first start without Banco.ini: the window says where it goes and what it holds, and lets
// go of that once the file is there.
TEST_F(JanelaAtende, PrimeiroUsoSemBancoIniDizOndeEOQue) {
    std::filesystem::remove(pasta + "Banco.ini");
    TfrmAtende& f = Criar(true);
    f.show();
    EXPECT_TRUE(f.FaltaBancoIni());
    EXPECT_TRUE(f.lblPrimeiroUso->isVisible());
    const QString texto = f.lblPrimeiroUso->text();
    EXPECT_TRUE(texto.contains(QString::fromStdString(pasta))) << texto.toStdString();
    for (const char* chave : {"Banco.ini", "[BD]", "IP=", "Port=", "Path=", "User=", "Password=", "Zelvora.ini"})
        EXPECT_TRUE(texto.contains(chave)) << chave;
    EXPECT_EQ(f.lblStatus->text(), "Falta o Banco.ini: veja abaixo onde colocá-lo");
    EXPECT_EQ(f.shpStatus->Cor(), kVermelho);
    EXPECT_EQ(f.lblDetalhe->text(), "O robô começa a atender quando o Banco.ini estiver na pasta indicada abaixo.");
    zvt::Processar(300);
    EXPECT_FALSE(f.Memo1->toPlainText().contains("Motor iniciado"));  // waits for the files
    zvt::Capturar(&f, "zelvora_primeiro_uso.png");
    // A server where nothing listens: refused at once. (A bare path would open the embedded
    // engine, whose attempt can outlast the window's stop wait and then hold the process's exit.)
    zvt::EscreverArquivo(pasta + "Banco.ini", "[BD]\r\nIP=127.0.0.1\r\nPort=9\r\nPath=/nao/existe.fdb\r\n");
    f.tmrUltimaTimer();
    EXPECT_FALSE(f.FaltaBancoIni());
    EXPECT_FALSE(f.lblPrimeiroUso->isVisible());
    // A new engine, made with the folder's files: Zelvora.ini is read only when one is made.
    EXPECT_TRUE(UltimaLinha().endsWith("Configuração encontrada em " + QString::fromStdString(pasta) +
                                       ": iniciando o robô com ela"))
        << UltimaLinha().toStdString();
    for (int n = 0; n < 200 && !f.Memo1->toPlainText().contains("Motor iniciado"); ++n) zvt::Processar(50);
    EXPECT_TRUE(f.Memo1->toPlainText().contains("Motor iniciado"));
    // The engine writes Zelvora.ini as it runs ([Fila]): that is no reason for a new one.
    ArquivoIni(pasta + "Zelvora.ini").EscreverTexto("Fila", "UltimoId", "42");
    f.tmrUltimaTimer();
    zvt::Processar(300);
    EXPECT_EQ(f.Memo1->toPlainText().count("Motor iniciado"), 1);
    // A new gateway address is.
    ArquivoIni(pasta + "Zelvora.ini").EscreverTexto("Evolution", "URL", "http://127.0.0.1:9/");
    f.tmrUltimaTimer();
    for (int n = 0; n < 200 && f.Memo1->toPlainText().count("Motor iniciado") < 2; ++n) zvt::Processar(50);
    EXPECT_EQ(f.Memo1->toPlainText().count("Configuração encontrada"), 2);
    EXPECT_EQ(f.Memo1->toPlainText().count("Motor iniciado"), 2);
}

TEST_F(JanelaAtende, LogDe500LinhasEUltimaMensagem) {
    TfrmAtende& f = Criar();
    for (int i = 1; i <= 501; ++i) f.AdicionarLog("16/12 10:00:00  linha " + std::to_string(i));
    EXPECT_EQ(f.Memo1->document()->blockCount(), 500);
    EXPECT_EQ(f.Memo1->document()->firstBlock().text(), "16/12 10:00:00  linha 2");
    EXPECT_EQ(UltimaLinha(), "16/12 10:00:00  linha 501");
    EXPECT_EQ(f.Memo1->verticalScrollBar()->value(), f.Memo1->verticalScrollBar()->maximum());

    const TDateTime agora = CodificarDataHora(2026, 12, 16, 10, 0, 0);
    struct Caso {
        TDateTime ultima;
        std::string texto;
    };
    const Caso casos[] = {
        {0, "nenhuma desde que o robô abriu"},
        {SomarSegundos(agora, -30), "agora há pouco"},
        {SomarSegundos(agora, -59), "agora há pouco"},
        {SomarSegundos(agora, -60), "há 1 min"},
        {SomarSegundos(agora, -119), "há 1 min"},
        {SomarMinutos(agora, -59), "há 59 min"},
        {SomarMinutos(agora, -60), "16/12 09:00"},
        {SomarMinutos(agora, -75), "16/12 08:45"},
        {SomarDias(agora, -1), "15/12 10:00"},
    };
    for (const Caso& c : casos) EXPECT_EQ(TextoUltimaMensagem(c.ultima, agora), "Última mensagem recebida: " + c.texto);

    f.Motor().Contexto().DefinirUltimaMsgEm(SomarSegundos(relogio.agora, -30));
    f.tmrUltimaTimer();
    EXPECT_EQ(f.lblUltima->text(), "Última mensagem recebida: agora há pouco");
    f.Motor().Contexto().DefinirUltimaMsgEm(SomarMinutos(relogio.agora, -75));
    f.tmrUltimaTimer();
    EXPECT_EQ(f.lblUltima->text(), "Última mensagem recebida: 16/12 08:45");
}

TEST_F(JanelaAtende, PausaFecharOcultaESairComConfirmacao) {
    TfrmAtende& f = Criar();
    QSignalSpy encerrada(&f, &TfrmAtende::Encerrada);
    f.btnPausar->click();
    EXPECT_TRUE(f.Motor().Pausado());
    EXPECT_EQ(f.btnPausar->text(), "Retomar robô");
    EXPECT_EQ(f.mnPausar->text(), "Retomar robô");
    EXPECT_EQ(UltimaLinha(), Hora() + "  Robô PAUSADO pelo usuário");
    f.mnPausar->trigger();
    EXPECT_FALSE(f.Motor().Pausado());
    EXPECT_EQ(f.btnPausar->text(), "Pausar robô");
    EXPECT_EQ(f.mnPausar->text(), "Pausar robô");
    EXPECT_EQ(UltimaLinha(), Hora() + "  Robô retomado");
    EXPECT_EQ(f.Memo1->document()->blockCount(), 2);
    // Only the view: nothing in the engine's log folder.
    EXPECT_FALSE(std::filesystem::exists(pasta + "Logs"));

    f.mnAbrir->trigger();
    EXPECT_TRUE(f.isVisible());
    f.close();
    EXPECT_FALSE(f.isVisible());
    if (zvt::BandejaDisponivel()) {
        ASSERT_EQ(baloes.size(), 1u);
        EXPECT_EQ(baloes[0].titulo, "Zelvora continua atendendo");
        EXPECT_EQ(baloes[0].texto,
                  "O robô segue na bandeja. Para encerrar, clique com o botão direito no ícone e escolha Sair.");
        f.MostrarJanela();
        f.btnOcultar->click();  // closes, which hides
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(baloes.size(), 1u);  // the balloon only the first time
    }
    EXPECT_EQ(encerrada.count(), 0);

    resposta = false;
    f.mnSair->trigger();
    ASSERT_EQ(perguntas.size(), 1u);
    EXPECT_EQ(perguntas[0],
              "Encerrar o Zelvora? Enquanto ele estiver fechado, as mensagens do WhatsApp não serão respondidas pelo "
              "robô.");
    EXPECT_FALSE(f.FSair);
    EXPECT_EQ(encerrada.count(), 0);
    resposta = true;
    f.mnSair->trigger();
    EXPECT_TRUE(f.FSair);
    EXPECT_EQ(encerrada.count(), 1);
}

TEST_F(JanelaAtende, SinalDeReinicioFechaParaValer) {
    TfrmAtende& f = Criar();
    QSignalSpy encerrada(&f, &TfrmAtende::Encerrada);
    f.VerificarReinicio();
    EXPECT_EQ(encerrada.count(), 0);
    std::string erro;
    ASSERT_EQ(SistemaAtual().Sinalizar(NomeSinalReinicioZelvora(), erro), ResultadoSinal::Enviado);
    f.VerificarReinicio();
    EXPECT_EQ(encerrada.count(), 1);
    EXPECT_TRUE(f.FSair);
    EXPECT_FALSE(f.tmrReinicio->isActive());
    EXPECT_TRUE(baloes.empty());
}

TEST_F(JanelaAtende, IniciarComOSistemaLeEGravaAEntradaXdg) {
    const std::string arquivo = pasta + "config/autostart/Zelvora.desktop";
    zvt::EscreverArquivo(arquivo, "[Desktop Entry]\nExec=\"/x\"\n");
    TfrmAtende& f = Criar();
    EXPECT_TRUE(f.chkIniciarWindows->isChecked());
    EXPECT_TRUE(std::filesystem::exists(arquivo));  // reading it writes nothing
    f.chkIniciarWindows->click();
    EXPECT_FALSE(std::filesystem::exists(arquivo));
    f.chkIniciarWindows->click();
    ASSERT_TRUE(std::filesystem::exists(arquivo));
    const std::string programa = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_NE(zvt::LerArquivo(arquivo).find("\nExec=\"" + programa + "\"\n"), std::string::npos);
}

TEST_F(JanelaAtende, CallbacksDoMotorChegamEmOrdemNaThreadDaJanela) {
    {
        DespachanteQt d;
        std::vector<int> vistos;
        std::atomic<bool> outraThread{true};
        const auto principal = std::this_thread::get_id();
        std::thread t([&] {
            for (int i = 0; i < 2000; ++i)
                d.Enfileirar([&, i] {
                    if (std::this_thread::get_id() != principal) outraThread = false;
                    vistos.push_back(i);
                });
        });
        t.join();
        EXPECT_TRUE(vistos.empty());  // queued, not run by the caller
        for (int n = 0; n < 200 && vistos.size() < 2000; ++n) zvt::Processar(10);
        ASSERT_EQ(vistos.size(), 2000u);
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(vistos[i], i);
        EXPECT_TRUE(outraThread);
    }

    // The engine's public channels reach the window's methods.
    TfrmAtende& f = Criar();
    std::thread([&] {
        f.Motor().Log("primeira");
        f.Motor().Aviso("Novo pedido pelo WhatsApp", "Pedido 12 - Ana");
        f.Motor().Status("Atendendo - 10:00:00", true);
    }).join();
    for (int n = 0; n < 100 && f.lblStatus->text() != "Atendendo - 10:00:00"; ++n) zvt::Processar(10);
    EXPECT_EQ(f.lblStatus->text(), "Atendendo - 10:00:00");
    EXPECT_EQ(f.shpStatus->Cor(), kLima);
    const QStringList linhas = f.Memo1->toPlainText().split('\n');
    ASSERT_GE(linhas.size(), 3);
    EXPECT_TRUE(linhas[0].endsWith("  primeira"));
    EXPECT_EQ(linhas[1], Hora() + "  ** Novo pedido pelo WhatsApp: Pedido 12 - Ana");
    EXPECT_TRUE(linhas[2].endsWith("  SITUAÇÃO: verde - atendendo")) << linhas[2].toStdString();
    ASSERT_EQ(baloes.size(), 1u);
    EXPECT_EQ(baloes[0].titulo, "Novo pedido pelo WhatsApp");
    EXPECT_EQ(baloes[0].texto, "Pedido 12 - Ana");
    EXPECT_EQ(baloes[0].icone, QSystemTrayIcon::Information);
}

TEST_F(JanelaAtende, PedidoDeQrComESemMotivoEBotaoQr) {
    TfrmAtende& f = Criar();
    // Before the configuration is loaded there is no instance.
    f.btnQr->click();
    ASSERT_EQ(informacoes.size(), 1u);
    EXPECT_EQ(informacoes[0], "O robô ainda está iniciando. Tente de novo em alguns segundos.");
    f.PedirQr();
    ASSERT_EQ(baloes.size(), 1u);
    EXPECT_EQ(baloes[0].titulo, "WhatsApp da loja desconectado");
    EXPECT_EQ(baloes[0].texto, "Leia o QR Code para o robô voltar a atender.");
    EXPECT_EQ(baloes[0].icone, QSystemTrayIcon::Warning);
    EXPECT_EQ(TfrmQr::Atual(), nullptr);

    // The engine logged a stuck session out itself.
    f.Motor().Contexto().DefinirInstancia(kInst);
    gw.DefinirEstado(kInst, "close");
    const std::string motivo =
        "O Zelvora desconectou o WhatsApp porque ele parou de receber mensagens. Você precisa conectar novamente: "
        "aponte a câmera do WhatsApp da loja para o QR Code.";
    f.Motor().SetMotivoQr(motivo);
    f.Motor().SetSemQrAuto(true);
    f.PedirQr();
    ASSERT_EQ(baloes.size(), 2u);
    EXPECT_EQ(baloes[1].titulo, "Zelvora desconectou o WhatsApp");
    EXPECT_EQ(baloes[1].texto, QString::fromStdString(motivo));
    EXPECT_EQ(f.Motor().MotivoQr(), "");
    EXPECT_FALSE(f.Motor().SemQrAuto());
    ASSERT_NE(TfrmQr::Atual(), nullptr);
    TfrmQr* qr = TfrmQr::Atual();
    EXPECT_TRUE(qr->isVisible());
    EXPECT_EQ(qr->lblTitulo->text(), "O Zelvora desconectou o WhatsApp");
    EXPECT_EQ(qr->lblSituacao->text(), "Aguardando a leitura do QR Code... (ele se renova sozinho)");
    EXPECT_TRUE(f.isVisible());  // brought up with the reason

    // The phone reads it: the window tells the engine to look at the session at once.
    f.Motor().Contexto().FForcarWhats = false;
    gw.LerQr(kInst);
    relogio.Avancar(3);
    qr->tmrQrTimer();
    EXPECT_TRUE(qr->Conectado());
    EXPECT_TRUE(f.Motor().Contexto().FForcarWhats);

    // Without a reason: the other texts, and the main window stays as it is.
    f.hide();
    gw.DefinirEstado(kInst, "close");
    f.PedirQr();
    EXPECT_EQ(qr->lblTitulo->text(), "O WhatsApp da loja desconectou");
    EXPECT_FALSE(f.isVisible());
    qr->close();
    f.Motor().SetSemQrAuto(true);
    f.mnConectar->trigger();
    EXPECT_TRUE(qr->isVisible());
    EXPECT_EQ(qr->lblTitulo->text(), "O WhatsApp da loja desconectou");
    EXPECT_FALSE(f.Motor().SemQrAuto());
}

TEST_F(JanelaAtende, DesconectarPeloMenu200E404) {
    TfrmAtende& f = Criar();
    f.mnDesconectar->trigger();
    ASSERT_EQ(informacoes.size(), 1u);
    EXPECT_EQ(informacoes[0], "O robô ainda está iniciando. Tente de novo em alguns segundos.");
    EXPECT_TRUE(perguntas.empty());

    f.Motor().Contexto().DefinirInstancia(kInst);
    resposta = false;
    f.mnDesconectar->trigger();
    ASSERT_EQ(perguntas.size(), 1u);
    EXPECT_EQ(perguntas[0],
              "Desconectar o WhatsApp da loja? O robô deixa de receber e responder mensagens até você ler o QR Code "
              "de novo.");
    EXPECT_EQ(gw.Chamadas(RotaEvolution::Desconectar), 0);

    resposta = true;
    f.Motor().Contexto().FForcarWhats = false;
    f.mnDesconectar->trigger();
    EXPECT_EQ(gw.Chamadas(RotaEvolution::Desconectar), 1);
    EXPECT_EQ(gw.Estado(kInst), "close");
    EXPECT_TRUE(f.Motor().SemQrAuto());
    EXPECT_TRUE(f.Motor().Contexto().FForcarWhats);
    EXPECT_EQ(UltimaLinha(), Hora() + "  WhatsApp DESCONECTADO pelo usuário");
    ASSERT_EQ(informacoes.size(), 2u);
    EXPECT_EQ(informacoes[1], "WhatsApp desconectado. Para voltar a atender, use \"Conectar WhatsApp (QR Code)\".");

    // Refused: automatic QR requests stay as they were.
    f.Motor().SetSemQrAuto(false);
    gw.Falhar(RotaEvolution::Desconectar, 1, 404, R"({"status":404,"error":"Not Found"})");
    f.mnDesconectar->trigger();
    EXPECT_FALSE(f.Motor().SemQrAuto());
    EXPECT_EQ(UltimaLinha(), Hora() + "  Falha ao desconectar o WhatsApp (404): {\"status\":404,\"error\":\"Not Found\"}");
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_EQ(avisos[0], "Não foi possível desconectar agora (404). Veja o log e tente de novo.");

}

// The real engine against the simulated relay and gateway and a store database on the local
// server: the window turns green, shows the conversation, pauses, shows a lost session, and
// stops the engine when it is destroyed.
TEST_F(JanelaAtende, ComOMotorDeVerdade) {
    if (!zvt::ServidorDisponivel()) GTEST_SKIP() << "sem servidor Firebird local";
    zvt::BancoTeste db(true, true, zvt::BancoTeste::Modo::Servidor);
    Simulador sim;
    zvt::EscreverArquivo(pasta + "Banco.ini", db.TextoBancoIni());
    zvt::EscreverArquivo(pasta + "Zelvora.ini", sim.TextoIni());
    TfrmAtende& f = Criar(true);
    f.show();
    auto esperar = [&](const std::function<bool()>& cond, int segundos) {
        for (int n = 0; n < segundos * 20 && !cond(); ++n) zvt::Processar(50);
        return cond();
    };
    ASSERT_TRUE(esperar([&] { return f.shpStatus->Cor() == kLima; }, 60)) << f.Memo1->toPlainText().toStdString();
    EXPECT_TRUE(f.lblStatus->text().startsWith("Atendendo - "));
    EXPECT_EQ(f.lblDetalhe->text(), kDetalheAtendendo);
    EXPECT_TRUE(f.TrayIcon1->toolTip().startsWith("Zelvora: Atendendo - "));
    sim.ClienteEscreve("5519991110001", "Ana", "Olá! Vocês têm dipirona?");
    ASSERT_TRUE(esperar([&] { return f.Memo1->toPlainText().contains(">> "); }, 90))
        << f.Memo1->toPlainText().toStdString();
    esperar([&] { return false; }, 1);
    f.tmrUltimaTimer();
    EXPECT_EQ(f.lblUltima->text(), "Última mensagem recebida: agora há pouco");
    zvt::Capturar(&f, "zelvora_atendendo.png");

    f.btnPausar->click();
    esperar([&] { return false; }, 3);
    EXPECT_EQ(f.btnPausar->text(), "Retomar robô");
    zvt::Capturar(&f, "zelvora_pausado.png");
    f.btnPausar->click();

    // The session is lost: the engine sees it and the watchdog tells the window.
    f.Motor().Contexto().DefinirWhatsEstado("close");
    f.MudouWhats("close");
    ASSERT_TRUE(esperar([&] { return f.lblStatus->text().startsWith("WhatsApp desconectado"); }, 20));
    EXPECT_EQ(f.shpStatus->Cor(), kVermelho);
    EXPECT_EQ(f.lblDetalhe->text(), kDetalheDesconectado);
    zvt::Capturar(&f, "zelvora_desconectado.png");

    frm.reset();  // stops the engine
}
