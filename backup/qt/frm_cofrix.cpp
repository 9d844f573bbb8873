#include "backup/qt/frm_cofrix.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>

#include "backup/sinais.h"
#include "common/ini.h"

namespace zv {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

template <class T>
T* Nomear(T* w, const char* nome) {
    w->setObjectName(QString::fromLatin1(nome));
    return w;
}

}  // namespace

QIcon IconeCofrix() {
    // A safe door: drawn here so the program needs no image files beside it.
    QPixmap px(64, 64);
    px.fill(Qt::transparent);
    QPainter p(&px);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1f, 0x4e, 0x79));
    p.setPen(QPen(QColor(0x0d, 0x2a, 0x45), 3));
    p.drawRoundedRect(QRectF(4, 4, 56, 56), 8, 8);
    p.setBrush(QColor(0xe8, 0xb9, 0x3c));
    p.setPen(QPen(QColor(0x7a, 0x5a, 0x10), 2));
    p.drawEllipse(QPointF(32, 32), 14, 14);
    p.setPen(QPen(QColor(0x7a, 0x5a, 0x10), 4));
    p.drawLine(QPointF(32, 22), QPointF(32, 42));
    p.drawLine(QPointF(22, 32), QPointF(42, 32));
    p.end();
    return QIcon(px);
}

TFrmCofrix::TFrmCofrix(std::unique_ptr<TCofrix> cofrix, bool comBandeja)
    : FCofrix(std::move(cofrix)), FComBandeja(comBandeja) {
    setObjectName("FrmCofrix");
    setWindowTitle("Cofrix");
    setWindowIcon(IconeCofrix());

    auto* digitos = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);

    LblStatus = Nomear(new QLabel(this), "LblStatus");
    QFont negrito = LblStatus->font();
    negrito.setBold(true);
    LblStatus->setFont(negrito);

    Label1 = Nomear(new QLabel("Fazer backup a cada (min):", this), "Label1");
    EdtIntervalo = Nomear(new QLineEdit("120", this), "EdtIntervalo");
    EdtIntervalo->setValidator(digitos);
    Label2 = Nomear(new QLabel("Pasta dos backups:", this), "Label2");
    EdtPasta = Nomear(new QLineEdit(this), "EdtPasta");
    Label4 = Nomear(new QLabel("Manter os backups por (dias):", this), "Label4");
    EdtDias = Nomear(new QLineEdit("7", this), "EdtDias");
    EdtDias->setValidator(digitos);
    Label3 = Nomear(new QLabel("Cópias extras (opcional): pen drive, outro HD, pasta de rede...", this), "Label3");
    LstCopias = Nomear(new QListWidget(this), "LstCopias");
    BtnAddCopia = Nomear(new QPushButton("Adicionar local...", this), "BtnAddCopia");
    BtnRemCopia = Nomear(new QPushButton("Remover selecionado", this), "BtnRemCopia");
    ChkAtivo = Nomear(new QCheckBox("Backup automático ligado", this), "ChkAtivo");
    ChkAtivo->setChecked(true);
    BtnSalvar = Nomear(new QPushButton("Salvar", this), "BtnSalvar");
    BtnBackupAgora = Nomear(new QPushButton("Fazer backup agora", this), "BtnBackupAgora");
    Memo1 = Nomear(new QPlainTextEdit(this), "Memo1");
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LblStatus);
    auto* linhaIntervalo = new QHBoxLayout;
    linhaIntervalo->addWidget(Label1);
    linhaIntervalo->addWidget(EdtIntervalo);
    linhaIntervalo->addStretch();
    EdtIntervalo->setMaximumWidth(70);
    layout->addLayout(linhaIntervalo);
    layout->addWidget(Label2);
    layout->addWidget(EdtPasta);
    auto* linhaDias = new QHBoxLayout;
    linhaDias->addWidget(Label4);
    linhaDias->addWidget(EdtDias);
    linhaDias->addStretch();
    EdtDias->setMaximumWidth(70);
    layout->addLayout(linhaDias);
    layout->addWidget(Label3);
    auto* linhaCopias = new QHBoxLayout;
    linhaCopias->addWidget(LstCopias, 1);
    auto* botoesCopias = new QVBoxLayout;
    botoesCopias->addWidget(BtnAddCopia);
    botoesCopias->addWidget(BtnRemCopia);
    botoesCopias->addStretch();
    linhaCopias->addLayout(botoesCopias);
    LstCopias->setMaximumHeight(90);
    layout->addLayout(linhaCopias);
    auto* linhaBotoes = new QHBoxLayout;
    linhaBotoes->addWidget(ChkAtivo);
    linhaBotoes->addStretch();
    linhaBotoes->addWidget(BtnSalvar);
    linhaBotoes->addWidget(BtnBackupAgora);
    layout->addLayout(linhaBotoes);
    layout->addWidget(Memo1, 1);

    resize(580, 530);
    if (QScreen* tela = QGuiApplication::primaryScreen())
        move(tela->availableGeometry().center() - rect().center());

    PopupMenu1 = Nomear(new QMenu(this), "PopupMenu1");
    MnAbrirJanela = Nomear(PopupMenu1->addAction("Abrir janela"), "MnAbrirJanela");
    MnBackupAgora = Nomear(PopupMenu1->addAction("Fazer backup agora"), "MnBackupAgora");
    MnAbrirPasta = Nomear(PopupMenu1->addAction("Abrir pasta dos backups"), "MnAbrirPasta");
    MnVerLog = Nomear(PopupMenu1->addAction("Ver log"), "MnVerLog");
    MnSep = Nomear(PopupMenu1->addSeparator(), "MnSep");
    MnSair = Nomear(PopupMenu1->addAction("Sair"), "MnSair");

    TrayIcon1 = Nomear(new QSystemTrayIcon(this), "TrayIcon1");
    TrayIcon1->setContextMenu(PopupMenu1);

    Timer1 = Nomear(new QTimer(this), "Timer1");
    Timer1->setInterval(30000);

    connect(BtnSalvar, &QPushButton::clicked, this, &TFrmCofrix::BtnSalvarClick);
    connect(BtnBackupAgora, &QPushButton::clicked, this, &TFrmCofrix::MnBackupAgoraClick);
    connect(BtnAddCopia, &QPushButton::clicked, this, &TFrmCofrix::BtnAddCopiaClick);
    connect(BtnRemCopia, &QPushButton::clicked, this, &TFrmCofrix::BtnRemCopiaClick);
    connect(MnAbrirJanela, &QAction::triggered, this, &TFrmCofrix::MnAbrirJanelaClick);
    connect(MnBackupAgora, &QAction::triggered, this, &TFrmCofrix::MnBackupAgoraClick);
    connect(MnAbrirPasta, &QAction::triggered, this, &TFrmCofrix::MnAbrirPastaClick);
    connect(MnVerLog, &QAction::triggered, this, &TFrmCofrix::MnVerLogClick);
    connect(MnSair, &QAction::triggered, this, &TFrmCofrix::MnSairClick);
    connect(Timer1, &QTimer::timeout, this, &TFrmCofrix::Timer1Timer);
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick) MnAbrirJanelaClick();  // TrayIcon1DblClick
    });

    FAvisar = [this](const QString& texto) { QMessageBox::warning(this, "Cofrix", texto); };
    FEscolherPasta = [this] { return QFileDialog::getExistingDirectory(this, "Escolha a pasta da cópia"); };
    FAbrirNoSistema = [](const QString& caminho) { QDesktopServices::openUrl(QUrl::fromLocalFile(caminho)); };

    auto& ev = FCofrix->eventos;
    ev.linhaLog = [this](const std::string& linha) { Memo1->appendPlainText(Q(linha)); };
    ev.progresso = [this](const std::string& m) { IBBackupProgress(m); };
    ev.status = [this](const std::string& s) {
        LblStatus->setText(Q(s));
        TrayIcon1->setToolTip("Cofrix - " + Q(s));
    };
    ev.executando = [this](bool sim) {
        BtnBackupAgora->setEnabled(!sim);
        if (sim)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };

    // FormCreate
    FCofrix->LerConfig();
    ConfigParaTela();
    TrayIcon1->setIcon(IconeCofrix());
    if (FComBandeja) TrayIcon1->show();
    FCofrix->Iniciado();
    Timer1->start();
}

TFrmCofrix::~TFrmCofrix() {
    // The core outlives no widget: its events point into this window.
    FCofrix->eventos = {};
}

void TFrmCofrix::EncerrarAoSinal() {
    TomarSinaisEncerrar();
    // Polled: the request is a flag on every system (a pipe to watch exists only on Linux).
    auto* vigia = new QTimer(this);
    connect(vigia, &QTimer::timeout, this, [this, vigia] {
        if (!EncerrarPedido()) return;
        vigia->stop();
        SinalRecebido();
    });
    vigia->start(200);
}

void TFrmCofrix::SinalRecebido() {
    // A run holds the thread until it returns; the signal makes it return soon.
    if (FCofrix->Executando()) {
        QTimer::singleShot(100, this, &TFrmCofrix::SinalRecebido);
        return;
    }
    MnSairClick();
}

void TFrmCofrix::ConfigParaTela() {
    ChkAtivo->setChecked(FCofrix->FAtivo);
    EdtIntervalo->setText(QString::number(FCofrix->FIntervaloMin));
    EdtPasta->setText(Q(FCofrix->FPasta));
    EdtDias->setText(QString::number(FCofrix->FManterDias));
    LstCopias->clear();
    for (const auto& c : FCofrix->FCopias) LstCopias->addItem(Q(c));
}

void TFrmCofrix::IBBackupProgress(const std::string& mensagem) {
    Memo1->appendPlainText(Q(mensagem));
    // The run holds the window's thread: let the view repaint, but take no clicks meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TFrmCofrix::Timer1Timer() {
    if (!FCofrix->BackupDevido()) return;
    Timer1->stop();
    FCofrix->FazerBackup();
    Timer1->start();
}

void TFrmCofrix::MnAbrirJanelaClick() {
    showNormal();
    raise();
    activateWindow();
}

void TFrmCofrix::MnBackupAgoraClick() { FCofrix->FazerBackup(); }

void TFrmCofrix::MnAbrirPastaClick() {
    CriarPastas(FCofrix->FPasta);
    FAbrirNoSistema(Q(FCofrix->FPasta));
}

void TFrmCofrix::MnVerLogClick() {
    if (ArquivoExiste(FCofrix->ArquivoLog())) FAbrirNoSistema(Q(FCofrix->ArquivoLog()));
}

void TFrmCofrix::MnSairClick() {
    FSair = true;
    close();
}

void TFrmCofrix::BtnSalvarClick() {
    std::vector<std::string> copias;
    for (int i = 0; i < LstCopias->count(); ++i) copias.push_back(LstCopias->item(i)->text().toStdString());
    EntradaTela e;
    try {
        e = FCofrix->SalvarDaTela(ChkAtivo->isChecked(), copias, EdtIntervalo->text().toStdString(),
                                  EdtDias->text().toStdString(), EdtPasta->text().toStdString());
    } catch (const std::exception& ex) {
        FAvisar(Q(ex.what()));
        return;
    }
    QLineEdit* foco = e.erro == ErroTela::Intervalo ? EdtIntervalo
                      : e.erro == ErroTela::Dias    ? EdtDias
                      : e.erro == ErroTela::Pasta   ? EdtPasta
                                                    : nullptr;
    if (!foco) return;
    FAvisar(Q(e.mensagem));
    foco->setFocus();
}

void TFrmCofrix::BtnAddCopiaClick() {
    const QString pasta = FEscolherPasta();
    if (pasta.isEmpty()) return;
    for (int i = 0; i < LstCopias->count(); ++i)
        if (LstCopias->item(i)->text().compare(pasta, Qt::CaseInsensitive) == 0) return;
    LstCopias->addItem(pasta);
}

void TFrmCofrix::BtnRemCopiaClick() {
    const int i = LstCopias->currentRow();
    if (i < 0 || !LstCopias->item(i)->isSelected()) return;
    delete LstCopias->takeItem(i);
}

void TFrmCofrix::closeEvent(QCloseEvent* e) {
    if (!FSair) {  // FormCloseQuery: closing only hides
        e->ignore();
        if (FComBandeja)
            hide();
        else
            showMinimized();
        return;
    }
    // FormClose
    Timer1->stop();
    TrayIcon1->hide();
    e->accept();
    emit Encerrada();
}

}  // namespace zv
