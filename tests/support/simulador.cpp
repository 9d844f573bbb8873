#include "tests/support/simulador.h"

#include "common/ini.h"
#include "common/texto.h"
#include "tests/support/assistente_demo.h"

#include <cstdlib>

namespace zv::teste {

std::shared_ptr<IModeloIA> ModeloDoAmbiente() {
    auto var = [](const char* nome, const char* padrao) {
        const char* v = std::getenv(nome);
        return std::string(v && *v ? v : padrao);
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
    OpcoesServidorFake os;
    os.threads = opcoes_.threadsServidor;
    servidor_ = std::make_unique<ServidorFake>(os);
    fila_.Montar(*servidor_, "/relay/");
    ia_.Montar(*servidor_, "/relay/");
    relayWhats_.Montar(*servidor_, "/relay/");
    gateway_.Montar(*servidor_, "/evolution/");
    gateway_.AdicionarInstancia(Instancia(), "open");
    // The relay queues what the gateway posts to its webhook, as the real one does.
    relayWhats_.AoReceberEvento([this](const std::string&, const Json& evento) {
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
    });
}

Simulador::~Simulador() { servidor_.reset(); }

std::string Simulador::UrlRelay() const { return servidor_->Base() + "/relay/"; }
std::string Simulador::UrlGateway() const { return servidor_->Base() + "/evolution/"; }

std::string Simulador::TextoIni() const {
    return "[Servidor]\r\nURL=" + UrlRelay() + "\r\n[Evolution]\r\nURL=" + UrlGateway() + "\r\nApiKey=" +
           opcoes_.apiKey + "\r\n";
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

}  // namespace zv::teste
