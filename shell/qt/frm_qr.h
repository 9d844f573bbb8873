#pragma once
// The QR connection window: shows the code that the store's phone reads, fetched from the
// gateway and renewed while it waits, watches the connection state every 3 s, reports the
// connection once and closes itself 3 s later. One such window for the life of the program.
#include <QColor>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "common/datahora.h"
#include "common/http.h"
#include "whatsapp/gateway.h"

class QLabel;
class QPushButton;
class QTimer;

namespace zv {

class TfrmQr : public QWidget {
    Q_OBJECT
public:
    // The gateway, its extra CA file (may be empty) and, for tests, a clock (null: the system's).
    TfrmQr(Evolution evolution, const std::string& caArquivo, const IRelogio* relogio = nullptr);
    ~TfrmQr() override;

    // Opens the one window (made on the first call) for the instance. aoConectar is called
    // once when the session is seen open; desconectouSozinho picks the texts of a session that
    // the engine itself logged out.
    static TfrmQr* Abrir(const Evolution& evolution, const std::string& caArquivo, const std::string& instancia,
                         std::function<void()> aoConectar, bool desconectouSozinho);
    static TfrmQr* Atual();    // the one window, or null
    static void Destruir();     // at the end of the program
    // Tests: the clock of the window made by the next Abrir.
    static void UsarRelogio(const IRelogio* relogio);

    QLabel* lblTitulo;
    QLabel* lblInstrucao;
    QLabel* imgQr;
    QLabel* lblSituacao;
    QPushButton* btnFechar;
    QTimer* tmrQr;

    // Read by tests.
    QColor CorSituacao() const { return FCorSituacao; }
    bool Conectado() const { return FConectado; }
    TDateTime UltimoQr() const { return FUltimoQr; }

public slots:
    void tmrQrTimer();
    void btnFecharClick();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void AbrirCom(const std::string& instancia, std::function<void()> aoConectar, bool desconectouSozinho);
    RespostaHttp ChamarEvolution(const std::string& metodo, const std::string& caminho);
    std::string LerEstado();
    void BuscarQr();
    void DesenharQr(const std::string& texto);  // raises when the text is not a PNG in base64
    void Situacao(const QString& texto, const QColor& cor);
    void Situacao(const QString& texto);  // colour unchanged
    TDateTime Agora() const;

    Evolution FEvolution;
    std::string FInstancia;
    std::unique_ptr<ClienteHttp> FHttp;
    TDateTime FUltimoQr = 0;
    TDateTime FFechaEm = 0;
    bool FConectado = false;
    std::function<void()> FOnConectou;
    QColor FCorSituacao;
    const IRelogio* FRelogio;
};

}  // namespace zv
