#pragma once
// The operating-system user's own protected store, where the card providers' test
// credentials are kept per store (CNPJ digits) and per provider word ("Efi", "PagBank"):
// the Secret Service of the D-Bus session on Linux (attributes application, provedor, cnpj);
// on Windows the value "Credenciais" (REG_BINARY, a DPAPI blob of UTF-16LE text) under
// HKEY_CURRENT_USER\Software\DravSoft\<aplicacao>\<provedor>CartaoHomologacao\<cnpj>.
// Only read here; the text is the entry's plain text as UTF-8.
#include <stdexcept>
#include <string>

namespace zv::so {

// The store failed or refused (locked, denied, a blob of another user). Never carries any part
// of a secret.
class ErroCofre : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Puts the entry's text in `texto` and returns true; false when there is no store or no entry.
// Every copy of the plain text other than `texto` is overwritten before it is released.
bool LerSegredoDoUsuario(const std::string& aplicacao, const std::string& provedor, const std::string& cnpj,
                         std::string& texto);

// Overwrites the bytes with zeros in a way the compiler keeps.
void ZerarMemoria(void* p, size_t n);

}  // namespace zv::so
