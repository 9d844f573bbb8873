#pragma once
// uPixCopiaECola: the store's Pix settings and the static Pix BR Code ("copia e cola")
// payload with its CRC. Pure: the settings loader lives in pix_config_banco.cpp.
#include <string>

#include "common/valor.h"

namespace zv {

class Conexao;

struct TConfigPix {
    int Banco = -1;        // EMPRESA.API_PIX_BANCO; -1 when no row was read
    bool UsaApi = false;   // the bank's API flag column holds "S"
    bool Estatico = false; // EMPRESA.PIX_ESTATICO holds "S"
    int TipoChave = 0;     // 0 CPF/CNPJ, 1 phone, 2 e-mail, 3 random, other: detected
    std::string Chave;     // normalised by TipoChave; empty when none
};

// Types 0 to 3 by their own rule; any other type is detected (NormalizarChavePix).
std::string NormalizarChavePorTipo(const std::string& chave, int tipo);
// Detects e-mail, random key, phone or CPF/CNPJ from the text itself.
std::string NormalizarChavePix(const std::string& chave);
// 11 digits, not all equal, both check digits right.
bool CpfValido(const std::string& digitos);
// Accented letters to plain ones, only codes 32..126 kept, trimmed, first `maximo` characters.
std::string LimparTextoPix(const std::string& texto, size_t maximo);
// id + two-digit (at least) length + value.
std::string CampoPix(const std::string& id, const std::string& valor);
// CRC-16/CCITT-FALSE as four upper-case hexadecimal digits.
std::string Crc16Pix(const std::string& texto);

// The static payload for `valor`; no amount field when it is not above zero.
std::string GerarPixCopiaECola(const std::string& chave, const std::string& nome,
                               const std::string& cidade, const std::string& referencia,
                               Centavos valor);
// Same, with the amount in reais rounded to cents.
std::string GerarPixCopiaECola(const std::string& chave, const std::string& nome,
                               const std::string& cidade, const std::string& referencia,
                               double valor);

// Reads the Pix settings of company `empresa` (the first company when 0 or below). Never
// raises: what could not be read stays as in an empty record.
TConfigPix LerConfigPix(Conexao& con, int empresa);

}  // namespace zv
