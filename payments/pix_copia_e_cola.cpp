#include "payments/pix_copia_e_cola.h"

#include <cstdint>
#include <cstdio>

#include "common/texto.h"

namespace zv {

namespace {

std::string MinusculasAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string MaiusculasAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool EhDigito(char c) { return c >= '0' && c <= '9'; }

bool EhAlfanumericoAscii(char c) {
    return EhDigito(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Next code point of a UTF-8 text; an invalid byte reads as -1 and is skipped alone.
int32_t ProximoCodigo(const std::string& s, size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    int32_t cp = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        n = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 3;
        cp = b0 & 0x07;
    } else {
        ++i;
        return -1;
    }
    if (i + n >= s.size()) {
        ++i;
        return -1;
    }
    for (size_t k = 1; k <= n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += n + 1;
    return cp;
}

// The accented letters that merchant names and cities carry, as Latin-1 code points.
char SemAcentoPix(int32_t cp) {
    static const char16_t kDe[] = u"ÁÀÂÃÄÉÈÊËÍÌÎÏÓÒÔÕÖÚÙÛÜÇÑáàâãäéèêëíìîïóòôõöúùûüçñ";
    static const char kPara[] = "AAAAAEEEEIIIIOOOOOUUUUCNaaaaaeeeeiiiiooooouuuucn";
    for (size_t k = 0; kDe[k] != 0; ++k)
        if (static_cast<int32_t>(kDe[k]) == cp) return kPara[k];
    return 0;
}

}  // namespace

std::string NormalizarChavePorTipo(const std::string& chave, int tipo) {
    switch (tipo) {
        case 0:
            return SoDigitos(chave);
        case 1: {
            const std::string d = SoDigitos(chave);
            if (d.size() == 13 && ComecaCom(d, "55")) return "+" + d;
            return "+55" + d;
        }
        case 2:
        case 3:
            return MinusculasAscii(Aparar(chave));
        default:
            return NormalizarChavePix(chave);
    }
}

std::string NormalizarChavePix(const std::string& chave) {
    const std::string t = Aparar(chave);
    if (t.find('@') != std::string::npos) return MinusculasAscii(t);
    if (TamanhoUtf8(t) == 36 && CopiarUtf8(t, 8, 1) == "-" && CopiarUtf8(t, 13, 1) == "-")
        return MinusculasAscii(t);
    const std::string d = SoDigitos(t);
    if (ComecaCom(t, "+")) return "+" + d;
    if (d.size() == 13 && ComecaCom(d, "55")) return "+" + d;
    if (d.size() == 11 && !CpfValido(d) && d[2] == '9') return "+55" + d;
    if (d.size() == 10) return "+55" + d;
    return d;
}

bool CpfValido(const std::string& digitos) {
    if (digitos.size() != 11) return false;
    bool iguais = true;
    for (char c : digitos) {
        if (!EhDigito(c)) return false;
        if (c != digitos[0]) iguais = false;
    }
    if (iguais) return false;
    auto digito = [&](size_t i) { return digitos[i - 1] - '0'; };  // 1-based
    auto verificador = [](int soma) {
        const int r = soma % 11;
        return r < 2 ? 0 : 11 - r;
    };
    int s1 = 0;
    for (size_t i = 1; i <= 9; ++i) s1 += digito(i) * static_cast<int>(11 - i);
    if (verificador(s1) != digito(10)) return false;
    int s2 = 0;
    for (size_t i = 1; i <= 10; ++i) s2 += digito(i) * static_cast<int>(12 - i);
    return verificador(s2) == digito(11);
}

std::string LimparTextoPix(const std::string& texto, size_t maximo) {
    std::string r;
    r.reserve(texto.size());
    for (size_t i = 0; i < texto.size();) {
        const int32_t cp = ProximoCodigo(texto, i);
        if (const char plano = SemAcentoPix(cp)) {
            r += plano;
        } else if (cp >= 32 && cp <= 126) {
            r += static_cast<char>(cp);
        }
    }
    const size_t ini = r.find_first_not_of(' ');
    if (ini == std::string::npos) return {};
    const size_t fim = r.find_last_not_of(' ');
    return r.substr(ini, fim - ini + 1).substr(0, maximo);
}

std::string CampoPix(const std::string& id, const std::string& valor) {
    std::string tam = std::to_string(TamanhoUtf8(valor));
    if (tam.size() < 2) tam = "0" + tam;
    return id + tam + valor;
}

std::string Crc16Pix(const std::string& texto) {
    uint16_t crc = 0xFFFF;
    for (unsigned char c : texto) {
        crc ^= static_cast<uint16_t>(c) << 8;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    char buf[5];
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(crc));
    return buf;
}

std::string GerarPixCopiaECola(const std::string& chave, const std::string& nome,
                               const std::string& cidade, const std::string& referencia,
                               Centavos valor) {
    std::string txid;
    for (char c : referencia) {
        if (txid.size() == 25) break;
        if (EhAlfanumericoAscii(c)) txid += c;
    }
    if (txid.empty()) txid = "***";

    std::string p = CampoPix("00", "01");
    p += CampoPix("26", CampoPix("00", "br.gov.bcb.pix") + CampoPix("01", NormalizarChavePix(chave)));
    p += CampoPix("52", "0000");
    p += CampoPix("53", "986");
    if (valor.valor > 0) {
        const int64_t c = valor.valor % 100;
        p += CampoPix("54", std::to_string(valor.valor / 100) + (c < 10 ? ".0" : ".") + std::to_string(c));
    }
    p += CampoPix("58", "BR");
    p += CampoPix("59", LimparTextoPix(MaiusculasAscii(nome), 25));
    p += CampoPix("60", LimparTextoPix(MaiusculasAscii(cidade), 15));
    p += CampoPix("62", CampoPix("05", txid));
    p += "6304";
    return p + Crc16Pix(p);
}

std::string GerarPixCopiaECola(const std::string& chave, const std::string& nome,
                               const std::string& cidade, const std::string& referencia,
                               double valor) {
    return GerarPixCopiaECola(chave, nome, cidade, referencia, Centavos::DeReais(valor));
}

}  // namespace zv
