#pragma once
// A typed database value and a row of named values. Used by the database layer and by
// pure code that reads rows without knowing about the database.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/datahora.h"

namespace zv {

enum class TipoValor { Nulo, Texto, Inteiro, Numero, Moeda, Data, DataHora, Blob };

// Money with exactly two decimal places, kept as cents.
struct Centavos {
    int64_t valor = 0;
    static Centavos DeReais(double reais);  // rounded half away from zero
    double Reais() const { return static_cast<double>(valor) / 100.0; }
    bool operator==(const Centavos&) const = default;
};

class Valor {
public:
    Valor() = default;  // untyped null
    static Valor Nulo(TipoValor tipo = TipoValor::Texto);
    static Valor Texto(std::string s);
    static Valor Inteiro(int64_t v);
    static Valor Numero(double v);
    static Valor Moeda(Centavos c);
    static Valor Data(TDateTime d);
    static Valor DataHora(TDateTime d);
    static Valor Blob(std::string texto);  // text blob

    Valor(const char* s) : Valor(Texto(s)) {}
    Valor(const std::string& s) : Valor(Texto(s)) {}
    Valor(int v) : Valor(Inteiro(v)) {}
    Valor(int64_t v) : Valor(Inteiro(v)) {}
    Valor(double v) : Valor(Numero(v)) {}
    Valor(Centavos c) : Valor(Moeda(c)) {}

    TipoValor Tipo() const { return tipo_; }
    bool EhNulo() const { return nulo_; }

    // Conversions as the ERP's tools read fields: null reads as "" / 0.
    // Text of a number: "12.5" (shortest form), money "12.50", dates "yyyy-mm-dd[ hh:nn:ss]".
    std::string ComoTexto() const;
    int ComoInteiro() const;      // 0 when null or not a number; fractions rounded half away from zero
    int64_t ComoInt64() const;    // 0 when null or not a number
    double ComoNumero() const;    // 0 when null or not a number
    Centavos ComoMoeda() const;
    TDateTime ComoDataHora() const;  // 0 when null

private:
    static Valor Preenchido(TipoValor tipo);  // a non-null value of that type, still empty
    TipoValor tipo_ = TipoValor::Nulo;
    bool nulo_ = true;
    std::string texto_;
    int64_t inteiro_ = 0;  // also cents for Moeda
    double numero_ = 0;    // also the date-time
};

// One row: column names as the database gives them (upper case), in select order.
class Registro {
public:
    void Adicionar(std::string nome, Valor v);
    bool TemCampo(const std::string& nome) const;  // case-insensitive
    // Throws std::out_of_range with the column name when the row has no such column.
    const Valor& Campo(const std::string& nome) const;
    const std::vector<std::string>& Nomes() const { return nomes_; }
    const Valor& operator[](size_t i) const { return valores_.at(i); }
    size_t Tamanho() const { return valores_.size(); }

private:
    std::vector<std::string> nomes_;
    std::vector<Valor> valores_;
};

}  // namespace zv
