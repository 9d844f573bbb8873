#include "payments/pix_efi_regras.h"

#include "common/texto.h"

namespace zv {

bool ExtensaoCertificadoValida(const std::string& caminho) {
    const size_t barra = caminho.find_last_of("/\\");
    const size_t ponto = caminho.rfind('.');
    if (ponto == std::string::npos || (barra != std::string::npos && ponto < barra)) return false;
    const std::string ext = caminho.substr(ponto);
    return IguaisSemCaixaAscii(ext, ".p12") || IguaisSemCaixaAscii(ext, ".pfx");
}

TAcessoPixEfi ConferirConfigPixEfi(const TConfigPixEfi& cfg) {
    if (cfg.Pix.Banco != 1 || !cfg.Pix.UsaApi || cfg.Pix.Chave.empty()) throw ErroConfigPagamento(kPixEfiSemApi);
    if (!cfg.TemEmpresa || cfg.Ambiente != 1) throw ErroConfigPagamento(kPixEfiSemHomologacao);
    TAcessoPixEfi a;
    a.Chave = cfg.Pix.Chave;
    a.Certificado = Aparar(cfg.Certificado);
    a.Senha = cfg.Senha;
    if (cfg.ClientId.empty() || cfg.ClientSecret.empty()) throw ErroConfigPagamento(kPixEfiSemCredenciais);
    a.ClientId = Aparar(cfg.ClientId);
    a.ClientSecret = Aparar(cfg.ClientSecret);
    const std::string homologacao = Aparar(cfg.CertificadoHomologacao);
    if (!homologacao.empty()) {
        // The homologation certificate is issued without a password.
        a.Certificado = homologacao;
        a.Senha.clear();
    }
    if (!ExtensaoCertificadoValida(a.Certificado)) throw ErroConfigPagamento(kPixEfiSemCertificado);
    return a;
}

std::string CorpoCobrancaPix(const std::string& chave, Centavos valor, int expiracao) {
    Json corpo = Json::object();
    corpo["calendario"]["expiracao"] = expiracao;
    corpo["valor"]["original"] = FormatarValorPonto(valor);
    corpo["chave"] = chave;
    return JsonCompacto(corpo);
}

std::optional<Json> LerRespostaPixEfi(int status, const std::string& corpo, bool naoEncontradoPermitido) {
    if (status == 0) throw ErroTransportePagamento(corpo.empty() ? "Falha na requisicao HTTP." : corpo);
    if (naoEncontradoPermitido) {
        if (status == 404) return std::nullopt;
        Json erro;
        if (status == 400 && TentarLerJson(corpo, erro) && erro.is_object()) {
            const Json* m = BuscarCaminho(erro, "mensagem");
            if (m && m->is_string() && IguaisSemCaixaAscii(m->get<std::string>(), kPixEfiNaoEncontrada))
                return std::nullopt;
        }
    }
    if (status < 200 || status >= 300)
        throw ErroHttpPagamento("Efí homologacao: HTTP " + std::to_string(status) + ".", status);
    Json j;
    if (!TentarLerJson(corpo, j) || !j.is_object()) throw ErroRespostaPagamento(kPixEfiRespostaInvalida);
    return j;
}

bool PixEfiRecebido(const Json& cobranca, const std::string& txid, Centavos valor) {
    try {
        if (!cobranca.is_object()) return false;
        if (TextoJson(cobranca, "status") != "CONCLUIDA") return false;
        if (TextoJson(cobranca, "txid") != txid) return false;
        const Json* pix = BuscarCaminho(cobranca, "pix");
        if (!pix || !pix->is_array() || pix->size() != 1 || !(*pix)[0].is_object()) return false;
        const Json& pagamento = (*pix)[0];
        if (TextoJson(pagamento, "txid") != txid) return false;
        if (TextoJson(pagamento, "endToEndId").empty()) return false;
        return ValorDecimalIgual(TextoJson(pagamento, "valor"), valor);
    } catch (const ErroRespostaPagamento&) {
        return false;  // a member that is an object or a list where a text belongs proves nothing
    }
}

}  // namespace zv
