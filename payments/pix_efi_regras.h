#pragma once
// The rules of the Efí Pix test charges that need no network: the order of the settings checks
// and their texts, the charge body, how an answer is read, and when a charge counts as received.
#include <optional>
#include <string>

#include "common/json.h"
#include "common/valor.h"
#include "payments/pagamentos_comum.h"
#include "payments/pix_copia_e_cola.h"

namespace zv {

inline constexpr const char* kPixEfiSemApi = "Configure a API Pix da Efí no cadastro da empresa.";
inline constexpr const char* kPixEfiSemHomologacao = "Selecione Homologação na API Pix da empresa.";
inline constexpr const char* kPixEfiSemCredenciais = "Informe as credenciais de homologacao da Efi.";
inline constexpr const char* kPixEfiSemCertificado = "Informe o arquivo P12 ou PFX da Efí acessível ao Zelvora.";
inline constexpr const char* kPixEfiEnderecoInseguro = "O endereço da API Pix da Efí deve começar com https://.";
inline constexpr const char* kPixEfiRespostaInvalida = "Resposta da Efí inválida.";
inline constexpr const char* kPixEfiSemToken = "A Efí não retornou a autorização.";
// The 400 form in which the Pix API says a charge does not exist.
inline constexpr const char* kPixEfiNaoEncontrada = "Nenhuma cobrança encontrada para o txid informado";

// The store's Efí settings as the database holds them.
struct TConfigPixEfi {
    TConfigPix Pix;                 // bank index, API flag and key
    bool TemEmpresa = false;        // the EMPRESA row exists
    int Ambiente = 0;               // API_PIX_AMBIENTE: 1 is homologation
    std::string Certificado;        // CERTIFICADO_GERENCIANET, trimmed
    std::string Senha;              // SENHA_CERT_GERENCIANET, as stored
    std::string ClientId, ClientSecret;
    std::string CertificadoHomologacao;  // ATENDE_CONFIG.PIX_CERT_HOMOLOG, trimmed; empty when absent
};

// What the client uses once the settings passed their checks.
struct TAcessoPixEfi {
    std::string Chave;
    std::string Certificado, Senha;
    std::string ClientId, ClientSecret;  // trimmed
};

// Where the client goes: the [Pagamentos] homologation URL and the extra trusted authorities.
struct TEnderecoPixEfi {
    std::string Base;       // absolute HTTPS URL; a trailing slash is dropped
    std::string CaArquivo;  // PEM file of extra trusted authorities (optional)
    int ConexaoMs = 5000;
    int RespostaMs = 8000;
};

// The checks in their order, each failing with its own text (ErroConfigPagamento). The last
// check, that the certificate file exists, is the client's, since it touches the disk.
TAcessoPixEfi ConferirConfigPixEfi(const TConfigPixEfi& cfg);
// ".p12" or ".pfx", letters in any case.
bool ExtensaoCertificadoValida(const std::string& caminho);

// {"calendario":{"expiracao":N},"valor":{"original":"57.90"},"chave":"..."}
std::string CorpoCobrancaPix(const std::string& chave, Centavos valor, int expiracao);

// Reads an answer of the Pix API. Status 0 (no answer) is an ErroTransportePagamento with the
// HTTP client's message; when `naoEncontradoPermitido`, 404 and the 400 "no charge for this txid"
// form give none; any other status outside 200-299 fails with "Efí homologacao: HTTP %d."; a body
// that is not a JSON object fails with kPixEfiRespostaInvalida.
std::optional<Json> LerRespostaPixEfi(int status, const std::string& corpo, bool naoEncontradoPermitido);

// Paid, for exactly this txid and exactly this amount, by exactly one payment. Never throws.
bool PixEfiRecebido(const Json& cobranca, const std::string& txid, Centavos valor);

}  // namespace zv
