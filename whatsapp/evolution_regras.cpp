#include "whatsapp/evolution_regras.h"

#include "common/json.h"
#include "common/texto.h"

namespace zv {

namespace {

// Percent-encodes every byte outside the URL's unreserved characters and those in `manter`.
std::string CodificarUrl(const std::string& s, const std::string& manter = {}) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string saida;
    for (unsigned char c : s) {
        bool livre = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || manter.find(static_cast<char>(c)) != std::string::npos;
        if (livre) {
            saida += static_cast<char>(c);
        } else {
            saida += '%';
            saida += kHex[c >> 4];
            saida += kHex[c & 0xF];
        }
    }
    return saida;
}

bool LerObjeto(const std::string& texto, Json& j) { return TentarLerJson(texto, j) && j.is_object(); }

}  // namespace

std::string CaminhoEnviarTexto(const std::string& instancia) { return "message/sendText/" + instancia; }
std::string CaminhoEnviarLocalizacao(const std::string& instancia) { return "message/sendLocation/" + instancia; }
std::string CaminhoDefinirWebhook(const std::string& instancia) { return "webhook/set/" + instancia; }
std::string CaminhoBuscarWebhook(const std::string& instancia) { return "webhook/find/" + instancia; }
std::string CaminhoEstadoConexao(const std::string& instancia) { return "instance/connectionState/" + instancia; }
std::string CaminhoCriarInstancia() { return "instance/create"; }
std::string CaminhoConectar(const std::string& instancia) { return "instance/connect/" + instancia; }
std::string CaminhoReiniciar(const std::string& instancia) { return "instance/restart/" + instancia; }
std::string CaminhoDesconectar(const std::string& instancia) { return "instance/logout/" + instancia; }
std::string CaminhoSimulador() { return "simulador.php?acao=resposta"; }

std::string NomeInstancia(const std::string& cnpj) { return "ERP_" + SoDigitos(cnpj); }

std::string NumeroWhatsApp(const std::string& telefone) {
    std::string d = SoDigitos(telefone);
    if (!d.empty() && d.size() <= 11) d = "55" + d;
    return d;
}

std::string CorpoEnviarTexto(const std::string& numero, const std::string& texto) {
    Json j = Json::object();
    j["number"] = numero;
    j["text"] = texto;
    return JsonCompacto(j);
}

std::string CorpoEnviarLocalizacao(const std::string& numero, const std::string& nome, double latitude,
                                   double longitude) {
    Json j = Json::object();
    j["number"] = numero;
    j["name"] = nome;
    j["address"] = "";
    j["latitude"] = latitude;
    j["longitude"] = longitude;
    return JsonCompacto(j);
}

std::string CorpoCriarInstancia(const std::string& instancia) {
    // Written through the JSON writer so that a name with a quote could never change the body;
    // for the names in use (letters, digits, "_") the text is the fixed one the gateway expects.
    Json j = Json::object();
    j["instanceName"] = instancia;
    j["qrcode"] = true;
    j["integration"] = "WHATSAPP-BAILEYS";
    return JsonCompacto(j);
}

std::string UrlWebhook(const std::string& servidor, const std::string& cnpj, const std::string& token) {
    return servidor + "webhook.php?cnpj=" + CodificarUrl(cnpj) + "&t=" + CodificarUrl(token);
}

std::string CorpoDefinirWebhook(const std::string& servidor, const std::string& cnpj, const std::string& token) {
    Json w = Json::object();
    w["enabled"] = true;
    w["url"] = UrlWebhook(servidor, cnpj, token);
    w["headers"] = Json::object({{"X-Drav-Token", token}});
    w["byEvents"] = false;
    w["base64"] = false;
    w["events"] = Json::array({"MESSAGES_UPSERT"});
    Json j = Json::object();
    j["webhook"] = std::move(w);
    return JsonCompacto(j);
}

std::string IdDaResposta(const std::string& resposta) {
    Json j;
    if (!LerObjeto(resposta, j)) return "";
    return JsonTexto(JsonObjeto(j, "key"), "id");
}

std::string EstadoDaResposta(const std::string& resposta) {
    Json j;
    if (!LerObjeto(resposta, j)) return "";
    return JsonTexto(JsonObjeto(j, "instance"), "state");
}

std::string QrDaResposta(const std::string& resposta) {
    Json j;
    if (!LerObjeto(resposta, j)) return "";
    return JsonTexto(j, "base64");
}

bool WebhookCerto(const std::string& resposta, const std::string& cnpj) {
    Json j;
    if (!LerObjeto(resposta, j)) return false;
    if (!ContemSemCaixa(JsonTexto(j, "url"), "cnpj=" + cnpj)) return false;
    return !j.contains("enabled") || JsonBool(j, "enabled");
}

bool LerLocalizacao(const std::string& local, double& latitude, double& longitude) {
    const size_t virgula = local.find(',');
    if (virgula == std::string::npos) return false;
    double lat = 0, lon = 0;
    if (!TentarNumero(Aparar(local.substr(0, virgula)), lat)) return false;
    if (!TentarNumero(Aparar(local.substr(virgula + 1)), lon)) return false;
    latitude = lat;
    longitude = lon;
    return true;
}

std::string TextoLocalizacao(const std::string& nome, const std::string& mapaUrl, const std::string& local) {
    return "\xF0\x9F\x93\x8D " + nome + ": " + mapaUrl + CodificarUrl(Aparar(local), ",");
}

bool ServidorHttps(const std::string& servidor) {
    return servidor.size() >= 8 && IguaisSemCaixa(servidor.substr(0, 8), "https://");
}

}  // namespace zv
