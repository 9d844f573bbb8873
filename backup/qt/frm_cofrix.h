#pragma once
// Cofrix's window and tray icon. All rules live in TCofrix; this class only shows its state,
// turns clicks into calls and drives the 30-second timer.
#include <QWidget>
#include <functional>
#include <memory>

#include "backup/cofrix.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QTimer;

namespace zv {

QIcon IconeCofrix();

class TFrmCofrix : public QWidget {
    Q_OBJECT
public:
    // comBandeja: the desktop has a notification area. Without one, closing only minimizes,
    // since a hidden window could not be brought back.
    TFrmCofrix(std::unique_ptr<TCofrix> cofrix, bool comBandeja);
    ~TFrmCofrix() override;

    TCofrix& Cofrix() { return *FCofrix; }

    // SIGTERM and SIGINT close the program as "Sair" does (after the run under way, which
    // they cut short). Takes the signals for Cofrix; every run takes them back afterwards.
    void EncerrarAoSinal();

    // What the window asks of the desktop; tests replace them.
    std::function<void(const QString& texto)> FAvisar;
    std::function<QString()> FEscolherPasta;
    std::function<void(const QString& caminho)> FAbrirNoSistema;

    QLabel* LblStatus;
    QLabel* Label1;
    QLineEdit* EdtIntervalo;
    QLabel* Label2;
    QLineEdit* EdtPasta;
    QLabel* Label4;
    QLineEdit* EdtDias;
    QLabel* Label3;
    QListWidget* LstCopias;
    QPushButton* BtnAddCopia;
    QPushButton* BtnRemCopia;
    QCheckBox* ChkAtivo;
    QPushButton* BtnSalvar;
    QPushButton* BtnBackupAgora;
    QPlainTextEdit* Memo1;
    QSystemTrayIcon* TrayIcon1;
    QMenu* PopupMenu1;
    QAction* MnAbrirJanela;
    QAction* MnBackupAgora;
    QAction* MnAbrirPasta;
    QAction* MnVerLog;
    QAction* MnSep;
    QAction* MnSair;
    QTimer* Timer1;

    bool FSair = false;

public slots:
    void Timer1Timer();
    void MnAbrirJanelaClick();
    void MnBackupAgoraClick();
    void MnAbrirPastaClick();
    void MnVerLogClick();
    void MnSairClick();
    void BtnSalvarClick();
    void BtnAddCopiaClick();
    void BtnRemCopiaClick();

signals:
    // "Sair" closed the window: the program ends.
    void Encerrada();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void ConfigParaTela();
    void SinalRecebido();
    void IBBackupProgress(const std::string& mensagem);

    std::unique_ptr<TCofrix> FCofrix;
    bool FComBandeja;
};

}  // namespace zv
