// The text, number, money and date helpers that read what customers, the relay and the
// database hand us.
#include <cmath>

#include "common/texto.h"
#include "fuzz/apoio.h"

using namespace zv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    const auto partes = fuzz::Partes(dados, tamanho, 3);
    const std::string& s = partes[0];

    const std::string valido = Utf8Valido(s);
    fuzz::Exigir(Utf8Valido(valido) == valido, "Utf8Valido output is not valid UTF-8");
    const std::string w = Win1252ParaUtf8(s);
    fuzz::Exigir(Utf8Valido(w) == w, "Win1252ParaUtf8 output is not valid UTF-8");
    const std::string l = Latin1ParaUtf8(s);
    fuzz::Exigir(Utf8Valido(l) == l, "Latin1ParaUtf8 output is not valid UTF-8");
    (void)Utf8ParaWin1252(s);
    (void)Utf8ParaLatin1(s);

    const std::string log = TextoParaLog(s);
    for (unsigned char c : log) fuzz::Exigir(c >= 0x20 && c != 0x7F, "control byte left in a log text");
    fuzz::Exigir(Utf8Valido(log) == log, "log text is not valid UTF-8");

    const std::string digitos = SoDigitos(s);
    for (char c : digitos) fuzz::Exigir(c >= '0' && c <= '9', "SoDigitos kept a non-digit");
    (void)SemAcentos(s);
    (void)SemAcentos(Maiusculas(s));
    (void)Minusculas(s);
    (void)Aparar(s);
    const size_t n = TamanhoUtf8(s);
    const size_t inicio = partes[1].size() % (n + 1);
    const std::string pedaco = CopiarUtf8(s, inicio, partes[2].size());
    fuzz::Exigir(TamanhoUtf8(pedaco) <= partes[2].size(), "CopiarUtf8 gave more than asked");
    (void)Dividir(s, ',');
    (void)Substituir(s, partes[1], partes[2]);
    (void)ContemSemCaixa(s, partes[1]);
    (void)IguaisSemCaixa(s, partes[1]);
    (void)TrechoSeguro(s, partes[2].size(), partes[1], partes[2]);

    int64_t i = 0;
    if (TentarInt64(s, i)) (void)FormatarReais(Centavos{i});
    double d = 0;
    if (TentarNumero(s, d)) {
        if (std::isfinite(d) && std::fabs(d) < 1e15) {
            (void)FormatarReais(d);
            (void)FormatarDecimal2(d);
            (void)Arredondar2(d);
            (void)Centavos::DeReais(d);
        }
    }
    (void)IntOu(s, 0);
    const TDateTime t = LerDataHora(s);
    if (t != 0) {
        (void)FormatarDataHora("yyyy-mm-dd hh:nn:ss", t);
        (void)DiaDaSemana(t);
        (void)NomeDiaSemana(DiaDaSemana(t));
    }
    return 0;
}
