#include "shell/qt/frm_qr.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

#include "shell/qt/qr_terminal.h"
#include "whatsapp/evolution_regras.h"

namespace zv {

namespace {

TfrmQr* g_frmQr = nullptr;
const IRelogio* g_relogioNovo = nullptr;

template <class T>
T* Nomear(T* w, const char* nome) {
    w->setObjectName(QString::fromLatin1(nome));
    return w;
}

const QColor kVermelho(0xFF, 0x00, 0x00);
const QColor kVerde(0x00, 0x80, 0x00);

}  // namespace

TfrmQr::TfrmQr(Evolution evolution, const std::string& caArquivo, const IRelogio* relogio)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowStaysOnTopHint),
      FEvolution(std::move(evolution)),
      FRelogio(relogio) {
    setObjectName("frmQr");
    setWindowTitle("Zelvora - Conectar WhatsApp");
    setAutoFillBackground(true);
    QPalette branco = palette();
    branco.setColor(QPalette::Window, Qt::white);
    setPalette(branco);

    lblTitulo = Nomear(new QLabel(this), "lblTitulo");
    lblTitulo->setAlignment(Qt::AlignCenter);
    lblTitulo->setWordWrap(true);
    QFont grande = lblTitulo->font();
    grande.setBold(true);
    grande.setPointSizeF(grande.pointSizeF() * 1.35);
    lblTitulo->setFont(grande);

    lblInstrucao = Nomear(new QLabel(this), "lblInstrucao");
    lblInstrucao->setWordWrap(true);

    imgQr = Nomear(new QLabel(this), "imgQr");
    imgQr->setFixedSize(300, 300);
    imgQr->setAlignment(Qt::AlignCenter);

    lblSituacao = Nomear(new QLabel(this), "lblSituacao");
    lblSituacao->setAlignment(Qt::AlignCenter);
    lblSituacao->setWordWrap(true);
    QFont negrito = lblSituacao->font();
    negrito.setBold(true);
    lblSituacao->setFont(negrito);
    lblSituacao->setMinimumHeight(3 * QFontMetrics(negrito).lineSpacing());
    FCorSituacao = lblSituacao->palette().color(QPalette::WindowText);

    btnFechar = Nomear(new QPushButton("Fechar", this), "btnFechar");
    tmrQr = Nomear(new QTimer(this), "tmrQr");
    tmrQr->setInterval(3000);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(lblTitulo);
    layout->addWidget(lblInstrucao);
    layout->addWidget(imgQr, 0, Qt::AlignHCenter);
    layout->addWidget(lblSituacao);
    layout->addStretch();
    layout->addWidget(btnFechar, 0, Qt::AlignHCenter);
    setFixedSize(420, 520);
    if (QScreen* tela = QGuiApplication::primaryScreen())
        move(tela->availableGeometry().center() - rect().center());

    connect(btnFechar, &QPushButton::clicked, this, &TfrmQr::btnFecharClick);
    connect(tmrQr, &QTimer::timeout, this, &TfrmQr::tmrQrTimer);

    // FormCreate
    FHttp = std::make_unique<ClienteHttp>(OpcoesHttpJanelaQr(caArquivo));
}

TfrmQr::~TfrmQr() {
    if (g_frmQr == this) g_frmQr = nullptr;
}

TfrmQr* TfrmQr::Abrir(const Evolution& evolution, const std::string& caArquivo, const std::string& instancia,
                      std::function<void()> aoConectar, bool desconectouSozinho) {
    if (!g_frmQr) g_frmQr = new TfrmQr(evolution, caArquivo, g_relogioNovo);
    g_frmQr->FEvolution = evolution;
    g_frmQr->AbrirCom(instancia, std::move(aoConectar), desconectouSozinho);
    return g_frmQr;
}

TfrmQr* TfrmQr::Atual() { return g_frmQr; }

void TfrmQr::Destruir() {
    delete g_frmQr;
    g_frmQr = nullptr;
}

void TfrmQr::UsarRelogio(const IRelogio* relogio) { g_relogioNovo = relogio; }

TDateTime TfrmQr::Agora() const { return FRelogio ? FRelogio->Agora() : AgoraSistema(); }

void TfrmQr::AbrirCom(const std::string& instancia, std::function<void()> aoConectar, bool desconectouSozinho) {
    if (desconectouSozinho) {
        lblTitulo->setText("O Zelvora desconectou o WhatsApp");
        lblInstrucao->setText(
            "Você precisa conectar novamente: no celular da loja, abra o WhatsApp > Aparelhos conectados > "
            "Conectar um aparelho e aponte a câmera para o QR Code abaixo.");
    } else {
        lblTitulo->setText("O WhatsApp da loja desconectou");
        lblInstrucao->setText(
            "No celular da loja: WhatsApp > Configurações > Aparelhos conectados > Conectar um aparelho. "
            "Depois aponte a câmera para o QR Code abaixo.");
    }
    FInstancia = instancia;
    FOnConectou = std::move(aoConectar);
    FConectado = false;
    FUltimoQr = 0;
    imgQr->show();
    Situacao("Carregando o QR Code...", palette().color(QPalette::WindowText));
    showNormal();
    raise();
    activateWindow();
    lblSituacao->repaint();  // seen while the first request blocks the window
    tmrQr->start();
    tmrQrTimer();
}

void TfrmQr::Situacao(const QString& texto, const QColor& cor) {
    FCorSituacao = cor;
    QPalette p = lblSituacao->palette();
    p.setColor(QPalette::WindowText, cor);
    lblSituacao->setPalette(p);
    Situacao(texto);
}

void TfrmQr::Situacao(const QString& texto) { lblSituacao->setText(texto); }

void TfrmQr::tmrQrTimer() {
    if (FConectado) {
        if (Agora() >= FFechaEm) close();
        return;
    }
    tmrQr->stop();
    try {
        if (LerEstado() == "open") {
            FConectado = true;
            FFechaEm = SomarSegundos(Agora(), 3);
            imgQr->hide();
            // The heading tells the window's own state: no longer "desconectou".
            lblTitulo->setText("WhatsApp da loja conectado");
            lblInstrucao->setText("O robô volta a atender as mensagens. Esta janela fecha sozinha.");
            Situacao("WhatsApp conectado!", kVerde);
            if (FOnConectou) FOnConectou();
        } else if (FUltimoQr == 0 || SegundosEntre(FUltimoQr, Agora()) >= 20) {
            BuscarQr();
        }
    } catch (...) {
        // shown on the next tick's line; the timer goes on below
    }
    if (isVisible()) tmrQr->start();
}

RespostaHttp TfrmQr::ChamarEvolution(const std::string& metodo, const std::string& caminho) {
    if (metodo == "POST")
        return zv::ChamarEvolution(*FHttp, FEvolution, "POST", caminho, CorpoCriarInstancia(FInstancia));
    return zv::ChamarEvolution(*FHttp, FEvolution, "GET", caminho);
}

std::string TfrmQr::LerEstado() {
    RespostaHttp r = ChamarEvolution("GET", CaminhoEstadoConexao(FInstancia));
    return r.status == 200 ? EstadoDaResposta(r.corpo) : std::string();
}

void TfrmQr::BuscarQr() {
    RespostaHttp r = ChamarEvolution("GET", CaminhoConectar(FInstancia));
    if (r.status == 404) {
        ChamarEvolution("POST", CaminhoCriarInstancia());
        Situacao("Preparando a conexão...");
        return;
    }
    if (r.status != 200) {
        Situacao("Não consegui falar com o servidor do WhatsApp. Tentando de novo...", kVermelho);
        return;
    }
    const std::string base64 = QrDaResposta(r.corpo);
    if (base64.empty()) {
        Situacao("Aguardando o QR Code do WhatsApp...", palette().color(QPalette::WindowText));
        return;
    }
    try {
        DesenharQr(base64);
        FUltimoQr = Agora();
        Situacao("Aguardando a leitura do QR Code... (ele se renova sozinho)", palette().color(QPalette::WindowText));
    } catch (const std::exception&) {
        Situacao("Não consegui desenhar o QR Code. Tentando de novo...");
    }
}

void TfrmQr::DesenharQr(const std::string& texto) {
    const QImage img = ImagemQrBase64(texto);
    // Scaled keeping proportions, without smoothing: a QR code's modules must stay sharp.
    imgQr->setPixmap(QPixmap::fromImage(img).scaled(imgQr->size(), Qt::KeepAspectRatio, Qt::FastTransformation));
}

void TfrmQr::btnFecharClick() { close(); }

void TfrmQr::closeEvent(QCloseEvent* e) {
    // FormClose: no more requests; the window is kept for the next Abrir.
    tmrQr->stop();
    hide();
    e->accept();
}

}  // namespace zv
