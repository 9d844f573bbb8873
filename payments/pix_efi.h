#pragma once
// uAtendePixEfi: test Pix charges (the Pix API resource "cob") on Efí's homologation
// environment, over mutual TLS with the store's PKCS#12 certificate. One instance per look of
// the Pix worker: the constructor checks the settings, then takes a fresh OAuth token (none is
// cached). Every failure is an ErroPagamento (see pagamentos_comum.h).
#include <memory>
#include <optional>
#include <string>

#include "common/http.h"
#include "common/json.h"
#include "common/valor.h"
#include "payments/pix_efi_regras.h"

namespace zv {

class Conexao;

// The store's Efí settings: LerConfigPix, the EMPRESA columns of the Efí API and
// ATENDE_CONFIG.PIX_CERT_HOMOLOG when that column exists. Database errors pass on.
TConfigPixEfi LerConfigPixEfi(Conexao& con, int empresa);

// The HTTP options of the Pix client: certificate and password, no redirects, its time-outs.
OpcoesHttp OpcoesHttpPixEfi(const TAcessoPixEfi& acesso, const TEnderecoPixEfi& endereco);

class TAtendePixEfi {
public:
    // Checks the settings in their order (before any request), then asks for the token.
    TAtendePixEfi(const TConfigPixEfi& cfg, const TEnderecoPixEfi& endereco);
    // The same, with the settings read from the store database.
    TAtendePixEfi(Conexao& con, int empresa, const TEnderecoPixEfi& endereco);
    TAtendePixEfi(const TAtendePixEfi&) = delete;
    TAtendePixEfi& operator=(const TAtendePixEfi&) = delete;
    ~TAtendePixEfi();

    // The charge, or none when it does not exist.
    std::optional<Json> Consultar(const std::string& txid);
    // Creates (or replaces) the charge for `valor`, expiring `expiracao` seconds after creation.
    void Criar(const std::string& txid, Centavos valor, int expiracao);
    static bool Recebido(const Json& cobranca, const std::string& txid, Centavos valor) {
        return PixEfiRecebido(cobranca, txid, valor);
    }

private:
    std::optional<Json> Requisitar(const std::string& metodo, const std::string& caminho, bool naoEncontradoPermitido,
                                   const std::string& autorizacao, const std::string& corpo);

    std::string FBase;
    std::string FChave;
    std::string FToken;
    std::unique_ptr<ClienteHttp> FHttp;
};

}  // namespace zv
