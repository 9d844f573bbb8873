#pragma once
// Local date-time as a count of days since 1899-12-30 (the ERP's own representation):
// 0 means "no date". Differences are compared in whole units, truncated.
#include <cstdint>
#include <string>

namespace zv {

using TDateTime = double;

struct PartesData {
    int ano = 0, mes = 0, dia = 0, hora = 0, minuto = 0, segundo = 0, milis = 0;
};

bool DataValida(int ano, int mes, int dia);
// Throws std::invalid_argument when the parts do not form a valid date and time.
TDateTime CodificarDataHora(int ano, int mes, int dia, int hora = 0, int minuto = 0, int segundo = 0, int milis = 0);
bool TentarCodificarDataHora(const PartesData& p, TDateTime& saida);
PartesData DecodificarDataHora(TDateTime t);
TDateTime SoData(TDateTime t);
// 1 = Sunday ... 7 = Saturday
int DiaDaSemana(TDateTime t);

int64_t SegundosEntre(TDateTime a, TDateTime b);
int64_t MinutosEntre(TDateTime a, TDateTime b);
int64_t HorasEntre(TDateTime a, TDateTime b);
int64_t DiasEntre(TDateTime a, TDateTime b);
TDateTime SomarSegundos(TDateTime t, int64_t s);
TDateTime SomarMinutos(TDateTime t, int64_t m);
TDateTime SomarDias(TDateTime t, int64_t d);

// Format with the tokens yyyy, yy, mm, dd, hh, nn, ss, zzz (anything else is copied).
std::string FormatarDataHora(const std::string& formato, TDateTime t);

// Local time conversions.
TDateTime DeTempoUnix(int64_t segundosUtc);
int64_t ParaTempoUnix(TDateTime t);
// The local offset from UTC, in minutes, in force at local time t (-180 for UTC-3).
int DeslocamentoLocalMinutos(TDateTime t);
TDateTime AgoraSistema();

// Where time matters the code asks a clock, so tests can move it.
class IRelogio {
public:
    virtual ~IRelogio() = default;
    virtual TDateTime Agora() const = 0;
};

class RelogioSistema : public IRelogio {
public:
    TDateTime Agora() const override { return AgoraSistema(); }
};

}  // namespace zv
