// The QR connection window against the fake gateway over HTTP, its ticks driven by hand with a
// test clock: the state asked on every tick, a fresh code every 20 s, the instance created on
// 404, codes that cannot be drawn, the connection reported once and the self-close 3 s later.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include "shell/qt/frm_qr.h"
#include "tests/shell/apoio_janela.h"
#include "tests/support/contexto_teste.h"
#include "tests/support/fake_gateway.h"

using namespace zv;
using namespace zv::teste;

namespace {

const std::string kInst = "ERP_34672189000180";
const QColor kVermelho(0xFF, 0, 0);
const QColor kVerde(0, 0x80, 0);

class JanelaQr : public ::testing::Test {
protected:
    void SetUp() override {
        zvt::GarantirAppQt();
        gw.Montar(srv, "/");
        gw.AdicionarInstancia(kInst, "close");
        TfrmQr::UsarRelogio(&relogio);
    }
    void TearDown() override {
        TfrmQr::Destruir();
        TfrmQr::UsarRelogio(nullptr);
    }
    TfrmQr* Abrir(bool sozinho = false) {
        return TfrmQr::Abrir(Evolution{gw.Url(), gw.ApiKey()}, "", kInst, [this] { ++conectou; }, sozinho);
    }
    int Estados() const { return gw.Chamadas(RotaEvolution::EstadoConexao); }
    int Codigos() const { return gw.Chamadas(RotaEvolution::Conectar); }
    // One tick after s seconds.
    void Tique(TfrmQr* f, int s) {
        relogio.Avancar(s);
        f->tmrQrTimer();
    }

    GatewayFake gw;
    ServidorFake srv;  // after the fake: stops first
    zvt::RelogioTeste relogio;
    int conectou = 0;
};

}  // namespace

TEST_F(JanelaQr, DesenhaOCodigoRenovaA20sEConectaUmaVez) {
    TfrmQr* f = Abrir();
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->windowTitle(), "Zelvora - Conectar WhatsApp");
    EXPECT_EQ(f->size(), QSize(420, 520));
    EXPECT_TRUE(f->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(f->lblTitulo->text(), "O WhatsApp da loja desconectou");
    EXPECT_EQ(f->lblInstrucao->text(),
              "No celular da loja: WhatsApp > Configurações > Aparelhos conectados > Conectar um aparelho. "
              "Depois aponte a câmera para o QR Code abaixo.");
    EXPECT_TRUE(f->tmrQr->isActive());
    EXPECT_EQ(f->tmrQr->interval(), 3000);
    // The first tick runs at once: state, then the code.
    EXPECT_EQ(Estados(), 1);
    EXPECT_EQ(Codigos(), 1);
    EXPECT_EQ(f->lblSituacao->text(), "Aguardando a leitura do QR Code... (ele se renova sozinho)");
    ASSERT_FALSE(f->imgQr->pixmap().isNull());
    EXPECT_EQ(f->imgQr->pixmap().size(), QSize(300, 300));
    zvt::Capturar(f, "qr_aguardando.png");
    const QImage primeiro = f->imgQr->pixmap().toImage();

    // Every tick asks the state; the code is fetched again only 20 whole seconds after the last.
    Tique(f, 3);
    Tique(f, 3);
    Tique(f, 13);  // 19 s
    EXPECT_EQ(Estados(), 4);
    EXPECT_EQ(Codigos(), 1);
    Tique(f, 1);  // 20 s
    EXPECT_EQ(Estados(), 5);
    EXPECT_EQ(Codigos(), 2);
    EXPECT_NE(f->imgQr->pixmap().toImage(), primeiro);  // the gateway gave a new code
    EXPECT_TRUE(f->tmrQr->isActive());

    // The phone reads it.
    gw.LerQr(kInst);
    Tique(f, 25);
    EXPECT_EQ(Codigos(), 2);  // no code once "open" is seen
    EXPECT_TRUE(f->Conectado());
    EXPECT_EQ(f->lblSituacao->text(), "WhatsApp conectado!");
    EXPECT_EQ(f->CorSituacao(), kVerde);
    // The heading follows the window's own state: no "desconectou" above the green line.
    EXPECT_EQ(f->lblTitulo->text(), "WhatsApp da loja conectado");
    EXPECT_EQ(f->lblInstrucao->text(), "O robô volta a atender as mensagens. Esta janela fecha sozinha.");
    EXPECT_FALSE(f->imgQr->isVisible());
    EXPECT_EQ(conectou, 1);
    zvt::Capturar(f, "qr_conectado.png");

    // Further ticks ask nothing more; the window closes 3 s after the connection.
    Tique(f, 2);
    EXPECT_TRUE(f->isVisible());
    Tique(f, 1);
    EXPECT_FALSE(f->isVisible());
    EXPECT_FALSE(f->tmrQr->isActive());
    EXPECT_EQ(conectou, 1);
    EXPECT_EQ(Estados(), 6);

    // Opened again: from the beginning, with a fresh code.
    gw.DefinirEstado(kInst, "close");
    TfrmQr* g = Abrir(true);
    EXPECT_EQ(g, f);  // the one window
    EXPECT_TRUE(f->isVisible());
    EXPECT_FALSE(f->Conectado());
    EXPECT_TRUE(f->imgQr->isVisible());
    EXPECT_EQ(Codigos(), 3);
    EXPECT_EQ(f->lblTitulo->text(), "O Zelvora desconectou o WhatsApp");
    EXPECT_EQ(f->lblInstrucao->text(),
              "Você precisa conectar novamente: no celular da loja, abra o WhatsApp > Aparelhos conectados > "
              "Conectar um aparelho e aponte a câmera para o QR Code abaixo.");
}

TEST_F(JanelaQr, FechadaParaOsPedidosEErroDoGatewayFicaVermelho) {
    TfrmQr* f = Abrir();
    f->close();
    EXPECT_FALSE(f->isVisible());
    EXPECT_FALSE(f->tmrQr->isActive());
    gw.Falhar(RotaEvolution::EstadoConexao, -1, 500);
    gw.Falhar(RotaEvolution::Conectar, -1, 500);
    f = Abrir();
    EXPECT_EQ(f->lblSituacao->text(), "Não consegui falar com o servidor do WhatsApp. Tentando de novo...");
    EXPECT_EQ(f->CorSituacao(), kVermelho);
}

TEST_F(JanelaQr, DataUrlComQuebrasDeLinhaEInstanciaCriadaNo404) {
    gw.DefinirModoQr(ModoQr::ComQuebras);
    gw.RemoverInstancia(kInst);
    TfrmQr* f = Abrir();
    EXPECT_EQ(f->lblSituacao->text(), "Preparando a conexão...");
    EXPECT_EQ(gw.Chamadas(RotaEvolution::CriarInstancia), 1);
    EXPECT_TRUE(gw.Existe(kInst));
    EXPECT_EQ(f->UltimoQr(), 0);
    Tique(f, 3);  // the next tick fetches the code
    EXPECT_EQ(f->lblSituacao->text(), "Aguardando a leitura do QR Code... (ele se renova sozinho)");
    EXPECT_FALSE(f->imgQr->pixmap().isNull());
    EXPECT_NE(f->UltimoQr(), 0);
}

TEST_F(JanelaQr, CodigoQueNaoSeDesenhaEAindaSemCodigo) {
    gw.DefinirModoQr(ModoQr::Invalido);
    TfrmQr* f = Abrir();
    EXPECT_EQ(f->lblSituacao->text(), "Não consegui desenhar o QR Code. Tentando de novo...");
    EXPECT_EQ(f->UltimoQr(), 0);
    // No code drawn yet: the next tick tries again.
    Tique(f, 3);
    EXPECT_EQ(Codigos(), 2);
    gw.DefinirModoQr(ModoQr::SemCodigo);
    Tique(f, 3);
    EXPECT_EQ(f->lblSituacao->text(), "Aguardando o QR Code do WhatsApp...");
    gw.DefinirModoQr(ModoQr::Normal);
    Tique(f, 3);
    EXPECT_NE(f->UltimoQr(), 0);
    EXPECT_EQ(Codigos(), 4);
    // With a code on screen, a bad one is retried only 20 s after the last good one.
    gw.DefinirModoQr(ModoQr::Invalido);
    Tique(f, 3);
    EXPECT_EQ(Codigos(), 4);
    Tique(f, 17);
    EXPECT_EQ(Codigos(), 5);
    EXPECT_EQ(f->lblSituacao->text(), "Não consegui desenhar o QR Code. Tentando de novo...");
    EXPECT_FALSE(f->imgQr->pixmap().isNull());  // the last good code stays
    Tique(f, 3);  // the last drawn code is still more than 20 s old
    EXPECT_EQ(Codigos(), 6);
}

TEST_F(JanelaQr, GatewayForaDoArMostraLinhaVermelhaESegueTentando) {
    // A port where nothing listens: the server is stopped right away.
    std::string url;
    {
        ServidorFake morto;
        url = morto.Base() + "/";
    }
    TfrmQr* f = TfrmQr::Abrir(Evolution{url, "x"}, "", kInst, {}, false);
    EXPECT_EQ(f->lblSituacao->text(), "Não consegui falar com o servidor do WhatsApp. Tentando de novo...");
    EXPECT_EQ(f->CorSituacao(), kVermelho);
    EXPECT_TRUE(f->tmrQr->isActive());
    Tique(f, 3);
    EXPECT_EQ(f->lblSituacao->text(), "Não consegui falar com o servidor do WhatsApp. Tentando de novo...");
    EXPECT_TRUE(f->tmrQr->isActive());
    // Closed by the user: no more ticks.
    f->btnFechar->click();
    EXPECT_FALSE(f->isVisible());
    EXPECT_FALSE(f->tmrQr->isActive());
}
