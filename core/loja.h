#pragma once
// The store's settings as one immutable snapshot. The configuration load builds a new one and
// swaps it in whole; a turn keeps the snapshot it started with, so it never sees half a reload.
#include <memory>
#include <string>

#include "common/json.h"

namespace zv {

// Outside endpoints and local settings of Zelvora.ini that are not store settings.
struct Enderecos {
    std::string evolutionUrl;  // gateway base, ends in "/"
    std::string evolutionApiKey;
    std::string mapaUrl;       // ends in "?q="
    std::string efiPixUrl, efiCobrancasUrl, pagBankUrl, mercadoPagoUrl;
    std::string mercadoPagoPrefixoTeste = "TEST-";
    std::string caArquivo;
    std::string servidorPadrao;  // relay base URL used when neither database nor ini names one
    bool permitirHttp = false;   // [Teste] PermitirHttp: plain http to other machines (test setups)
};

struct TRegrasEntrega;  // delivery fee rules (assistant/taxa_entrega.h)

// Turns of different contacts answered at once ([Atendimento] Simultaneos, 1 to the maximum).
// Unset, the pool grows with the demand up to the default: a turn waiting on the model costs a
// worker thread and an idle database attachment, both given back after a minute of idleness.
inline constexpr int kSimultaneosPadrao = 128;
inline constexpr int kSimultaneosMax = 128;

struct TConfigLoja {
    // --- read from Zelvora.ini when the engine is created
    bool FNaoEnviar = false;
    bool FSimulador = false;
    Enderecos FEnderecos;
    int FSimultaneos = kSimultaneosPadrao;

    // --- the store (database and ini, reloaded every minute)
    int FEmpresaCodigo = 0;
    std::string FCnpj, FToken, FCidade, FUF, FNomeLoja, FServidor;
    int FIdCidade = 0;
    bool FFazEntrega = true, FMostrarQtd = false, FBuscaPrincipio = false;
    int FPausaMin = 120;
    std::shared_ptr<const TRegrasEntrega> FRegras;
    std::string FChavePix;
    bool FTemPixBanco = false, FUsaPixBanco = false;
    std::string FCartaoProvedor, FCartaoId, FCartaoSegredo;
    int FLembreteMin = 20, FEncerrarMin = 15;
    int FVigiaHoras = 1, FVigiaIni = 7, FVigiaFim = 20;
    std::string FSystemPrompt;
    Json FTools;  // null until the catalogue is built
    bool FToolsPrincipio = false;
};

using TConfigLojaPtr = std::shared_ptr<const TConfigLoja>;

// Card payment links can be used with these settings.
bool CartaoConfigurado(const TConfigLoja& cfg);

}  // namespace zv
