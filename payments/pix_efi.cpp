#include "payments/pix_efi.h"


#include "common/banco.h"
#include "common/ini.h"
#include "common/texto.h"
#include "core/limites_http.h"

namespace zv {

TConfigPixEfi LerConfigPixEfi(Conexao& con, int empresa) {
    TConfigPixEfi cfg;
    cfg.Pix = LerConfigPix(con, empresa);
    Resultado q = con.Abrir(
        "select API_PIX_AMBIENTE, CERTIFICADO_GERENCIANET, SENHA_CERT_GERENCIANET, CLIENTID_GERENCIANET, "
        "CLIENTSECRET_GERENCIANET from EMPRESA where CODIGO=:EMPRESA",
        {{"EMPRESA", empresa}});
    if (!q.Vazio()) {
        cfg.TemEmpresa = true;
        cfg.Ambiente = q.Campo("API_PIX_AMBIENTE").ComoInteiro();
        cfg.Certificado = Aparar(q.Campo("CERTIFICADO_GERENCIANET").ComoTexto());
        cfg.Senha = q.Campo("SENHA_CERT_GERENCIANET").ComoTexto();
        cfg.ClientId = q.Campo("CLIENTID_GERENCIANET").ComoTexto();
        cfg.ClientSecret = q.Campo("CLIENTSECRET_GERENCIANET").ComoTexto();
    }
    Resultado c = con.Abrir("SELECT * FROM ATENDE_CONFIG WHERE CODIGO = 1");
    if (!c.Vazio() && c.TemCampo("PIX_CERT_HOMOLOG"))
        cfg.CertificadoHomologacao = Aparar(c.Campo("PIX_CERT_HOMOLOG").ComoTexto());
    return cfg;
}

OpcoesHttp OpcoesHttpPixEfi(const TAcessoPixEfi& acesso, const TEnderecoPixEfi& endereco) {
    OpcoesHttp o;
    o.conexaoMs = endereco.ConexaoMs;
    o.respostaMs = endereco.RespostaMs;
    o.caArquivo = endereco.CaArquivo;
    o.certificadoP12 = acesso.Certificado;
    o.senhaP12 = acesso.Senha;
    o.seguirRedirecionamentos = false;
    o.corpoMaximo = kCorpoMaximoPagamentos;
    return o;
}

TAtendePixEfi::TAtendePixEfi(Conexao& con, int empresa, const TEnderecoPixEfi& endereco)
    : TAtendePixEfi(LerConfigPixEfi(con, empresa), endereco) {}

TAtendePixEfi::TAtendePixEfi(const TConfigPixEfi& cfg, const TEnderecoPixEfi& endereco) {
    TAcessoPixEfi acesso = ConferirConfigPixEfi(cfg);
    if (!ArquivoExiste(acesso.Certificado)) throw ErroConfigPagamento(kPixEfiSemCertificado);
    // The credentials and the certificate password never travel in clear.
    if (!ComecaComHttps(Aparar(endereco.Base))) throw ErroConfigPagamento(kPixEfiEnderecoInseguro);
    FBase = BaseSemBarra(endereco.Base);
    FChave = acesso.Chave;
    FHttp = std::make_unique<ClienteHttp>(OpcoesHttpPixEfi(acesso, endereco));
    std::optional<Json> token = Requisitar("POST", "/oauth/token", false,
                                           AutorizacaoBasica(acesso.ClientId, acesso.ClientSecret),
                                           "{\"grant_type\":\"client_credentials\"}");
    FToken = token ? TextoJson(*token, "access_token") : std::string();
    if (FToken.empty()) throw ErroRespostaPagamento(kPixEfiSemToken);
}

TAtendePixEfi::~TAtendePixEfi() = default;

std::optional<Json> TAtendePixEfi::Requisitar(const std::string& metodo, const std::string& caminho,
                                              bool naoEncontradoPermitido, const std::string& autorizacao,
                                              const std::string& corpo) {
    const RespostaHttp r = FHttp->Requisitar(
        metodo, FBase + caminho, {{"Authorization", autorizacao}, {"Content-Type", "application/json"}}, corpo);
    return LerRespostaPixEfi(r.status, r.corpo, naoEncontradoPermitido);
}

std::optional<Json> TAtendePixEfi::Consultar(const std::string& txid) {
    return Requisitar("GET", "/v2/cob/" + CodificarUrl(txid), true, "Bearer " + FToken, {});
}

void TAtendePixEfi::Criar(const std::string& txid, Centavos valor, int expiracao) {
    Requisitar("PUT", "/v2/cob/" + CodificarUrl(txid), false, "Bearer " + FToken,
               CorpoCobrancaPix(FChave, valor, expiracao));
}

}  // namespace zv
