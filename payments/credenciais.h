#pragma once
// uAtendeCredenciaisEfi: the card providers' test credentials, kept per operating-system user,
// per store (CNPJ) and per provider in the user's protected store (plataforma/cofre.h: the
// Secret Service keyring on Linux, written with `secret-tool store`; the registry with DPAPI on
// Windows). This system only reads them; entries are written by the person who sets the store up.
//
// One entry per store and provider, found by application "Zelvora", the provider word ("Efi"
// or "PagBank") and the 14 digits of the store's CNPJ.
// The entry's text: the identifier (Efí client id; for PagBank any non-empty
// text), a line feed, then the secret (Efí client secret or PagBank token) up to the end.
#include <stdexcept>
#include <string>
#include <string_view>

namespace zv {

// The keyring failed or refused (locked, denied, no answer); also a CNPJ without 14 digits.
// Messages never carry any part of a secret.
class ErroCredenciais : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kAplicacaoCredenciais = "Zelvora";
inline constexpr const char* kProvedorEfi = "Efi";
inline constexpr const char* kProvedorPagBank = "PagBank";

// What identifies one entry besides the application.
struct TChaveCredenciais {
    std::string Provedor;  // "Efi" or "PagBank"
    std::string Cnpj;      // exactly 14 digits
};

// Keeps the CNPJ's digits; throws ErroCredenciais when they are not exactly 14.
TChaveCredenciais ChaveCredenciais(const std::string& cnpj, const std::string& provedor);

// Splits the stored text at its first line feed, without trimming (a CR before the line feed
// stays in the identifier). No line feed, or an empty first line: false, both outputs empty.
// Otherwise the identifier is filled and the result says whether the secret is not empty.
bool SepararCredenciais(std::string_view texto, std::string& identificador,
                        std::string& segredo);

// Overwrites the text's bytes with zeros, then empties it.
void ApagarSegredo(std::string& texto);

// The per-user protected store. Fakes stand in for it in tests.
class ICofreSegredos {
public:
    virtual ~ICofreSegredos() = default;
    // Puts the entry's stored text in `texto` and returns true; false when there is no
    // store service or no entry. Throws ErroCredenciais when the service fails or refuses.
    // Never writes and never asks the user anything.
    virtual bool Ler(const TChaveCredenciais& chave, std::string& texto) = 0;
};

// The system's store (plataforma/cofre.h). On Linux no session bus, or no service on it, reads
// as nothing stored; a locked item is a refusal (no unlock prompt is ever raised). Holds no
// state between reads.
class CofreDoSistema : public ICofreSegredos {
public:
    bool Ler(const TChaveCredenciais& chave, std::string& texto) override;
};

// The store of the user running the program.
ICofreSegredos& CofreDoUsuario();

// Empties both outputs, then reads the entry of `provedor` for the store. True when an entry
// was found and its secret is not empty. Throws ErroCredenciais (bad CNPJ, failing store).
bool LerCredenciais(ICofreSegredos& cofre, const std::string& cnpj, const std::string& provedor,
                    std::string& identificador, std::string& segredo);
bool LerCredenciaisEfi(ICofreSegredos& cofre, const std::string& cnpj, std::string& clientId,
                       std::string& clientSecret);
// The identifier line is required but dropped; the secret is the token.
bool LerTokenPagBank(ICofreSegredos& cofre, const std::string& cnpj, std::string& token);

// Same, from the user's own store.
bool LerCredenciaisEfi(const std::string& cnpj, std::string& clientId, std::string& clientSecret);
bool LerTokenPagBank(const std::string& cnpj, std::string& token);

}  // namespace zv
