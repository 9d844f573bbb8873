// `zelvora -qr`: the code read from the gateway's answer (its text, or its picture), drawn as
// qrencode draws it for a terminal, and the real program against the fake gateway and a store
// database on the local server: the printed code decodes (zbarimg) to the gateway's code, and
// the program ends when the phone has read it, or on Ctrl+C.
#include <gtest/gtest.h>
#include <qrencode.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "common/json.h"
#include "common/texto.h"
#include "shell/qt/qr_terminal.h"
#include "tests/shell/apoio_janela.h"
#include "tests/support/banco_teste.h"
#include "tests/support/fake_gateway.h"
#include "tests/support/processo.h"
#include "tests/support/servidor_fake.h"

using namespace zv;
using namespace zv::teste;
using namespace std::chrono_literals;

namespace {

// A code as long as the ones WhatsApp gives ("2@" and four base64 keys).
const std::string kCodigoLongo =
    "2@Vb1nq3x8Kc0yZ5vLr2Hs7mWd4Tg9Pf6Ju1Ea8Ni3Oq5Rb0Sc7Ud2Ve9Wf4Xg6Yh1Zi3Aj8Bk5Cl0Dm7En2Fo9Gp4Hq6Ir1Js3==,"
    "aB3dE5fG7hI9jK1lM3nO5pQ7rS9tU1vW3xY5zA7bC9d=,eF1gH3iJ5kL7mN9oP1qR3sT5uV7wX9yZ1aB3cD5eF7g=,"
    "Hi9Jk1Lm3No5Pq7Rs9Tu1Vw3Xy5Za7Bc9De1Fg3Hi5=";

MatrizQr Qrencode(const std::string& texto, QRecLevel nivel) {
    QRcode* qr = QRcode_encodeString(texto.c_str(), 0, nivel, QR_MODE_8, 1);
    MatrizQr m;
    m.lado = qr->width;
    for (int i = 0; i < m.lado * m.lado; ++i) m.modulos.push_back(qr->data[i] & 1);
    QRcode_free(qr);
    return m;
}

// The picture of a code at a scale and margin, in two colours.
QImage Imagem(const MatrizQr& m, int escala, int margem, QColor escuro, QColor claro) {
    const int lado = (m.lado + 2 * margem) * escala;
    QImage img(lado, lado, QImage::Format_RGB32);
    img.fill(claro);
    QPainter p(&img);
    for (int y = 0; y < m.lado; ++y)
        for (int x = 0; x < m.lado; ++x)
            if (m.Escuro(x, y)) p.fillRect((x + margem) * escala, (y + margem) * escala, escala, escala, escuro);
    return img;
}

std::string Base64Png(const QImage& img) {
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return bytes.toBase64().toStdString();
}

std::string Rodar(const std::string& comando) {
    std::string s;
    if (FILE* f = ::popen(comando.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        ::pclose(f);
    }
    return s;
}

// The last code printed in a terminal text, read back into modules (light drawn, margin kept).
MatrizQr LerDesenho(const std::string& texto) {
    std::vector<std::vector<bool>> linhas;  // true: dark
    std::vector<std::vector<bool>> bloco;
    size_t ini = 0;
    while (ini < texto.size()) {
        size_t fim = texto.find('\n', ini);
        if (fim == std::string::npos) fim = texto.size();
        const std::string l = texto.substr(ini, fim - ini);
        ini = fim + 1;
        std::vector<bool> cima, baixo;
        bool desenho = l.rfind("\xE2\x96\x88", 0) == 0;
        for (size_t i = 0; desenho && i < l.size();) {
            if (l[i] == ' ') {
                cima.push_back(true), baixo.push_back(true), ++i;
                continue;
            }
            const std::string c = l.substr(i, 3);
            if (c == "\xE2\x96\x88") cima.push_back(false), baixo.push_back(false);
            else if (c == "\xE2\x96\x80") cima.push_back(false), baixo.push_back(true);
            else if (c == "\xE2\x96\x84") cima.push_back(true), baixo.push_back(false);
            else desenho = false;
            i += 3;
        }
        if (desenho) {
            bloco.push_back(cima);
            bloco.push_back(baixo);
        } else if (!bloco.empty()) {
            linhas = bloco;
            bloco.clear();
        }
    }
    if (!bloco.empty()) linhas = bloco;
    MatrizQr m;
    if (linhas.empty()) return m;
    m.lado = static_cast<int>(linhas[0].size());
    for (int y = 0; y < m.lado; ++y)
        for (int x = 0; x < m.lado; ++x)
            m.modulos.push_back(y < static_cast<int>(linhas.size()) && linhas[y][x]);
    return m;
}

}  // namespace

TEST(QrTerminal, CodigoDaRespostaPeloTextoOuPelaImagem) {
    const MatrizQr texto = Qrencode("2@abc,xyz,1", QR_ECLEVEL_L);
    const MatrizQr imagem = Qrencode("2@fake,ERP_1,1", QR_ECLEVEL_M);  // the fake gateway's level
    const std::string png = GatewayFake::Base64(GatewayFake::PngQrDe("2@fake,ERP_1,1"));
    std::string comQuebras;
    for (size_t i = 0; i < png.size(); i += 76) comQuebras += png.substr(i, 76) + "\r\n";
    const MatrizQr longo = Qrencode(kCodigoLongo, QR_ECLEVEL_M);
    struct Caso {
        const char* nome;
        std::string corpo;
        MatrizQr esperado;
    };
    const Caso casos[] = {
        {"texto e imagem: vale o texto", Json{{"code", "2@abc,xyz,1"}, {"base64", "data:image/png;base64," + png}}.dump(),
         texto},
        {"só a imagem, como data URL", Json{{"base64", "data:image/png;base64," + png}}.dump(), imagem},
        {"só a imagem, com quebras de linha", Json{{"base64", "data:image/png;base64," + comQuebras}}.dump(), imagem},
        {"só a imagem, sem prefixo", Json{{"base64", png}}.dump(), imagem},
        // Another maker's picture: 7 pixels a module, a narrow margin, blue on off-white.
        {"imagem em outra escala e cores",
         Json{{"base64", Base64Png(Imagem(longo, 7, 2, QColor(0x17, 0x51, 0x97), QColor(0xfa, 0xfa, 0xf0)))}}.dump(),
         longo},
        {"ainda sem código", Json{{"pairingCode", nullptr}, {"count", 1}}.dump(), {}},
        {"resposta que não é JSON", "<html>", {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const MatrizQr m = MatrizDaResposta(c.corpo);
        EXPECT_EQ(m.lado, c.esperado.lado);
        EXPECT_TRUE(m == c.esperado);
    }
    // A picture that is not a code is an error, for the caller to say so and try again.
    EXPECT_ANY_THROW(MatrizDaResposta(Json{{"base64", GatewayFake::Base64("isto não é uma imagem")}}.dump()));
    QImage branca(100, 100, QImage::Format_RGB32);
    branca.fill(Qt::white);
    EXPECT_ANY_THROW(MatrizDaResposta(Json{{"base64", Base64Png(branca)}}.dump()));
}

// The same lines as `qrencode -t UTF8`, margin and all; with colours, each line white on black.
TEST(QrTerminal, DesenhoIgualAoDoQrencode) {
    for (const std::string& texto : {std::string("2@abc,xyz,1"), kCodigoLongo}) {
        SCOPED_TRACE(texto);
        const std::string dele = Rodar("qrencode -t UTF8 -l L -m 4 '" + texto + "'");
        if (dele.empty()) GTEST_SKIP() << "sem o programa qrencode";
        EXPECT_EQ(DesenharQrTerminal(MatrizDoTexto(texto), 4, false), dele);
        const std::string comCores = DesenharQrTerminal(MatrizDoTexto(texto), 4, true);
        std::string semCores;
        for (size_t ini = 0; ini < comCores.size();) {
            const size_t fim = comCores.find('\n', ini);
            const std::string l = comCores.substr(ini, fim - ini);
            ASSERT_EQ(l.rfind("\033[40;97m", 0), 0u);
            ASSERT_EQ(l.substr(l.size() - 4), "\033[0m");
            semCores += l.substr(8, l.size() - 12) + "\n";
            ini = fim + 1;
        }
        EXPECT_EQ(semCores, dele);
    }
}

namespace {

class ZelvoraQr : public ::testing::Test {
protected:
    void SetUp() override {
        pasta = zvt::PastaTemporaria("zelvora_qr") + "/";
        gw.Montar(srv, "/");
    }
    void TearDown() override {
        zelvora.Matar();
        zvt::ApagarPasta(pasta);
    }
    // Each run writes a file of its own.
    void Iniciar() {
        saida = pasta + "saida" + std::to_string(++execucoes) + ".txt";
        zelvora.Iniciar(std::string(ZV_BIN) + "/zelvora", {"-qr"}, {"ZELVORA_PASTA=" + pasta}, saida);
    }
    std::string Saida() { return zvt::LerArquivo(saida); }
    bool EsperarSaida(const std::string& trecho, std::chrono::seconds limite = 60s) {
        const auto fim = std::chrono::steady_clock::now() + limite;
        while (Saida().find(trecho) == std::string::npos && std::chrono::steady_clock::now() < fim)
            std::this_thread::sleep_for(100ms);
        return Saida().find(trecho) != std::string::npos;
    }

    std::string pasta, saida;
    int execucoes = 0;
    GatewayFake gw;
    ServidorFake srv;
    zvt::Processo zelvora;
};

}  // namespace

TEST_F(ZelvoraQr, SemGatewayOuComHttpDeForaTerminaDizendoPorque) {
    struct Caso {
        std::string ini, erro;
    };
    const Caso casos[] = {
        {"", "Endereço do gateway do WhatsApp não configurado (" + pasta + "Zelvora.ini: [Evolution] URL=...)"},
        {"[Evolution]\r\nURL=http://evolution.exemplo.com.br/\r\n",
         "Endereço do gateway do WhatsApp recusado: use https (http só em 127.0.0.1 ou localhost)"},
        {"[Evolution]\r\nURL=" + gw.Url() + "\r\n", "Banco.ini"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.ini);
        zvt::EscreverArquivo(pasta + "Zelvora.ini", c.ini);
        Iniciar();
        EXPECT_EQ(zelvora.Esperar(30s), 1);
        EXPECT_NE(Saida().find("zelvora: " + c.erro), std::string::npos) << Saida();
    }
    EXPECT_EQ(gw.Chamadas(RotaEvolution::Conectar), 0);
}

TEST_F(ZelvoraQr, CodigoLegivelNoTerminalAteOCelularLer) {
    if (!zvt::ServidorDisponivel()) GTEST_SKIP() << "sem servidor Firebird local";
    if (Rodar("command -v zbarimg").empty()) GTEST_SKIP() << "sem zbarimg";
    zvt::BancoTeste db(true, true, zvt::BancoTeste::Modo::Servidor);
    const std::string inst =
        "ERP_" + SoDigitos(db.Con().Escalar("SELECT FIRST 1 CNPJ FROM EMPRESA ORDER BY CODIGO").ComoTexto());
    gw.RemoverInstancia(inst);  // a gateway that does not know the store yet: created, then connected
    zvt::EscreverArquivo(pasta + "Banco.ini", db.TextoBancoIni());
    zvt::EscreverArquivo(pasta + "Zelvora.ini", "[Evolution]\r\nURL=" + gw.Url() + "\r\nApiKey=" + gw.ApiKey() + "\r\n");
    Iniciar();
    ASSERT_TRUE(EsperarSaida("Aguardando a leitura do QR Code")) << Saida();
    EXPECT_NE(Saida().find("Preparando a conexão..."), std::string::npos);
    EXPECT_TRUE(gw.Existe(inst));

    // What a phone would do: read the printed code.
    const MatrizQr lida = LerDesenho(Saida());
    ASSERT_GT(lida.lado, 21);
    const std::string png = pasta + "lido.png";
    ASSERT_TRUE(Imagem(lida, 6, 0, Qt::black, Qt::white).save(QString::fromStdString(png)));
    // The gateway's code: "2@fake,<instance>,<how many codes it made>".
    const std::string lido = Rodar("zbarimg --raw -q " + png);
    EXPECT_EQ(lido.rfind("2@fake," + inst + ",", 0), 0u) << lido;
    EXPECT_EQ(lido.find('\n'), lido.size() - 1) << lido;

    gw.LerQr(inst);
    EXPECT_EQ(zelvora.Esperar(30s), 0) << Saida();
    EXPECT_NE(Saida().find("WhatsApp conectado!"), std::string::npos);

    // Ctrl+C while it waits ends it at once.
    gw.DefinirEstado(inst, "close");
    Iniciar();
    ASSERT_TRUE(EsperarSaida("Aguardando a leitura do QR Code")) << Saida();
    ::kill(zelvora.Pid(), SIGINT);
    EXPECT_EQ(zelvora.Esperar(10s), 128 + SIGINT);
}
