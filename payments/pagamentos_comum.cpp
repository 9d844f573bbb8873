#include "payments/pagamentos_comum.h"

#include <cxxabi.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <typeinfo>

#include "common/texto.h"

namespace zv {

std::string NomeDoErro(const std::exception& e) {
    if (auto* p = dynamic_cast<const ErroPagamento*>(&e)) return p->Classe();
    const char* bruto = typeid(e).name();
    int estado = 0;
    std::unique_ptr<char, void (*)(void*)> nome(abi::__cxa_demangle(bruto, nullptr, nullptr, &estado), std::free);
    std::string r = estado == 0 && nome ? std::string(nome.get()) : std::string(bruto);
    if (r.rfind("zv::", 0) == 0) r.erase(0, 4);
    return r;
}

bool LerValorDecimal(const std::string& texto, int64_t& decimosMilesimos) {
    size_t i = 0;
    int64_t inteiro = 0;
    int digitos = 0;
    for (; i < texto.size() && texto[i] >= '0' && texto[i] <= '9'; ++i, ++digitos) {
        // Checked before the digit is taken: past kMaiorValorInteiro the amount is no payment
        // of ours, and the products below stay far inside 64 bits.
        if (inteiro > kMaiorValorInteiro / 10) return false;
        inteiro = inteiro * 10 + (texto[i] - '0');
    }
    int64_t fracao = 0;
    int casas = 0;
    if (i < texto.size() && texto[i] == '.') {
        for (++i; i < texto.size() && texto[i] >= '0' && texto[i] <= '9'; ++i, ++digitos) {
            if (casas < 4) {
                fracao = fracao * 10 + (texto[i] - '0');
                ++casas;
            } else if (texto[i] != '0') {
                return false;  // finer than the comparison can hold: never rounded into a match
            }
        }
    }
    if (i != texto.size() || digitos == 0) return false;
    for (; casas < 4; ++casas) fracao *= 10;
    decimosMilesimos = inteiro * 10000 + fracao;
    return true;
}

bool ValorDecimalIgual(const std::string& texto, Centavos valor) {
    int64_t v = 0;
    // Compared in ten-thousandths without multiplying the order's amount, whatever it holds.
    return LerValorDecimal(texto, v) && v % 100 == 0 && v / 100 == valor.valor;
}

std::string FormatarValorPonto(Centavos valor) {
    const int64_t v = valor.valor;
    const uint64_t a = v < 0 ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
    std::string centavos = std::to_string(a % 100);
    if (centavos.size() < 2) centavos.insert(0, "0");
    return (v < 0 ? "-" : "") + std::to_string(a / 100) + "." + centavos;
}

std::string FormatarDataIso(TDateTime t) { return FormatarDataHora("yyyy-mm-dd", t); }

std::string FormatarDataHoraIso(TDateTime t, int deslocamentoMinutos) {
    std::string r = FormatarDataHora("yyyy-mm-dd", t) + "T" + FormatarDataHora("hh:nn:ss.zzz", t);
    if (deslocamentoMinutos == 0) return r + "Z";
    const int a = deslocamentoMinutos < 0 ? -deslocamentoMinutos : deslocamentoMinutos;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", deslocamentoMinutos < 0 ? '-' : '+', a / 60, a % 60);
    return r + buf;
}

std::string Base64(const std::string& bytes) {
    static const char kTabela[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string r;
    r.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        r += kTabela[(n >> 18) & 63];
        r += kTabela[(n >> 12) & 63];
        r += kTabela[(n >> 6) & 63];
        r += kTabela[n & 63];
    }
    if (i < bytes.size()) {
        uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        r += kTabela[(n >> 18) & 63];
        r += kTabela[(n >> 12) & 63];
        r += i + 1 < bytes.size() ? kTabela[(n >> 6) & 63] : '=';
        r += '=';
    }
    return r;
}

std::string CodificarUrl(const std::string& texto) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : texto) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            r += static_cast<char>(c);
        } else {
            r += '%';
            r += kHex[c >> 4];
            r += kHex[c & 15];
        }
    }
    return r;
}

std::string AutorizacaoBasica(const std::string& id, const std::string& segredo) {
    return "Basic " + Base64(Aparar(id) + ":" + Aparar(segredo));
}

std::string BaseSemBarra(const std::string& url) {
    std::string r = Aparar(url);
    while (!r.empty() && r.back() == '/') r.pop_back();
    return r;
}

bool IguaisSemCaixaAscii(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x -= 32;
        if (y >= 'a' && y <= 'z') y -= 32;
        if (x != y) return false;
    }
    return true;
}

bool ComecaComHttps(const std::string& url) {
    return url.size() >= 8 && IguaisSemCaixaAscii(url.substr(0, 8), "https://");
}

const Json* BuscarCaminho(const Json& j, const std::string& caminho) {
    const Json* atual = &j;
    size_t ini = 0;
    while (true) {
        if (!atual->is_object()) return nullptr;
        const size_t ponto = caminho.find('.', ini);
        const std::string nome = caminho.substr(ini, ponto == std::string::npos ? std::string::npos : ponto - ini);
        auto it = atual->find(nome);
        if (it == atual->end()) return nullptr;
        atual = &*it;
        if (ponto == std::string::npos) break;
        ini = ponto + 1;
    }
    return atual->is_null() ? nullptr : atual;
}

std::string TextoJson(const Json& j, const std::string& caminho) {
    const Json* v = BuscarCaminho(j, caminho);
    if (!v) return {};
    if (v->is_object() || v->is_array()) throw ErroRespostaPagamento("Resposta com \"" + caminho + "\" que nao e texto.");
    Json envelope = Json::object();
    envelope["v"] = *v;
    return JsonTexto(envelope, "v");
}

int64_t InteiroJson(const Json& j, const std::string& caminho, int64_t padrao) {
    const Json* v = BuscarCaminho(j, caminho);
    if (!v) return padrao;
    if (v->is_number_integer()) return v->get<int64_t>();
    if (v->is_number_unsigned() && v->get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) return v->get<int64_t>();
    throw ErroRespostaPagamento("Resposta com \"" + caminho + "\" que nao e numero inteiro.");
}

const Json* ObjetoJson(const Json& j, const std::string& caminho) {
    const Json* v = BuscarCaminho(j, caminho);
    if (v && !v->is_object()) throw ErroRespostaPagamento("Resposta com \"" + caminho + "\" que nao e objeto.");
    return v;
}

const Json* ListaJson(const Json& j, const std::string& caminho) {
    const Json* v = BuscarCaminho(j, caminho);
    if (v && !v->is_array()) throw ErroRespostaPagamento("Resposta com \"" + caminho + "\" que nao e lista.");
    return v;
}

}  // namespace zv
