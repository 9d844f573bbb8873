#include "common/datahora.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "plataforma/so.h"

namespace zv {

namespace {

constexpr int64_t kMsPorDia = 86400000;

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DiasDoCivil(int64_t a, int64_t m, int64_t d) {
    a -= m <= 2;
    const int64_t era = (a >= 0 ? a : a - 399) / 400;
    const int64_t ano = a - era * 400;
    const int64_t diaAno = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t diaEra = ano * 365 + ano / 4 - ano / 100 + diaAno;
    return era * 146097 + diaEra - 719468;
}

void CivilDosDias(int64_t z, int& ano, int& mes, int& dia) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t diaEra = z - era * 146097;
    const int64_t anoEra = (diaEra - diaEra / 1460 + diaEra / 36524 - diaEra / 146096) / 365;
    const int64_t diaAno = diaEra - (365 * anoEra + anoEra / 4 - anoEra / 100);
    const int64_t mp = (5 * diaAno + 2) / 153;
    dia = static_cast<int>(diaAno - (153 * mp + 2) / 5 + 1);
    mes = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    ano = static_cast<int>(anoEra + era * 400 + (mes <= 2));
}

const int64_t kDia1899 = DiasDoCivil(1899, 12, 30);

int64_t DivPiso(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// A TDateTime as milliseconds on a straight line. Before 1899-12-30 the value's fraction
// still counts forward from midnight (-1.25 is 1899-12-29 06:00), so it is taken apart.
// Rounding to whole milliseconds here is what keeps 10:00:00 from reading as 09:59:59.
int64_t ParaMs(TDateTime t) {
    if (!std::isfinite(t)) return 0;
    const double inteiro = std::trunc(t);
    const double fracao = std::fabs(t - inteiro);
    return static_cast<int64_t>(inteiro) * kMsPorDia + std::llround(fracao * kMsPorDia);
}

TDateTime DeMs(int64_t ms) {
    const int64_t dia = DivPiso(ms, kMsPorDia);
    const double fracao = static_cast<double>(ms - dia * kMsPorDia) / kMsPorDia;
    return dia >= 0 ? static_cast<double>(dia) + fracao : static_cast<double>(dia) - fracao;
}

bool Bissexto(int ano) { return (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0; }

TDateTime DeTm(const std::tm& tm, int milis) {
    return CodificarDataHora(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                             tm.tm_sec > 59 ? 59 : tm.tm_sec, milis);
}

}  // namespace

bool DataValida(int ano, int mes, int dia) {
    if (ano < 1 || ano > 9999 || mes < 1 || mes > 12 || dia < 1) return false;
    static const int kDias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int max = kDias[mes - 1];
    if (mes == 2 && Bissexto(ano)) max = 29;
    return dia <= max;
}

bool TentarCodificarDataHora(const PartesData& p, TDateTime& saida) {
    if (!DataValida(p.ano, p.mes, p.dia)) return false;
    if (p.hora < 0 || p.hora > 23 || p.minuto < 0 || p.minuto > 59 || p.segundo < 0 || p.segundo > 59 ||
        p.milis < 0 || p.milis > 999)
        return false;
    const int64_t dia = DiasDoCivil(p.ano, p.mes, p.dia) - kDia1899;
    const int64_t ms = ((p.hora * 60LL + p.minuto) * 60 + p.segundo) * 1000 + p.milis;
    saida = DeMs(dia * kMsPorDia + ms);
    return true;
}

TDateTime CodificarDataHora(int ano, int mes, int dia, int hora, int minuto, int segundo, int milis) {
    TDateTime t = 0;
    if (!TentarCodificarDataHora(PartesData{ano, mes, dia, hora, minuto, segundo, milis}, t)) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "Data e hora inválidas: %04d-%02d-%02d %02d:%02d:%02d.%03d", ano, mes, dia,
                      hora, minuto, segundo, milis);
        throw std::invalid_argument(buf);
    }
    return t;
}

PartesData DecodificarDataHora(TDateTime t) {
    const int64_t ms = ParaMs(t);
    const int64_t dia = DivPiso(ms, kMsPorDia);
    int64_t resto = ms - dia * kMsPorDia;
    PartesData p;
    CivilDosDias(dia + kDia1899, p.ano, p.mes, p.dia);
    p.milis = static_cast<int>(resto % 1000);
    resto /= 1000;
    p.segundo = static_cast<int>(resto % 60);
    resto /= 60;
    p.minuto = static_cast<int>(resto % 60);
    p.hora = static_cast<int>(resto / 60);
    return p;
}

TDateTime SoData(TDateTime t) { return static_cast<double>(DivPiso(ParaMs(t), kMsPorDia)); }

int DiaDaSemana(TDateTime t) {
    // 1899-12-30 was a Saturday.
    const int64_t dia = DivPiso(ParaMs(t), kMsPorDia);
    return static_cast<int>(((dia + 6) % 7 + 7) % 7) + 1;
}

int64_t SegundosEntre(TDateTime a, TDateTime b) { return std::llabs(ParaMs(a) - ParaMs(b)) / 1000; }
int64_t MinutosEntre(TDateTime a, TDateTime b) { return std::llabs(ParaMs(a) - ParaMs(b)) / 60000; }
int64_t HorasEntre(TDateTime a, TDateTime b) { return std::llabs(ParaMs(a) - ParaMs(b)) / 3600000; }
int64_t DiasEntre(TDateTime a, TDateTime b) { return std::llabs(ParaMs(a) - ParaMs(b)) / kMsPorDia; }

TDateTime SomarSegundos(TDateTime t, int64_t s) { return DeMs(ParaMs(t) + s * 1000); }
TDateTime SomarMinutos(TDateTime t, int64_t m) { return DeMs(ParaMs(t) + m * 60000); }
TDateTime SomarDias(TDateTime t, int64_t d) { return DeMs(ParaMs(t) + d * kMsPorDia); }

std::string FormatarDataHora(const std::string& formato, TDateTime t) {
    const PartesData p = DecodificarDataHora(t);
    auto combina = [&](size_t i, const char* token) {
        for (size_t k = 0; token[k]; ++k) {
            if (i + k >= formato.size()) return false;
            if (std::tolower(static_cast<unsigned char>(formato[i + k])) != token[k]) return false;
        }
        return true;
    };
    auto num = [](int v, int digitos) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%0*d", digitos, v);
        return std::string(buf);
    };
    std::string r;
    size_t i = 0;
    while (i < formato.size()) {
        if (combina(i, "yyyy")) {
            r += num(p.ano, 4);
            i += 4;
        } else if (combina(i, "yy")) {
            r += num(p.ano % 100, 2);
            i += 2;
        } else if (combina(i, "mm")) {
            r += num(p.mes, 2);
            i += 2;
        } else if (combina(i, "dd")) {
            r += num(p.dia, 2);
            i += 2;
        } else if (combina(i, "hh")) {
            r += num(p.hora, 2);
            i += 2;
        } else if (combina(i, "nn")) {
            r += num(p.minuto, 2);
            i += 2;
        } else if (combina(i, "ss")) {
            r += num(p.segundo, 2);
            i += 2;
        } else if (combina(i, "zzz")) {
            r += num(p.milis, 3);
            i += 3;
        } else {
            r += formato[i++];
        }
    }
    return r;
}

TDateTime DeTempoUnix(int64_t segundosUtc) {
    const std::time_t tt = static_cast<std::time_t>(segundosUtc);
    std::tm tm{};
    if (!so::HoraLocal(tt, tm)) return 0;
    return DeTm(tm, 0);
}

namespace {

// The fields of a local time, summer time left for mktime to decide.
std::tm TmLocal(TDateTime t) {
    const PartesData p = DecodificarDataHora(t);
    std::tm tm{};
    tm.tm_year = p.ano - 1900;
    tm.tm_mon = p.mes - 1;
    tm.tm_mday = p.dia;
    tm.tm_hour = p.hora;
    tm.tm_min = p.minuto;
    tm.tm_sec = p.segundo;
    tm.tm_isdst = -1;
    return tm;
}

}  // namespace

int64_t ParaTempoUnix(TDateTime t) {
    std::tm tm = TmLocal(t);
    return static_cast<int64_t>(std::mktime(&tm));
}

int DeslocamentoLocalMinutos(TDateTime t) {
    std::tm local = TmLocal(t);
    const std::time_t instante = std::mktime(&local);
    if (instante == static_cast<std::time_t>(-1)) return 0;
    // mktime may move a wall time that does not exist (a DST gap); take the fields it settled on.
    std::tm comoUtc = local;
    const std::time_t mesmoRelogioEmUtc = so::DeHoraUtc(comoUtc);
    return static_cast<int>((mesmoRelogioEmUtc - instante) / 60);
}

TDateTime AgoraSistema() {
    const auto desde1970 = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(desde1970).count();
    std::tm tm{};
    so::HoraLocal(static_cast<std::time_t>(ms / 1000), tm);
    return DeTm(tm, static_cast<int>(ms % 1000));
}

}  // namespace zv
