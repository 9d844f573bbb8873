#pragma once
// What the payment provider clients share and what can be checked without any network: the
// error classes the follow-up workers log by name, money as the providers write it, dates with
// the local UTC offset, Base64 and URL encoding, and typed reads of provider answers.
// Pure: no database, no HTTP.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/datahora.h"
#include "common/json.h"
#include "common/valor.h"

namespace zv {

// Every failure of a provider client is one of these. Texts are fixed and never carry a client
// id, a secret, a token or a certificate password; the workers log only the class name.
class ErroPagamento : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char* Classe() const { return "ErroPagamento"; }
};
// The store's settings or the caller's arguments do not allow the request.
class ErroConfigPagamento : public ErroPagamento {
public:
    using ErroPagamento::ErroPagamento;
    const char* Classe() const override { return "ErroConfigPagamento"; }
};
// The provider answered with a status outside 200-299.
class ErroHttpPagamento : public ErroPagamento {
public:
    ErroHttpPagamento(const std::string& texto, int status) : ErroPagamento(texto), status_(status) {}
    int Status() const { return status_; }
    const char* Classe() const override { return "ErroHttpPagamento"; }

private:
    int status_;
};
// The answer is not what the client can read (not a JSON object, or a member of the wrong type).
class ErroRespostaPagamento : public ErroPagamento {
public:
    using ErroPagamento::ErroPagamento;
    const char* Classe() const override { return "ErroRespostaPagamento"; }
};
// No answer at all: connection refused, time-out, TLS or client certificate refused. Carries the
// HTTP client's own message.
class ErroTransportePagamento : public ErroPagamento {
public:
    using ErroPagamento::ErroPagamento;
    const char* Classe() const override { return "ErroTransportePagamento"; }
};

// The name a worker logs for an error: the payment classes by their own name, anything else by
// its type name without the namespace ("ErroBanco", "std::bad_alloc").
std::string NomeDoErro(const std::exception& e);

// --- money
// Decimal text with "." as separator ("57.9", "57.90", "1234.5678") in ten-thousandths of a real,
// the precision the amounts are compared at. False for a comma, grouping, an exponent, a sign,
// blanks, a value with more than four decimal places that are not zeros, or a whole part of more
// than 13 digits (above kMaiorValorInteiro reais): such an amount is refused, never matched.
inline constexpr int64_t kMaiorValorInteiro = 9999999999999LL;
bool LerValorDecimal(const std::string& texto, int64_t& decimosMilesimos);
// The text states exactly `valor`.
bool ValorDecimalIgual(const std::string& texto, Centavos valor);
// "57.90": two places, "." as separator, no grouping; "-0.05" for negatives.
std::string FormatarValorPonto(Centavos valor);

// --- dates (local time)
// "yyyy-mm-dd".
std::string FormatarDataIso(TDateTime t);
// "2025-02-01T18:45:00.000-03:00"; "Z" in place of the offset when it is zero.
std::string FormatarDataHoraIso(TDateTime t, int deslocamentoMinutos);

// --- encodings
std::string Base64(const std::string& bytes);  // one line, with padding
// Percent-encodes every byte but A-Z a-z 0-9 - _ . ~
std::string CodificarUrl(const std::string& texto);
// "Basic " + Base64 of "trimmed id:trimmed secret".
std::string AutorizacaoBasica(const std::string& id, const std::string& segredo);
// A base URL without its trailing slashes, so request paths can be appended.
std::string BaseSemBarra(const std::string& url);
// The text starts with "https://" (letters in any case).
bool ComecaComHttps(const std::string& url);
// ASCII letters compared without regard to case; every other byte exactly.
bool IguaisSemCaixaAscii(const std::string& a, const std::string& b);

// --- typed reads of provider answers
// A member that is absent or JSON null takes the default; a member of another type than the one
// read is an ErroRespostaPagamento. A dotted name walks nested objects; a step that is not an
// object reads as absent.
const Json* BuscarCaminho(const Json& j, const std::string& caminho);
// Text of a string, number or boolean member; "" when absent or null; objects and arrays fail.
std::string TextoJson(const Json& j, const std::string& caminho);
// A whole number (not a float, not a string).
int64_t InteiroJson(const Json& j, const std::string& caminho, int64_t padrao);
// The member as an object / array; nullptr when absent or null.
const Json* ObjetoJson(const Json& j, const std::string& caminho);
const Json* ListaJson(const Json& j, const std::string& caminho);

}  // namespace zv
