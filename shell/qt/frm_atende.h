#pragma once
// Zelvora's main window and tray icon: creates and starts the engine, shows its callbacks
// (status circle and texts, the log view, balloon notices), pauses and resumes the robot,
// opens the QR window, logs the store's WhatsApp out, switches the automatic start, ends the
// program, and closes itself when a new start asks for the restart.
#include <QColor>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "common/datahora.h"
#include "engine/motor.h"
#include "plataforma/plataforma.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace zv {

class DespachanteQt;

// The tray icon's colours: the status circle's, and grey while the robot is paused.
enum class CorBandeja { Verde, Amarelo, Vermelho, Pausado };
QIcon IconeZelvora(CorBandeja cor = CorBandeja::Verde);

// "Última mensagem recebida: ..." for the time of the last message (0: none) at `agora`.
std::string TextoUltimaMensagem(TDateTime ultima, TDateTime agora);

// The status circle.
class TCirculo : public QWidget {
public:
    explicit TCirculo(QWidget* pai);
    void DefinirCor(const QColor& c);
    QColor Cor() const { return cor_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor cor_;
};

struct OpcoesFrmAtende {
    bool comBandeja = true;      // the desktop has a notification area; without one, closing minimizes
    bool iniciarMotor = true;    // tests may keep the engine made but not started
    const IRelogio* relogio = nullptr;  // tests: the engine's and the window's clock
};

class TfrmAtende : public QWidget {
    Q_OBJECT
public:
    TfrmAtende(const std::string& pasta, ISistema& sistema, OpcoesFrmAtende opcoes = {});
    ~TfrmAtende() override;

    TAtendeMotor& Motor() { return *FMotor; }

    // What the window asks of the desktop; tests replace them.
    // A question in a box titled "Confirmação" (Yes/No, No by default); true for Yes.
    std::function<bool(const QString& pergunta)> FConfirmar;
    // Boxes titled "Zelvora": information and warning.
    std::function<void(const QString& texto)> FInformar;
    std::function<void(const QString& texto)> FAvisar;
    // A tray balloon.
    std::function<void(const QString& titulo, const QString& texto, QSystemTrayIcon::MessageIcon icone)> FBalao;

    QWidget* pnlTopo;
    TCirculo* shpStatus;
    QLabel* lblStatus;
    QLabel* lblDetalhe;
    QLabel* lblUltima;
    QLabel* lblPrimeiroUso;  // shown while the folder has no Banco.ini: where it goes, what it holds
    QPlainTextEdit* Memo1;
    QWidget* pnlBotoes;
    QPushButton* btnPausar;
    QCheckBox* chkIniciarWindows;
    QPushButton* btnQr;
    QPushButton* btnOcultar;
    QSystemTrayIcon* TrayIcon1;
    QMenu* PopupMenu1;
    QAction* mnAbrir;
    QAction* mnPausar;
    QAction* mnConectar;
    QAction* mnDesconectar;
    QAction* N1;
    QAction* mnSair;
    QTimer* tmrUltima;
    QTimer* tmrReinicio = nullptr;  // only when the restart signal could be made

    bool FSair = false;
    bool FAvisouBandeja = false;
    std::string FEstadoWhats;
    CorBandeja FCorBandeja = CorBandeja::Vermelho;  // the tray icon's colour now
    int FDicasTrocadas = 0;  // how often the tray hint changed (tests)

    // Engine callbacks, on this thread.
    void AdicionarLog(const std::string& linha);
    void MostrarStatus(const std::string& texto, bool atendendo);
    void MostrarAviso(const std::string& titulo, const std::string& texto);
    void MudouWhats(const std::string& estado);
    void PedirQr();

    bool MotorParou() const { return FMotorParou; }
    // The program folder has no Banco.ini yet (a first start): the window says where it goes.
    bool FaltaBancoIni() const;

public slots:
    void btnPausarClick();
    void btnOcultarClick();
    void chkIniciarWindowsClick();
    void mnAbrirClick();
    void mnSairClick();
    void btnQrClick();
    void mnDesconectarClick();
    void tmrUltimaTimer();
    void VerificarReinicio();
    void MostrarJanela();

signals:
    // The window closed for good ("Sair" or the restart signal): the program ends.
    void Encerrada();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void AtualizarBotaoPausa();
    void AtualizarBandeja();
    void AtualizarPrimeiroUso();
    void CriarMotor();
    // Whether Banco.ini is there and when Zelvora.ini was written: what the engine was made with.
    std::string MarcaArquivos() const;
    void WhatsConectou();
    void AbrirQr(bool comMotivo);
    void LogDaJanela(const std::string& texto);  // the view only, not the engine's log file
    TDateTime Agora() const;

    ISistema& FSistema;
    std::string FPasta;
    bool FAtendendo = false;  // the engine's last status
    bool FPrimeiroUso = false;  // this session began without Banco.ini
    std::string FMarcaMotor;    // MarcaArquivos() when the engine was made
    OpcoesFrmAtende FOpcoes;
    std::unique_ptr<DespachanteQt> FDespachante;
    std::unique_ptr<TAtendeMotor> FMotor;
    std::unique_ptr<ISinalNomeado> FEventoReinicio;
    std::unique_ptr<IAutoInicio> FAutoInicio;
    bool FMotorParou = true;
};

}  // namespace zv
