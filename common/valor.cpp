#include "common/valor.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "common/texto.h"

namespace zv {

namespace {

bool IguaisAscii(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Shortest text that reads back as the same double: "12.5", "12", "1e+20".
std::string NumeroCurto(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

// Rounds the decimal the double stands for (its shortest round-trip text), so 2.675 gives
// 268 although the nearest double lies just below 2.675.
Centavos Centavos::DeReais(double reais) {
    Centavos c;
    if (!std::isfinite(reais) || reais == 0) return c;
    const double limite = static_cast<double>(std::numeric_limits<int64_t>::max()) / 100.0;
    if (std::fabs(reais) >= limite) {
        c.valor = reais > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
        return c;
    }
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(reais), std::chars_format::fixed);
    const std::string txt(buf, r.ptr);
    const size_t ponto = txt.find('.');
    const std::string inteira = txt.substr(0, ponto);
    const std::string frac = ponto == std::string::npos ? std::string() : txt.substr(ponto + 1);
    int64_t v = 0;
    for (char ch : inteira) v = v * 10 + (ch - '0');
    int64_t cents = 0;
    for (size_t i = 0; i < 2; ++i) cents = cents * 10 + (i < frac.size() ? frac[i] - '0' : 0);
    v = v * 100 + cents;
    if (frac.size() > 2 && frac[2] >= '5') ++v;
    c.valor = reais < 0 ? -v : v;
    return c;
}

Valor Valor::Preenchido(TipoValor tipo) {
    Valor v;
    v.tipo_ = tipo;
    v.nulo_ = false;
    return v;
}

Valor Valor::Nulo(TipoValor tipo) {
    Valor v;
    v.tipo_ = tipo;
    v.nulo_ = true;
    return v;
}

Valor Valor::Texto(std::string s) {
    Valor v = Preenchido(TipoValor::Texto);
    v.texto_ = std::move(s);
    return v;
}

Valor Valor::Inteiro(int64_t i) {
    Valor v = Preenchido(TipoValor::Inteiro);
    v.inteiro_ = i;
    return v;
}

Valor Valor::Numero(double d) {
    Valor v = Preenchido(TipoValor::Numero);
    v.numero_ = d;
    return v;
}

Valor Valor::Moeda(Centavos c) {
    Valor v = Preenchido(TipoValor::Moeda);
    v.inteiro_ = c.valor;
    return v;
}

Valor Valor::Data(TDateTime d) {
    Valor v = Preenchido(TipoValor::Data);
    v.numero_ = d;
    return v;
}

Valor Valor::DataHora(TDateTime d) {
    Valor v = Preenchido(TipoValor::DataHora);
    v.numero_ = d;
    return v;
}

Valor Valor::Blob(std::string texto) {
    Valor v = Preenchido(TipoValor::Blob);
    v.texto_ = std::move(texto);
    return v;
}

std::string Valor::ComoTexto() const {
    if (nulo_) return "";
    switch (tipo_) {
        case TipoValor::Texto:
        case TipoValor::Blob:
            return texto_;
        case TipoValor::Inteiro:
            return std::to_string(inteiro_);
        case TipoValor::Numero:
            return NumeroCurto(numero_);
        case TipoValor::Moeda: {
            const int64_t a = inteiro_ < 0 ? -inteiro_ : inteiro_;
            std::string s = std::to_string(a / 100) + "." + (a % 100 < 10 ? "0" : "") + std::to_string(a % 100);
            return inteiro_ < 0 ? "-" + s : s;
        }
        case TipoValor::Data:
            return FormatarDataHora("yyyy-mm-dd", numero_);
        case TipoValor::DataHora:
            return FormatarDataHora("yyyy-mm-dd hh:nn:ss", numero_);
        case TipoValor::Nulo:
            break;
    }
    return "";
}

int64_t Valor::ComoInt64() const {
    if (nulo_) return 0;
    switch (tipo_) {
        case TipoValor::Inteiro:
            return inteiro_;
        case TipoValor::Moeda:
            return inteiro_ / 100 + (std::llabs(inteiro_ % 100) >= 50 ? (inteiro_ < 0 ? -1 : 1) : 0);
        case TipoValor::Numero:
        case TipoValor::Data:
        case TipoValor::DataHora: {
            if (!std::isfinite(numero_) || std::fabs(numero_) >= 9.2e18) return 0;
            return std::llround(numero_);
        }
        case TipoValor::Texto:
        case TipoValor::Blob: {
            int64_t v = 0;
            if (TentarInt64(texto_, v)) return v;
            double d = 0;
            if (TentarNumero(Aparar(texto_), d) && std::isfinite(d) && std::fabs(d) < 9.2e18) return std::llround(d);
            return 0;
        }
        case TipoValor::Nulo:
            break;
    }
    return 0;
}

int Valor::ComoInteiro() const {
    const int64_t v = ComoInt64();
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) return 0;
    return static_cast<int>(v);
}

double Valor::ComoNumero() const {
    if (nulo_) return 0;
    switch (tipo_) {
        case TipoValor::Inteiro:
            return static_cast<double>(inteiro_);
        case TipoValor::Moeda:
            return static_cast<double>(inteiro_) / 100.0;
        case TipoValor::Numero:
        case TipoValor::Data:
        case TipoValor::DataHora:
            return numero_;
        case TipoValor::Texto:
        case TipoValor::Blob: {
            double d = 0;
            return TentarNumero(Aparar(texto_), d) ? d : 0;
        }
        case TipoValor::Nulo:
            break;
    }
    return 0;
}

Centavos Valor::ComoMoeda() const {
    if (nulo_) return {};
    switch (tipo_) {
        case TipoValor::Moeda:
            return Centavos{inteiro_};
        case TipoValor::Inteiro:
            return Centavos{inteiro_ * 100};
        default:
            return Centavos::DeReais(ComoNumero());
    }
}

TDateTime Valor::ComoDataHora() const {
    if (nulo_) return 0;
    switch (tipo_) {
        case TipoValor::Data:
        case TipoValor::DataHora:
        case TipoValor::Numero:
            return numero_;
        case TipoValor::Inteiro:
            return static_cast<double>(inteiro_);
        case TipoValor::Texto:
        case TipoValor::Blob:
            return LerDataHora(Aparar(texto_));
        default:
            return 0;
    }
}

void Registro::Adicionar(std::string nome, Valor v) {
    nomes_.push_back(std::move(nome));
    valores_.push_back(std::move(v));
}

bool Registro::TemCampo(const std::string& nome) const {
    for (const auto& n : nomes_)
        if (IguaisAscii(n, nome)) return true;
    return false;
}

const Valor& Registro::Campo(const std::string& nome) const {
    for (size_t i = 0; i < nomes_.size(); ++i)
        if (IguaisAscii(nomes_[i], nome)) return valores_[i];
    throw std::out_of_range("Campo " + nome + " não encontrado");
}

}  // namespace zv
