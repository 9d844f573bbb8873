#include "shell/qt/qr_terminal.h"

#include <qrencode.h>
#include <unistd.h>

#include <QByteArray>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "common/ini.h"
#include "common/json.h"
#include "common/texto.h"
#include "engine/config.h"
#include "engine/conexao_banco.h"
#include "whatsapp/evolution_regras.h"
#include "whatsapp/gateway.h"

namespace zv {

namespace {

volatile std::sig_atomic_t g_sinal = 0;
void AoSinal(int s) { g_sinal = s; }

std::string ComBarra(std::string s) {
    s = Aparar(s);
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}

}  // namespace

QImage ImagemQrBase64(const std::string& texto) {
    std::string s = texto;
    const size_t virgula = s.find(',');
    if (virgula != std::string::npos) s.erase(0, virgula + 1);  // "data:image/png;base64,"
    std::string limpo;
    for (char c : s)
        if (c != '\r' && c != '\n' && c != ' ') limpo += c;
    auto bytes =
        QByteArray::fromBase64Encoding(QByteArray::fromStdString(limpo), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes) throw std::runtime_error("base64 inválido");
    QImage img;
    if (!img.loadFromData(*bytes, "PNG")) throw std::runtime_error("não é uma imagem PNG");
    return img;
}

MatrizQr MatrizDoTexto(const std::string& texto) {
    QRcode* qr = QRcode_encodeString(texto.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    if (!qr) throw std::runtime_error("texto grande demais para um QR Code");
    MatrizQr m;
    m.lado = qr->width;
    m.modulos.resize(static_cast<size_t>(m.lado) * m.lado);
    for (size_t i = 0; i < m.modulos.size(); ++i) m.modulos[i] = qr->data[i] & 1;
    QRcode_free(qr);
    return m;
}

MatrizQr MatrizDaImagem(const QImage& imagem) {
    const QImage img = imagem.convertToFormat(QImage::Format_Grayscale8);
    if (img.isNull()) throw std::runtime_error("imagem vazia");
    int menor = 255, maior = 0;
    for (int y = 0; y < img.height(); ++y) {
        const uchar* l = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x) {
            menor = std::min<int>(menor, l[x]);
            maior = std::max<int>(maior, l[x]);
        }
    }
    if (maior - menor < 64) throw std::runtime_error("imagem sem contraste para um QR Code");
    const int limiar = (menor + maior) / 2;
    auto escuro = [&](int x, int y) { return img.constScanLine(y)[x] < limiar; };

    int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (escuro(x, y)) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    if (x1 < 0) throw std::runtime_error("imagem sem QR Code");
    // The top-left finder pattern starts the code: its top edge is 7 dark modules.
    int borda = 0;
    while (x0 + borda <= x1 && escuro(x0 + borda, y0)) ++borda;
    const double modulo = borda / 7.0;
    const double largura = (x1 - x0 + 1) / modulo, altura = (y1 - y0 + 1) / modulo;
    const int lado = static_cast<int>(std::lround(largura));
    if (modulo < 1 || lado < 21 || lado > 177 || (lado - 17) % 4 != 0 || std::abs(largura - lado) > 0.5 ||
        std::abs(altura - lado) > 0.5)
        throw std::runtime_error("a imagem não tem um QR Code reto");
    MatrizQr m;
    m.lado = lado;
    m.modulos.resize(static_cast<size_t>(lado) * lado);
    for (int y = 0; y < lado; ++y)
        for (int x = 0; x < lado; ++x)
            m.modulos[static_cast<size_t>(y) * lado + x] =
                escuro(x0 + static_cast<int>((x + 0.5) * modulo), y0 + static_cast<int>((y + 0.5) * modulo));
    return m;
}

MatrizQr MatrizDaResposta(const std::string& corpo) {
    Json j;
    if (!TentarLerJson(corpo, j) || !j.is_object()) return {};
    const std::string codigo = JsonTexto(j, "code");
    if (!codigo.empty()) return MatrizDoTexto(codigo);
    const std::string base64 = QrDaResposta(corpo);
    if (base64.empty()) return {};
    return MatrizDaImagem(ImagemQrBase64(base64));
}

std::string DesenharQrTerminal(const MatrizQr& m, int margem, bool cores) {
    const int total = m.lado + 2 * margem;
    auto claro = [&](int x, int y) {
        x -= margem, y -= margem;
        return x < 0 || y < 0 || x >= m.lado || y >= m.lado || !m.Escuro(x, y);
    };
    std::string s;
    for (int y = 0; y < total; y += 2) {
        if (cores) s += "\033[40;97m";
        for (int x = 0; x < total; ++x) {
            const bool cima = claro(x, y), baixo = y + 1 >= total || claro(x, y + 1);
            s += cima ? (baixo ? "█" : "▀") : (baixo ? "▄" : " ");
        }
        if (cores) s += "\033[0m";
        s += '\n';
    }
    return s;
}

int ExecutarQr(const std::string& pastaPrograma) {
    const std::string pasta = ComSeparador(Aparar(pastaPrograma));
    ArquivoIni ini(pasta + "Zelvora.ini");
    const Evolution ev{ComBarra(ini.LerTexto("Evolution", "URL")), ini.LerTexto("Evolution", "ApiKey")};
    auto falhar = [](const std::string& texto) {
        std::cerr << "zelvora: " << texto << std::endl;
        return 1;
    };
    if (ev.url.empty())
        return falhar("Endereço do gateway do WhatsApp não configurado (" + pasta + "Zelvora.ini: [Evolution] URL=...)");
    // The gateway's key goes with every request: the same rule as the engine's.
    if (!UrlPermitida(ev.url, ini.LerBool("Teste", "PermitirHttp", false)))
        return falhar("Endereço do gateway do WhatsApp recusado: use https (http só em 127.0.0.1 ou localhost)");

    // The instance is the store's: its CNPJ comes from the store database, as the engine reads it.
    std::string instancia;
    {
        TAmbiente ctx;
        TBibliotecaBanco libs;
        ctx.FPasta = pasta;
        ctx.FSenhaPadrao = ini.LerTexto("BD", "SenhaPadrao", "masterkey");
        try {
            ConectarBanco(ctx, libs);
            const std::string cnpj = SoDigitos(
                ctx.Con().Escalar("SELECT FIRST 1 CNPJ FROM EMPRESA ORDER BY CODIGO").ComoTexto());
            if (cnpj.empty()) return falhar("a loja não tem CNPJ na tabela EMPRESA: sem ele não há instância do WhatsApp");
            instancia = NomeInstancia(cnpj);
        } catch (const std::exception& e) {
            return falhar(e.what());
        }
    }
    // Taken after the database client, which puts its own handlers in when it connects.
    std::signal(SIGINT, AoSinal);
    std::signal(SIGTERM, AoSinal);

    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    ClienteHttp http(OpcoesHttpJanelaQr(ini.LerTexto("TLS", "CaArquivo")));
    const std::string cabecalho = "Zelvora: conectar o WhatsApp da loja (" + instancia + ")\n"
                                  "No celular da loja: WhatsApp > Configurações > Aparelhos conectados > "
                                  "Conectar um aparelho.\nDepois aponte a câmera para o QR Code abaixo.\n";
    std::cout << cabecalho << std::endl;
    MatrizQr mostrada;
    std::string situacao;
    auto Situacao = [&](const std::string& texto) {
        if (texto == situacao) return;
        situacao = texto;
        std::cout << texto << std::endl;
    };
    using Relogio = std::chrono::steady_clock;
    Relogio::time_point ultimoQr{};
    bool temQr = false;
    while (!g_sinal) {
        const RespostaHttp estado = ChamarEvolution(http, ev, "GET", CaminhoEstadoConexao(instancia));
        if (estado.status == 200 && EstadoDaResposta(estado.corpo) == "open") {
            std::cout << "WhatsApp conectado!" << std::endl;
            return 0;
        }
        if (!temQr || Relogio::now() - ultimoQr >= std::chrono::seconds(20)) {
            const RespostaHttp r = ChamarEvolution(http, ev, "GET", CaminhoConectar(instancia));
            if (r.status == 404) {
                ChamarEvolution(http, ev, "POST", CaminhoCriarInstancia(), CorpoCriarInstancia(instancia));
                Situacao("Preparando a conexão...");
            } else if (r.status != 200) {
                Situacao("Não consegui falar com o servidor do WhatsApp (" + std::to_string(r.status) +
                         "). Tentando de novo...");
            } else {
                try {
                    const MatrizQr m = MatrizDaResposta(r.corpo);
                    if (m.lado == 0) {
                        Situacao("Aguardando o QR Code do WhatsApp...");
                    } else {
                        temQr = true;
                        ultimoQr = Relogio::now();
                        if (!(m == mostrada)) {
                            // A new code replaces the old one on the screen; piped, it follows it.
                            if (terminal) std::cout << "\033[H\033[2J" << cabecalho;
                            std::cout << '\n' << DesenharQrTerminal(m, 4, terminal) << std::endl;
                            mostrada = m;
                            situacao.clear();
                        }
                        Situacao("Aguardando a leitura do QR Code... (ele se renova sozinho; Ctrl+C para sair)");
                    }
                } catch (const std::exception&) {
                    Situacao("Não consegui desenhar o QR Code. Tentando de novo...");
                }
            }
        }
        for (int i = 0; i < 30 && !g_sinal; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 128 + g_sinal;
}

}  // namespace zv
