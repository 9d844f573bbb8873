#include "common/texto.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace zv {

namespace {

uint32_t MaiusculaCodigo(uint32_t cp) {
    if (cp >= 'a' && cp <= 'z') return cp - 32;
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
    switch (cp) {
        case 0xFF: return 0x178;
        case 0x153: return 0x152;
        case 0x161: return 0x160;
        case 0x17E: return 0x17D;
        default: return cp;
    }
}

uint32_t MinusculaCodigo(uint32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;
    switch (cp) {
        case 0x178: return 0xFF;
        case 0x152: return 0x153;
        case 0x160: return 0x161;
        case 0x17D: return 0x17E;
        default: return cp;
    }
}

// Applies f to every valid code point; bytes of invalid sequences pass through untouched.
template <typename F>
std::string MapearCodigos(const std::string& s, F f) {
    std::string r;
    r.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const size_t ini = i;
        uint32_t cp = 0;
        if (LerCodigoUtf8(s, i, cp))
            AcrescentarUtf8(r, f(cp));
        else
            r.append(s, ini, i - ini);
    }
    return r;
}

bool EhBranco(unsigned char c) { return c <= ' '; }

std::string Com2Casas(int64_t centavos, bool milhar) {
    const bool negativo = centavos < 0;
    // Negated as unsigned so the most negative value survives.
    const uint64_t a = negativo ? 0 - static_cast<uint64_t>(centavos) : static_cast<uint64_t>(centavos);
    std::string inteira = std::to_string(a / 100);
    if (milhar) {
        std::string comPontos;
        const size_t n = inteira.size();
        for (size_t i = 0; i < n; ++i) {
            if (i > 0 && (n - i) % 3 == 0) comPontos += '.';
            comPontos += inteira[i];
        }
        inteira = comPontos;
    }
    const unsigned frac = static_cast<unsigned>(a % 100);
    std::string r = negativo ? "-" : "";
    r += inteira;
    r += ',';
    r += static_cast<char>('0' + frac / 10);
    r += static_cast<char>('0' + frac % 10);
    return r;
}

int CampoNumerico(const std::string& s, size_t inicio, size_t tamanho) {
    if (inicio >= s.size()) return 0;
    int64_t v = 0;
    if (!TentarInt64(s.substr(inicio, tamanho), v)) return 0;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return 0;
    return static_cast<int>(v);
}

}  // namespace

bool LerCodigoUtf8(const std::string& s, size_t& i, uint32_t& cp) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) {
        cp = c;
        ++i;
        return true;
    }
    size_t n = 0;
    uint32_t v = 0, minimo = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 1;
        v = c & 0x1F;
        minimo = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 2;
        v = c & 0x0F;
        minimo = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 3;
        v = c & 0x07;
        minimo = 0x10000;
    } else {
        cp = 0xFFFD;
        ++i;
        return false;
    }
    if (i + n >= s.size()) {
        cp = 0xFFFD;
        ++i;
        return false;
    }
    for (size_t k = 1; k <= n; ++k) {
        const unsigned char d = b(i + k);
        if ((d & 0xC0) != 0x80) {
            cp = 0xFFFD;
            ++i;
            return false;
        }
        v = (v << 6) | (d & 0x3F);
    }
    if (v < minimo || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        cp = 0xFFFD;
        ++i;
        return false;
    }
    cp = v;
    i += n + 1;
    return true;
}

void AcrescentarUtf8(std::string& saida, uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        saida += static_cast<char>(cp);
    } else if (cp < 0x800) {
        saida += static_cast<char>(0xC0 | (cp >> 6));
        saida += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        saida += static_cast<char>(0xE0 | (cp >> 12));
        saida += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        saida += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        saida += static_cast<char>(0xF0 | (cp >> 18));
        saida += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        saida += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        saida += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string SoDigitos(const std::string& s) {
    std::string r;
    for (char c : s)
        if (c >= '0' && c <= '9') r += c;
    return r;
}

std::string SemAcentos(const std::string& s) {
    static const char32_t kDe[] = U"ÁÀÂÃÄÉÈÊËÍÌÎÏÓÒÔÕÖÚÙÛÜÇÑ";
    static const char kPara[] = "AAAAAEEEEIIIIOOOOOUUUUCN";
    return MapearCodigos(s, [](uint32_t cp) -> uint32_t {
        if (cp >= 'a' && cp <= 'z') return cp - 32;
        for (size_t k = 0; kDe[k]; ++k)
            if (kDe[k] == cp) return static_cast<unsigned char>(kPara[k]);
        return cp;
    });
}

std::string Maiusculas(const std::string& s) { return MapearCodigos(s, MaiusculaCodigo); }
std::string Minusculas(const std::string& s) { return MapearCodigos(s, MinusculaCodigo); }

std::string Aparar(const std::string& s) {
    size_t ini = 0, fim = s.size();
    while (ini < fim && EhBranco(static_cast<unsigned char>(s[ini]))) ++ini;
    while (fim > ini && EhBranco(static_cast<unsigned char>(s[fim - 1]))) --fim;
    return s.substr(ini, fim - ini);
}

bool ComecaCom(const std::string& s, const std::string& prefixo) {
    return s.size() >= prefixo.size() && s.compare(0, prefixo.size(), prefixo) == 0;
}

bool TerminaCom(const std::string& s, const std::string& sufixo) {
    return s.size() >= sufixo.size() && s.compare(s.size() - sufixo.size(), sufixo.size(), sufixo) == 0;
}

bool ContemSemCaixa(const std::string& s, const std::string& trecho) {
    return Maiusculas(s).find(Maiusculas(trecho)) != std::string::npos;
}

bool IguaisSemCaixa(const std::string& a, const std::string& b) { return Maiusculas(a) == Maiusculas(b); }

std::string Substituir(const std::string& s, const std::string& de, const std::string& para) {
    if (de.empty()) return s;
    std::string r;
    size_t pos = 0;
    while (true) {
        const size_t achou = s.find(de, pos);
        if (achou == std::string::npos) break;
        r.append(s, pos, achou - pos);
        r += para;
        pos = achou + de.size();
    }
    r.append(s, pos, std::string::npos);
    return r;
}

std::vector<std::string> Dividir(const std::string& s, char sep) {
    std::vector<std::string> r;
    if (s.empty()) return r;
    size_t pos = 0;
    while (true) {
        const size_t achou = s.find(sep, pos);
        if (achou == std::string::npos) {
            r.push_back(s.substr(pos));
            break;
        }
        r.push_back(s.substr(pos, achou - pos));
        pos = achou + 1;
    }
    return r;
}

size_t TamanhoUtf8(const std::string& s) {
    size_t n = 0, i = 0;
    uint32_t cp = 0;
    while (i < s.size()) {
        LerCodigoUtf8(s, i, cp);
        ++n;
    }
    return n;
}

std::string CopiarUtf8(const std::string& s, size_t inicio, size_t quantidade) {
    size_t i = 0, n = 0;
    uint32_t cp = 0;
    while (i < s.size() && n < inicio) {
        LerCodigoUtf8(s, i, cp);
        ++n;
    }
    const size_t de = i;
    n = 0;
    while (i < s.size() && n < quantidade) {
        LerCodigoUtf8(s, i, cp);
        ++n;
    }
    return s.substr(de, i - de);
}

std::string Utf8Valido(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    size_t i = 0;
    uint32_t cp = 0;
    while (i < s.size()) {
        const size_t ini = i;
        if (LerCodigoUtf8(s, i, cp))
            r.append(s, ini, i - ini);
        else
            AcrescentarUtf8(r, 0xFFFD);
    }
    return r;
}

std::string Latin1ParaUtf8(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    for (char c : s) AcrescentarUtf8(r, static_cast<unsigned char>(c));
    return r;
}

namespace {

// Every code point of a UTF-8 text through `byte` (which gives the 8-bit character).
template <typename F>
std::string ParaOitoBits(const std::string& s, F byte) {
    std::string r;
    r.reserve(s.size());
    size_t i = 0;
    uint32_t cp = 0;
    while (i < s.size()) {
        LerCodigoUtf8(s, i, cp);
        r += byte(cp);
    }
    return r;
}

}  // namespace

std::string Utf8ParaLatin1(const std::string& s) {
    return ParaOitoBits(s, [](uint32_t cp) { return cp <= 0xFF ? static_cast<char>(cp) : '?'; });
}

namespace {

// 0x80..0x9F of Windows-1252; the five unassigned bytes map to the C1 control of the same value.
constexpr uint16_t kWin1252Alto[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string Win1252ParaUtf8(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    for (char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        AcrescentarUtf8(r, c >= 0x80 && c <= 0x9F ? kWin1252Alto[c - 0x80] : c);
    }
    return r;
}

bool Win1252Tem(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return true;
    for (unsigned k = 0; k < 32; ++k)
        if (kWin1252Alto[k] == cp) return cp > 0xFF;  // the five unassigned bytes hold nothing
    return false;
}

std::string Utf8ParaWin1252(const std::string& s) {
    return ParaOitoBits(s, [](uint32_t cp) {
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
        for (unsigned k = 0; k < 32; ++k)
            if (kWin1252Alto[k] == cp) return static_cast<char>(0x80 + k);
        return '?';
    });
}

namespace {

// The whole trimmed text must be the number; a lone "+" sign is accepted, "+-" is not.
template <typename T, typename... Formato>
bool LerNumeroExato(const std::string& s, T& v, Formato... formato) {
    const std::string t = Aparar(s);
    if (t.empty()) return false;
    const char* ini = t.data();
    const char* fim = t.data() + t.size();
    if (*ini == '+') {
        ++ini;
        if (ini == fim || *ini == '-') return false;
    }
    T r{};
    const auto res = std::from_chars(ini, fim, r, formato...);
    if (res.ec != std::errc() || res.ptr != fim) return false;
    v = r;
    return true;
}

}  // namespace

bool TentarInt64(const std::string& s, int64_t& v) { return LerNumeroExato(s, v); }

int64_t Int64Ou(const std::string& s, int64_t padrao) {
    int64_t v = 0;
    return TentarInt64(s, v) ? v : padrao;
}

int IntOu(const std::string& s, int padrao) {
    int64_t v = 0;
    if (!TentarInt64(s, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return padrao;
    return static_cast<int>(v);
}

bool TentarNumero(const std::string& s, double& v) {
    double r = 0;
    if (!LerNumeroExato(s, r, std::chars_format::general) || !std::isfinite(r)) return false;
    v = r;
    return true;
}

std::string FormatarReais(Centavos c) { return "R$ " + Com2Casas(c.valor, true); }
std::string FormatarReais(double valor) { return FormatarReais(Centavos::DeReais(valor)); }
std::string FormatarDecimal2(double valor) { return Com2Casas(Centavos::DeReais(valor).valor, false); }

double Arredondar2(double v) {
    if (!std::isfinite(v) || std::fabs(v) >= 9e16) return v;
    return Centavos::DeReais(v).Reais();
}

std::string NomeDiaSemana(int dia) {
    static const char* const kNomes[] = {"domingo",      "segunda-feira", "terça-feira", "quarta-feira",
                                         "quinta-feira", "sexta-feira",   "sábado"};
    if (dia < 1 || dia > 7) return "";
    return kNomes[dia - 1];
}

TDateTime LerDataHora(const std::string& s) {
    PartesData p;
    p.ano = CampoNumerico(s, 0, 4);
    p.mes = CampoNumerico(s, 5, 2);
    p.dia = CampoNumerico(s, 8, 2);
    p.hora = CampoNumerico(s, 11, 2);
    p.minuto = CampoNumerico(s, 14, 2);
    p.segundo = CampoNumerico(s, 17, 2);
    TDateTime t = 0;
    return TentarCodificarDataHora(p, t) ? t : 0;
}

std::string TextoParaLog(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    size_t i = 0;
    uint32_t cp = 0;
    while (i < s.size()) {
        LerCodigoUtf8(s, i, cp);  // an invalid byte comes back as U+FFFD
        if (cp == '\t' || cp == '\r' || cp == '\n' || cp == 0x85 || cp == 0x2028 || cp == 0x2029)
            r += ' ';
        else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
                 (cp >= 0x2066 && cp <= 0x2069))
            r += '?';
        else
            AcrescentarUtf8(r, cp);
    }
    return r;
}

std::string TrechoSeguro(const std::string& texto, size_t max, const std::string& segredo1,
                         const std::string& segredo2) {
    std::string s = texto;
    // The longer one first, so a secret that holds the other is never left half shown.
    const bool primeiroMaior = segredo1.size() >= segredo2.size();
    for (const std::string* segredo : {primeiroMaior ? &segredo1 : &segredo2, primeiroMaior ? &segredo2 : &segredo1})
        if (!segredo->empty()) s = Substituir(s, *segredo, "***");
    return CopiarUtf8(s, 0, max);
}

}  // namespace zv
