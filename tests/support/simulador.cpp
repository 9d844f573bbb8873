#include "tests/support/simulador.h"

#include "common/ini.h"
#include "common/texto.h"
#include "plataforma/so.h"
#include "tests/support/assistente_demo.h"

#include <fstream>
#include <sstream>

namespace zv::teste {

std::shared_ptr<IModeloIA> ModeloDoAmbiente() {
    auto var = [](const char* nome, const char* padrao) {
        std::string v;
        return so::Ambiente(nome, v) && !v.empty() ? v : std::string(padrao);
    };
    if (var("ANTHROPIC_API_KEY", "").empty()) return std::make_shared<AssistenteDemo>();
    return std::make_shared<ModeloMessagesApi>(var("ANTHROPIC_BASE_URL", "https://api.anthropic.com/"),
                                               var("ANTHROPIC_API_KEY", ""), var("ZELVORA_MODELO", "claude-sonnet-4-5"));
}

Simulador::Simulador(OpcoesSimulador opcoes)
    : opcoes_(std::move(opcoes)),
      fila_(opcoes_.cnpj, opcoes_.token),
      ia_(opcoes_.token, opcoes_.modelo ? opcoes_.modelo : std::make_shared<AssistenteDemo>()),
      gateway_(opcoes_.apiKey),
      relayWhats_(opcoes_.cnpj, opcoes_.token) {
    if (opcoes_.pagamentos) pagamentos_ = std::make_unique<ProvedoresSimulados>();
    OpcoesServidorFake os;
    os.threads = opcoes_.threadsServidor;
    servidor_ = std::make_unique<ServidorFake>(os);
    fila_.Montar(*servidor_, "/relay/");
    ia_.Montar(*servidor_, "/relay/");
    relayWhats_.Montar(*servidor_, "/relay/");
    gateway_.Montar(*servidor_, "/evolution/");
    gateway_.AdicionarInstancia(Instancia(), "open");
    // The relay queues what the gateway posts to its webhook, as the real one does.
    relayWhats_.AoReceberEvento([this](const std::string&, const Json& evento) { Enfileirar(evento); });
}

Simulador::~Simulador() { servidor_.reset(); }

void Simulador::Enfileirar(const Json& evento) {
    const Json* dados = JsonObjeto(evento, "data");
    if (!dados) return;
    const Json* chave = JsonObjeto(*dados, "key");
    const Json* msg = JsonObjeto(*dados, "message");
    if (!chave || !msg) return;
    MensagemFila m;
    m.remoteJid = JsonTexto(*chave, "remoteJid");
    m.telefone = SoDigitos(m.remoteJid.substr(0, m.remoteJid.find('@')));
    m.nome = JsonTexto(*dados, "pushName");
    m.texto = JsonTexto(*msg, "conversation");
    m.msgId = JsonTexto(*chave, "id");
    m.fromMe = JsonBool(*chave, "fromMe");
    fila_.Enfileirar(m);
}

void Simulador::EcoarEnvios(int atrasoMs) {
    if (atrasoMs < 0)
        gateway_.EcoarEnvios({}, 0);
    else
        gateway_.EcoarEnvios([this](const Json& evento) { Enfileirar(evento); }, atrasoMs);
}

std::string Simulador::UrlRelay() const { return servidor_->Base() + "/relay/"; }
std::string Simulador::UrlGateway() const { return servidor_->Base() + "/evolution/"; }

std::string Simulador::TextoIni() const {
    return "[Servidor]\r\nURL=" + UrlRelay() + "\r\n[Evolution]\r\nURL=" + UrlGateway() + "\r\nApiKey=" +
           opcoes_.apiKey + "\r\n" + (pagamentos_ ? pagamentos_->TextoIni() : std::string());
}

void Simulador::EscreverIni(const std::string& arquivo) const {
    ArquivoIni ini(arquivo);
    ini.EscreverTexto("Servidor", "URL", UrlRelay());
    ini.EscreverTexto("Evolution", "URL", UrlGateway());
    ini.EscreverTexto("Evolution", "ApiKey", opcoes_.apiKey);
}

void Simulador::ClienteEscreve(const std::string& telefone, const std::string& nome, const std::string& texto) {
    if (gateway_.EntregarMensagem(Instancia(), telefone, texto, nome) == 200) return;
    fila_.Texto(telefone, texto, nome);
}

std::vector<std::string> Simulador::RespostasPara(const std::string& telefone) const {
    std::vector<std::string> v;
    for (const auto& e : gateway_.EnviadosPara(telefone)) v.push_back(e.texto);
    return v;
}

ProvedoresSimulados::ProvedoresSimulados() {
    certificado = efiPix.CriarCertificadoCliente(senhaCertificado);
    arquivoCa = efiPix.Servidor().Pasta() + "/autoridades.pem";
    std::ofstream cas(arquivoCa, std::ios::binary);
    for (const ProvedorFake* f : {static_cast<const ProvedorFake*>(&efiPix), static_cast<const ProvedorFake*>(&efiCobrancas),
                                  static_cast<const ProvedorFake*>(&pagBank), static_cast<const ProvedorFake*>(&mercadoPago)}) {
        std::ifstream ca(f->ArquivoCa(), std::ios::binary);
        cas << ca.rdbuf() << "\n";
    }
}

ProvedoresSimulados::~ProvedoresSimulados() = default;

std::string ProvedoresSimulados::TextoIni() const {
    return "[Pagamentos]\r\nEfiPixURL=" + efiPix.Base() + "/\r\nEfiCobrancasURL=" + efiCobrancas.Base() +
           "/\r\nPagBankURL=" + pagBank.Base() + "/\r\nMercadoPagoURL=" + mercadoPago.Base() +
           "/\r\n[TLS]\r\nCaArquivo=" + arquivoCa + "\r\n";
}

std::vector<std::string> ProvedoresSimulados::Ambiente() const {
    return {"ZELVORA_EFI_CARTAO_TEST_ID=" + cartaoClientId, "ZELVORA_EFI_CARTAO_TEST_SECRET=" + cartaoClientSecret,
            "ZELVORA_PAGBANK_CARTAO_TEST_TOKEN=" + tokenPagBank, "ZELVORA_MP_CARTAO_TEST_TOKEN=" + tokenMercadoPago,
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/zelvora-sem-chaveiro"};
}

void ProvedoresSimulados::PrepararLoja(Conexao& con, const std::string& provedorCartao) const {
    con.Executar(
        "UPDATE EMPRESA SET API_PIX_BANCO = 1, USAAPIPIX_GERENCIANET = 'S', CHAVE_PIX_GERENCIANET = :K, "
        "API_PIX_TIPO_CHAVE_PIX = 5, API_PIX_AMBIENTE = 1, CERTIFICADO_GERENCIANET = :C, SENHA_CERT_GERENCIANET = :S, "
        "CLIENTID_GERENCIANET = :I, CLIENTSECRET_GERENCIANET = :X",
        {{"K", chavePix}, {"C", certificado}, {"S", senhaCertificado}, {"I", pixClientId}, {"X", pixClientSecret}});
    con.Executar("UPDATE ATENDE_CONFIG SET PIX_BANCO = 'S', CARTAO_LINK = :L, CARTAO_PROVEDOR = :P",
                 {{"L", provedorCartao.empty() ? "N" : "S"},
                  {"P", provedorCartao.empty() ? Valor::Nulo() : Valor(provedorCartao)}});
}

}  // namespace zv::teste
