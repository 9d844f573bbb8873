#pragma once
// Text, number and money helpers shared by every part of the system. Texts are UTF-8.
#include <cstdint>
#include <string>
#include <vector>

#include "common/datahora.h"
#include "common/valor.h"

namespace zv {

// The characters "0" to "9" of a text, in order.
std::string SoDigitos(const std::string& s);
// Upper-cases a-z (ASCII only) and maps the accented capitals to plain letters; other
// characters (lower-case accented ones included) are kept as they are.
std::string SemAcentos(const std::string& s);
// Full, accent-aware upper and lower casing of the Latin-1 range (what the ERP's texts hold).
std::string Maiusculas(const std::string& s);
std::string Minusculas(const std::string& s);
std::string Aparar(const std::string& s);  // trims blanks and control characters at both ends
bool ComecaCom(const std::string& s, const std::string& prefixo);
bool TerminaCom(const std::string& s, const std::string& sufixo);
bool ContemSemCaixa(const std::string& s, const std::string& trecho);  // case-insensitive
bool IguaisSemCaixa(const std::string& a, const std::string& b);
std::string Substituir(const std::string& s, const std::string& de, const std::string& para);
// Every field, empty ones included ("a,,b" gives 3); an empty text gives no field.
std::vector<std::string> Dividir(const std::string& s, char sep);
// Count and cut by characters (code points), never splitting a UTF-8 sequence.
size_t TamanhoUtf8(const std::string& s);
std::string CopiarUtf8(const std::string& s, size_t inicio, size_t quantidade);  // 0-based
// Replaces invalid UTF-8 sequences by U+FFFD.
std::string Utf8Valido(const std::string& s);
// Latin-1 (ISO-8859-1) bytes to UTF-8 and back ("?" for what Latin-1 cannot hold).
std::string Latin1ParaUtf8(const std::string& s);
std::string Utf8ParaLatin1(const std::string& s);
// Windows-1252 (the ANSI code page of the stores' Windows) to UTF-8 and back ("?" for what it
// cannot hold).
std::string Win1252ParaUtf8(const std::string& s);
std::string Utf8ParaWin1252(const std::string& s);
// A character a Windows-1252 text can hold.
bool Win1252Tem(uint32_t cp);
// Reads the code point that starts at byte i and moves i past it. An invalid sequence
// gives false, with i moved by one byte (cp is then U+FFFD).
bool LerCodigoUtf8(const std::string& s, size_t& i, uint32_t& cp);
void AcrescentarUtf8(std::string& saida, uint32_t cp);

// Any text made safe to quote inside one log line: tabs and line breaks (CR, LF, NEL, the
// Unicode line and paragraph separators) become a blank, every other control character
// (C0, DEL, C1) and the bidirectional overrides become "?", invalid UTF-8 becomes U+FFFD.
// Printable characters, accented letters and emoji are kept.
std::string TextoParaLog(const std::string& s);
// A text for a log line: each secret given replaced by "***", then cut to at most max
// characters (code points). Empty secrets are ignored.
std::string TrechoSeguro(const std::string& texto, size_t max, const std::string& segredo1,
                         const std::string& segredo2 = {});

// Strict integer parsing: the whole trimmed text must be a number (optional sign, digits).
bool TentarInt64(const std::string& s, int64_t& v);
int64_t Int64Ou(const std::string& s, int64_t padrao);
int IntOu(const std::string& s, int padrao);
// Floating number with "." as decimal separator; false when the text is not a number.
bool TentarNumero(const std::string& s, double& v);

// "R$ " + value with thousands dot and decimal comma, two places: R$ 1.234,50
std::string FormatarReais(double valor);
std::string FormatarReais(Centavos c);
// Value with two places and a decimal comma, no currency sign or thousands dot: 12,50
std::string FormatarDecimal2(double valor);
double Arredondar2(double v);  // half away from zero, on the decimal value

// "domingo" ... "sábado", for 1 (Sunday) to 7 (Saturday); empty outside that range.
std::string NomeDiaSemana(int dia);
// "yyyy-mm-dd hh:nn:ss" read by position (a "T" or anything else between is ignored);
// 0 when the values do not form a valid date and time.
TDateTime LerDataHora(const std::string& s);

}  // namespace zv
