#include "payments/credenciais.h"

#include <memory>

#include "common/texto.h"
#include "plataforma/cofre.h"

namespace zv {

TChaveCredenciais ChaveCredenciais(const std::string& cnpj, const std::string& provedor) {
    std::string digitos = SoDigitos(cnpj);
    if (digitos.size() != 14)
        throw ErroCredenciais("CNPJ da empresa invalido para gravar as credenciais.");
    return {provedor, std::move(digitos)};
}

bool SepararCredenciais(std::string_view texto, std::string& identificador,
                        std::string& segredo) {
    ApagarSegredo(identificador);
    ApagarSegredo(segredo);
    const size_t quebra = texto.find('\n');
    if (quebra == std::string_view::npos || quebra == 0) return false;
    identificador.assign(texto.substr(0, quebra));
    segredo.assign(texto.substr(quebra + 1));
    return !segredo.empty();
}

void ApagarSegredo(std::string& texto) {
    if (!texto.empty()) so::ZerarMemoria(texto.data(), texto.size());
    texto.clear();
}

namespace {

// Wipes the stored text on every way out, exceptions included.
struct ApagarAoSair {
    std::string& texto;
    ~ApagarAoSair() { ApagarSegredo(texto); }
};

}  // namespace

bool CofreDoSistema::Ler(const TChaveCredenciais& chave, std::string& texto) {
    ApagarSegredo(texto);
    try {
        return so::LerSegredoDoUsuario(kAplicacaoCredenciais, chave.Provedor, chave.Cnpj, texto);
    } catch (const so::ErroCofre& e) {
        throw ErroCredenciais(e.what());
    }
}

ICofreSegredos& CofreDoUsuario() {
    static CofreDoSistema cofre;
    return cofre;
}

bool LerCredenciais(ICofreSegredos& cofre, const std::string& cnpj, const std::string& provedor,
                    std::string& identificador, std::string& segredo) {
    ApagarSegredo(identificador);
    ApagarSegredo(segredo);
    const TChaveCredenciais chave = ChaveCredenciais(cnpj, provedor);
    std::string texto;
    ApagarAoSair apagar{texto};
    if (!cofre.Ler(chave, texto)) return false;
    return SepararCredenciais(texto, identificador, segredo);
}

bool LerCredenciaisEfi(ICofreSegredos& cofre, const std::string& cnpj, std::string& clientId,
                       std::string& clientSecret) {
    return LerCredenciais(cofre, cnpj, kProvedorEfi, clientId, clientSecret);
}

bool LerTokenPagBank(ICofreSegredos& cofre, const std::string& cnpj, std::string& token) {
    std::string identificador;
    ApagarAoSair apagar{identificador};
    return LerCredenciais(cofre, cnpj, kProvedorPagBank, identificador, token);
}

bool LerCredenciaisEfi(const std::string& cnpj, std::string& clientId,
                       std::string& clientSecret) {
    return LerCredenciaisEfi(CofreDoUsuario(), cnpj, clientId, clientSecret);
}

bool LerTokenPagBank(const std::string& cnpj, std::string& token) {
    return LerTokenPagBank(CofreDoUsuario(), cnpj, token);
}

}  // namespace zv
