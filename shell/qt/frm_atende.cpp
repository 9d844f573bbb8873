#include "shell/qt/frm_atende.h"

#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "common/http.h"
#include "common/ini.h"
#include "common/texto.h"
#include "shell/inicio.h"
#include "shell/qt/despachante_qt.h"
#include "shell/qt/frm_qr.h"
#include "shell/textos.h"
#include "whatsapp/evolution_regras.h"
#include "whatsapp/gateway.h"

namespace zv {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

template <class T>
T* Nomear(T* w, const char* nome) {
    w->setObjectName(QString::fromLatin1(nome));
    return w;
}

const QColor kLima(0x00, 0xFF, 0x00);
const QColor kAmarelo(0xFF, 0xFF, 0x00);
const QColor kVermelho(0xFF, 0x00, 0x00);

const char* kAindaIniciando = "O robô ainda está iniciando. Tente de novo em alguns segundos.";

// The first n characters (not bytes) of a UTF-8 text.
QString Primeiros(const QString& s, int n) {
    int fim = 0;
    for (int c = 0; fim < s.size() && c < n; ++c) fim += s.at(fim).isHighSurrogate() && fim + 1 < s.size() ? 2 : 1;
    return s.left(fim);
}

}  // namespace

QIcon IconeZelvora(CorBandeja cor) {
    // A speech bubble in the status colour: drawn here so the program needs no image files.
    struct Tinta {
        QColor fundo, borda;
    };
    const Tinta tinta = cor == CorBandeja::Verde      ? Tinta{QColor(0x25, 0xa2, 0x4f), QColor(0x12, 0x5c, 0x2b)}
                        : cor == CorBandeja::Amarelo  ? Tinta{QColor(0xf2, 0xc0, 0x1a), QColor(0x8a, 0x6a, 0x00)}
                        : cor == CorBandeja::Vermelho ? Tinta{QColor(0xd9, 0x2b, 0x2b), QColor(0x7a, 0x10, 0x10)}
                                                      : Tinta{QColor(0x8c, 0x8c, 0x8c), QColor(0x4a, 0x4a, 0x4a)};
    QPixmap px(64, 64);
    px.fill(Qt::transparent);
    QPainter p(&px);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(tinta.fundo);
    p.setPen(QPen(tinta.borda, 3));
    p.drawEllipse(QRectF(5, 5, 54, 46));
    QPolygonF cauda;
    cauda << QPointF(14, 40) << QPointF(8, 60) << QPointF(28, 48);
    p.setPen(Qt::NoPen);
    p.drawPolygon(cauda);
    p.setBrush(Qt::white);
    if (cor == CorBandeja::Pausado) {
        // Paused: the pause sign instead of the three dots of someone typing.
        p.drawRoundedRect(QRectF(22, 16, 7, 24), 2, 2);
        p.drawRoundedRect(QRectF(35, 16, 7, 24), 2, 2);
    } else {
        for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(20 + i * 12, 28), 4.5, 4.5);
    }
    p.end();
    return QIcon(px);
}

std::string TextoUltimaMensagem(TDateTime ultima, TDateTime agora) {
    const std::string prefixo = "Última mensagem recebida: ";
    if (ultima == 0) return prefixo + "nenhuma desde que o robô abriu";
    const int64_t min = MinutosEntre(ultima, agora);
    if (min < 1) return prefixo + "agora há pouco";
    if (min < 60) return prefixo + "há " + std::to_string(min) + " min";
    return prefixo + FormatarDataHora("dd/mm hh:nn", ultima);
}

TCirculo::TCirculo(QWidget* pai) : QWidget(pai), cor_(kVermelho) { setFixedSize(26, 26); }

void TCirculo::DefinirCor(const QColor& c) {
    cor_ = c;
    update();
}

void TCirculo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(cor_);
    p.drawEllipse(QRectF(0.5, 0.5, width() - 1, height() - 1));
}

TfrmAtende::TfrmAtende(const std::string& pasta, ISistema& sistema, OpcoesFrmAtende opcoes)
    : FSistema(sistema), FPasta(pasta), FOpcoes(opcoes) {
    if (!FPasta.empty()) FPasta = ComSeparador(FPasta);
    setObjectName("frmAtende");
    setWindowTitle("Zelvora - Atendimento WhatsApp com IA");
    setWindowIcon(IconeZelvora());

    pnlTopo = Nomear(new QWidget(this), "pnlTopo");
    pnlTopo->setFixedHeight(84);
    shpStatus = new TCirculo(pnlTopo);
    shpStatus->setObjectName("shpStatus");
    lblStatus = Nomear(new QLabel("Iniciando...", pnlTopo), "lblStatus");
    QFont grande = lblStatus->font();
    grande.setBold(true);
    grande.setPointSizeF(grande.pointSizeF() * 1.3);
    lblStatus->setFont(grande);
    // A long status (an error naming files and folders) is cut at the window's edge instead of
    // widening the window past the screen; the label's tip has it whole.
    lblStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblDetalhe = Nomear(new QLabel(pnlTopo), "lblDetalhe");
    lblUltima = Nomear(new QLabel(pnlTopo), "lblUltima");
    QPalette cinza = lblUltima->palette();
    cinza.setColor(QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    lblUltima->setPalette(cinza);

    auto* topo = new QHBoxLayout(pnlTopo);
    topo->setContentsMargins(12, 6, 12, 6);
    topo->addWidget(shpStatus, 0, Qt::AlignVCenter);
    topo->addSpacing(8);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    textos->addWidget(lblStatus);
    textos->addWidget(lblDetalhe);
    textos->addWidget(lblUltima);
    topo->addLayout(textos, 1);

    lblPrimeiroUso = Nomear(new QLabel(this), "lblPrimeiroUso");
    lblPrimeiroUso->setWordWrap(true);
    lblPrimeiroUso->setTextInteractionFlags(Qt::TextSelectableByMouse);  // the folder can be copied
    lblPrimeiroUso->setMargin(10);
    lblPrimeiroUso->setAutoFillBackground(true);
    QPalette nota = lblPrimeiroUso->palette();
    nota.setColor(QPalette::Window, QColor(0xff, 0xf4, 0xc2));
    nota.setColor(QPalette::WindowText, Qt::black);
    lblPrimeiroUso->setPalette(nota);
    lblPrimeiroUso->hide();

    Memo1 = Nomear(new QPlainTextEdit(this), "Memo1");
    Memo1->setReadOnly(true);
    Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The document drops its first lines itself past 500, in the same edit that adds the new one.
    Memo1->setMaximumBlockCount(500);

    pnlBotoes = Nomear(new QWidget(this), "pnlBotoes");
    pnlBotoes->setFixedHeight(45);
    btnPausar = Nomear(new QPushButton("Pausar robô", pnlBotoes), "btnPausar");
    chkIniciarWindows = Nomear(new QCheckBox("Iniciar junto com o Windows", pnlBotoes), "chkIniciarWindows");
    btnQr = Nomear(new QPushButton("Conectar WhatsApp (QR Code)", pnlBotoes), "btnQr");
    btnOcultar = Nomear(new QPushButton("Ocultar", pnlBotoes), "btnOcultar");
    auto* botoes = new QHBoxLayout(pnlBotoes);
    botoes->setContentsMargins(10, 6, 10, 6);
    botoes->addWidget(btnPausar);
    botoes->addSpacing(10);
    botoes->addWidget(chkIniciarWindows);
    botoes->addStretch();
    botoes->addWidget(btnQr);
    botoes->addWidget(btnOcultar);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlTopo);
    layout->addWidget(lblPrimeiroUso);
    layout->addWidget(Memo1, 1);
    layout->addWidget(pnlBotoes);
    resize(760, 460);
    if (QScreen* tela = QGuiApplication::primaryScreen())
        move(tela->availableGeometry().center() - rect().center());

    PopupMenu1 = Nomear(new QMenu(this), "PopupMenu1");
    mnAbrir = Nomear(PopupMenu1->addAction("Abrir"), "mnAbrir");
    PopupMenu1->setDefaultAction(mnAbrir);
    mnPausar = Nomear(PopupMenu1->addAction("Pausar robô"), "mnPausar");
    mnConectar = Nomear(PopupMenu1->addAction("Conectar WhatsApp (QR Code)"), "mnConectar");
    mnDesconectar = Nomear(PopupMenu1->addAction("Desconectar WhatsApp"), "mnDesconectar");
    N1 = Nomear(PopupMenu1->addSeparator(), "N1");
    mnSair = Nomear(PopupMenu1->addAction("Sair"), "mnSair");
    TrayIcon1 = Nomear(new QSystemTrayIcon(this), "TrayIcon1");
    TrayIcon1->setContextMenu(PopupMenu1);

    tmrUltima = Nomear(new QTimer(this), "tmrUltima");
    tmrUltima->setInterval(5000);

    connect(btnPausar, &QPushButton::clicked, this, &TfrmAtende::btnPausarClick);
    connect(mnPausar, &QAction::triggered, this, &TfrmAtende::btnPausarClick);
    connect(btnOcultar, &QPushButton::clicked, this, &TfrmAtende::btnOcultarClick);
    connect(chkIniciarWindows, &QCheckBox::clicked, this, &TfrmAtende::chkIniciarWindowsClick);
    connect(btnQr, &QPushButton::clicked, this, &TfrmAtende::btnQrClick);
    connect(mnConectar, &QAction::triggered, this, &TfrmAtende::btnQrClick);
    connect(mnAbrir, &QAction::triggered, this, &TfrmAtende::mnAbrirClick);
    connect(mnDesconectar, &QAction::triggered, this, &TfrmAtende::mnDesconectarClick);
    connect(mnSair, &QAction::triggered, this, &TfrmAtende::mnSairClick);
    connect(tmrUltima, &QTimer::timeout, this, &TfrmAtende::tmrUltimaTimer);
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick) MostrarJanela();  // TrayIcon1DblClick
    });

    FConfirmar = [this](const QString& pergunta) {
        return QMessageBox::question(this, "Confirmação", pergunta, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    FInformar = [this](const QString& texto) { QMessageBox::information(this, "Zelvora", texto); };
    FAvisar = [this](const QString& texto) { QMessageBox::warning(this, "Zelvora", texto); };
    FBalao = [this](const QString& titulo, const QString& texto, QSystemTrayIcon::MessageIcon icone) {
        TrayIcon1->showMessage(titulo, texto, icone);
    };

    // FormCreate
    TrayIcon1->setIcon(IconeZelvora(FCorBandeja));
    TrayIcon1->setToolTip("Zelvora - Atendimento WhatsApp");
    if (FOpcoes.comBandeja) TrayIcon1->show();

    FAutoInicio = FSistema.AutoInicio("Zelvora");
    chkIniciarWindows->setText(Q(FAutoInicio->Rotulo()));
    {
        const QSignalBlocker calado(chkIniciarWindows);
        chkIniciarWindows->setChecked(FAutoInicio->Ligado());
    }

    MostrarStatus("Iniciando...", false);

    FDespachante = std::make_unique<DespachanteQt>();
    // A first start: the engine waits for the store's files, which the window asks for.
    FPrimeiroUso = FaltaBancoIni();
    CriarMotor();
    if (FPrimeiroUso) {
        MostrarStatus(kStatusFaltaBancoIni, false);
        lblDetalhe->setText("O robô começa a atender quando o Banco.ini estiver na pasta indicada abaixo.");
    }

    FEventoReinicio = FSistema.Sinal(NomeSinalReinicioZelvora());
    std::string erro;
    if (FEventoReinicio->Criar(erro)) {
        tmrReinicio = Nomear(new QTimer(this), "tmrReinicio");
        tmrReinicio->setInterval(500);
        connect(tmrReinicio, &QTimer::timeout, this, &TfrmAtende::VerificarReinicio);
        tmrReinicio->start();
    } else {
        FEventoReinicio.reset();  // a later "reiniciar" start is told to close this one by hand
    }

    AtualizarBotaoPausa();
    tmrUltimaTimer();
    tmrUltima->start();
}

void TfrmAtende::CriarMotor() {
    FMarcaMotor = MarcaArquivos();
    FMotor = std::make_unique<TAtendeMotor>(FPasta, *FDespachante, FOpcoes.relogio);
    FMotor->OnLog = [this](const std::string& s) { AdicionarLog(s); };
    FMotor->OnStatus = [this](const std::string& t, bool ok) { MostrarStatus(t, ok); };
    FMotor->OnAviso = [this](const std::string& t, const std::string& x) { MostrarAviso(t, x); };
    FMotor->OnWhats = [this](const std::string& e) { MudouWhats(e); };
    FMotor->OnPrecisaQr = [this] { PedirQr(); };
    if (FOpcoes.iniciarMotor && !FaltaBancoIni()) {
        FMotor->Start();
        FMotorParou = false;
    }
}

bool TfrmAtende::FaltaBancoIni() const { return !ArquivoExiste(FPasta + "Banco.ini"); }

std::string TfrmAtende::MarcaArquivos() const {
    // What the engine reads of Zelvora.ini only when it is made (not [Fila], which it writes).
    const ArquivoIni ini(FPasta + "Zelvora.ini");
    std::string marca = FaltaBancoIni() ? "-" : "B";
    const std::pair<const char*, const char*> chaves[] = {{"Evolution", "URL"}, {"Evolution", "ApiKey"},
                                                          {"TLS", "CaArquivo"},  {"Teste", "NaoEnviar"},
                                                          {"Teste", "Simulador"}, {"Atendimento", "Simultaneos"}};
    for (const auto& [secao, chave] : chaves) marca += "\n" + ini.LerTexto(secao, chave);
    return marca;
}

void TfrmAtende::AtualizarPrimeiroUso() {
    const bool falta = FaltaBancoIni();
    if (falta) lblPrimeiroUso->setText(Q(TextoPrimeiroUso(FPasta)));
    lblPrimeiroUso->setVisible(falta);
    // The engine reads Zelvora.ini (the gateway, the test switches) only when it is made: a
    // session that began without the store's files makes and starts it once Banco.ini is
    // there, and again when those settings change meanwhile, so nobody has to restart.
    if (!FPrimeiroUso || falta || MarcaArquivos() == FMarcaMotor) return;
    LogDaJanela("Configuração encontrada em " + FPasta + ": iniciando o robô com ela");
    const bool pausado = FMotor->Pausado();
    FMotor->Terminate();
    if (!FMotorParou && !FMotor->WaitFor(5000)) FMotor.release();  // as at the end: left running
    else FMotor.reset();
    FMotorParou = true;
    FEstadoWhats.clear();
    CriarMotor();
    FMotor->SetPausado(pausado);
}

TfrmAtende::~TfrmAtende() {
    // FormDestroy
    if (FEventoReinicio) FEventoReinicio->Fechar();
    FMotor->Terminate();
    FMotorParou = FMotorParou || FMotor->WaitFor(5000);
    if (!FMotorParou) {
        // Still inside a request or statement: the process ends around it. Its closures keep
        // a dispatcher to post to, so neither is freed.
        FMotor.release();
        FDespachante.release();
        return;
    }
    FMotor.reset();
    FDespachante.reset();
}

TDateTime TfrmAtende::Agora() const { return FOpcoes.relogio ? FOpcoes.relogio->Agora() : AgoraSistema(); }

void TfrmAtende::closeEvent(QCloseEvent* e) {
    // FormCloseQuery
    if (FSair) {
        e->accept();
        emit Encerrada();
        return;
    }
    e->ignore();
    if (!FOpcoes.comBandeja) {
        showMinimized();  // without a notification area a hidden window could not come back
        return;
    }
    hide();
    if (!FAvisouBandeja) {
        FAvisouBandeja = true;
        FBalao("Zelvora continua atendendo",
               "O robô segue na bandeja. Para encerrar, clique com o botão direito no ícone e escolha Sair.",
               QSystemTrayIcon::Information);
    }
}

void TfrmAtende::VerificarReinicio() {
    if (!FEventoReinicio || !FEventoReinicio->Sinalizado()) return;
    tmrReinicio->stop();
    FSair = true;
    close();
}

void TfrmAtende::MostrarJanela() {
    showNormal();
    raise();
    activateWindow();
}

void TfrmAtende::mnAbrirClick() { MostrarJanela(); }

void TfrmAtende::btnOcultarClick() { close(); }

void TfrmAtende::mnSairClick() {
    if (!FConfirmar("Encerrar o Zelvora? Enquanto ele estiver fechado, as mensagens do WhatsApp não serão "
                    "respondidas pelo robô."))
        return;
    FSair = true;
    close();
}

void TfrmAtende::LogDaJanela(const std::string& texto) {
    AdicionarLog(FormatarDataHora("dd/mm hh:nn:ss", Agora()) + "  " + texto);
}

void TfrmAtende::btnPausarClick() {
    const bool estava = FMotor->Pausado();
    FMotor->SetPausado(!estava);
    LogDaJanela(estava ? "Robô retomado" : "Robô PAUSADO pelo usuário");
    AtualizarBotaoPausa();
    AtualizarBandeja();
}

void TfrmAtende::AtualizarBotaoPausa() {
    const QString t = FMotor->Pausado() ? "Retomar robô" : "Pausar robô";
    btnPausar->setText(t);
    mnPausar->setText(t);
}

void TfrmAtende::chkIniciarWindowsClick() {
    FAutoInicio->Definir(chkIniciarWindows->isChecked(), FSistema.ProgramaAtual());
}

void TfrmAtende::AtualizarBandeja() {
    const CorBandeja cor = FMotor && FMotor->Pausado() ? CorBandeja::Pausado
                           : FAtendendo                ? CorBandeja::Verde
                           : FEstadoWhats == "connecting" ? CorBandeja::Amarelo
                                                          : CorBandeja::Vermelho;
    if (cor == FCorBandeja && !TrayIcon1->icon().isNull()) return;
    FCorBandeja = cor;
    TrayIcon1->setIcon(IconeZelvora(cor));
}

void TfrmAtende::MostrarStatus(const std::string& texto, bool atendendo) {
    FAtendendo = atendendo;
    AtualizarBandeja();
    // One line: the panel above has room for one, and a text of several lines (the client
    // libraries tried, one per line) would push its beginning out of sight. The whole text is
    // in the log below and in the label's tip.
    QString linha = Q(texto);
    linha.replace("\r\n", "  ").replace('\n', "  ");
    lblStatus->setText(linha);
    lblStatus->setToolTip(linha == Q(texto) ? QString() : Q(texto));
    if (atendendo) {
        shpStatus->DefinirCor(kLima);
        lblDetalhe->setText("O robô está respondendo as mensagens do WhatsApp da loja.");
    } else {
        shpStatus->DefinirCor(FEstadoWhats == "connecting" ? kAmarelo : kVermelho);
        if (!FEstadoWhats.empty() && FEstadoWhats != "open")
            lblDetalhe->setText(
                "O WhatsApp da loja está desconectado. Clique em \"Conectar WhatsApp\" e leia o QR Code.");
        else
            lblDetalhe->setText("O robô NÃO está respondendo. Veja o motivo acima.");
    }
    const QString dica = Primeiros("Zelvora: " + Q(texto), 120);
    if (dica != TrayIcon1->toolTip()) {
        TrayIcon1->setToolTip(dica);
        ++FDicasTrocadas;
    }
}

void TfrmAtende::MudouWhats(const std::string& estado) {
    FEstadoWhats = estado;
    // The heading follows the session as the watchdog saw it, not the engine's last status
    // ("Atendendo" over a red circle). An "open" state waits for the engine's next status.
    if (estado == "connecting") MostrarStatus("WhatsApp conectando...", false);
    else if (estado != "open") MostrarStatus(kStatusWhatsDesconectado, false);
}

void TfrmAtende::AbrirQr(bool comMotivo) {
    FMotor->SetSemQrAuto(false);
    const Enderecos& e = FMotor->EnderecosJanela();
    TfrmQr::Abrir(EvolutionDe(e), e.caArquivo, FMotor->Instancia(),
                  [this] { WhatsConectou(); }, comMotivo);
}

void TfrmAtende::PedirQr() {
    const std::string motivo = FMotor->MotivoQr();
    FMotor->SetMotivoQr({});
    FBalao(Q(TituloPedidoQr(!motivo.empty())), Q(TextoPedidoQr(motivo)), QSystemTrayIcon::Warning);
    if (FMotor->Instancia().empty()) return;
    AbrirQr(!motivo.empty());
    if (!motivo.empty()) MostrarJanela();
}

void TfrmAtende::WhatsConectou() { FMotor->ForcarVerificacaoWhats(); }

void TfrmAtende::MostrarAviso(const std::string& titulo, const std::string& texto) {
    FBalao(Q(titulo), Q(texto), QSystemTrayIcon::Information);
    LogDaJanela("** " + titulo + ": " + texto);
}

void TfrmAtende::AdicionarLog(const std::string& linha) {
    Memo1->appendPlainText(Q(linha));
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void TfrmAtende::btnQrClick() {
    if (FMotor->Instancia().empty()) {
        FInformar(kAindaIniciando);
        return;
    }
    AbrirQr(false);
}

void TfrmAtende::mnDesconectarClick() {
    const std::string instancia = FMotor->Instancia();
    if (instancia.empty()) {
        FInformar(kAindaIniciando);
        return;
    }
    if (!FConfirmar("Desconectar o WhatsApp da loja? O robô deixa de receber e responder mensagens até você ler "
                    "o QR Code de novo."))
        return;
    const Enderecos& e = FMotor->EnderecosJanela();
    ClienteHttp http(OpcoesHttpLogoutBandeja(e.caArquivo));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const RespostaHttp r = ChamarEvolution(http, EvolutionDe(e), "DELETE", CaminhoDesconectar(instancia));
    QApplication::restoreOverrideCursor();
    const std::string trecho = QString::fromStdString(r.corpo).left(200).toStdString();
    if (r.status == 200 || r.status == 201) {
        FMotor->SetSemQrAuto(true);  // no automatic QR request while the user keeps it disconnected
        FMotor->ForcarVerificacaoWhats();
        LogDaJanela("WhatsApp DESCONECTADO pelo usuário");
        FInformar("WhatsApp desconectado. Para voltar a atender, use \"Conectar WhatsApp (QR Code)\".");
        return;
    }
    const std::string status = std::to_string(r.status);
    LogDaJanela("Falha ao desconectar o WhatsApp (" + status + "): " + trecho);
    FAvisar(Q("Não foi possível desconectar agora (" + status + "). Veja o log e tente de novo."));
}

void TfrmAtende::tmrUltimaTimer() {
    lblUltima->setText(Q(TextoUltimaMensagem(FMotor->UltimaMensagemEm(), Agora())));
    AtualizarPrimeiroUso();
}

}  // namespace zv
