// Loader of the store's Pix settings: the only part of uPixCopiaECola that needs the database.
#include <iterator>

#include "common/banco.h"
#include "common/texto.h"
#include "core/esquema_loja.h"
#include "payments/pix_copia_e_cola.h"

namespace zv {

namespace {

struct ColunasBanco {
    const char* chave;     // nullptr: this bank keeps no key in EMPRESA
    const char* usaApi;    // nullptr: no API flag
};

// Indexed by EMPRESA.API_PIX_BANCO.
constexpr ColunasBanco kBancos[] = {
    {"CHAVE_PIX_BB", "USAAPIPIX_BB"},
    {"CHAVE_PIX_GERENCIANET", "USAAPIPIX_GERENCIANET"},
    {nullptr, nullptr},
    {"CHAVE_PIX_SICOOB", "USAAPIPIX_SICOOB"},
    {"CHAVE_PIX_BRADESCO", "USAAPIPIX_BRADESCO"},
    {"CHAVE_PIX_OUTROS", nullptr},
    {nullptr, "USAAPIPIX_MERCADOPAGO"},
    {"CHAVE_PIX_SICRED", "USAAPIPIX_SICRED"},
    {"CHAVE_PIX_CAIXA", "USAAPIPIX_CAIXA"},
};

bool FlagS(const Valor& v) { return Maiusculas(Aparar(v.ComoTexto())) == "S"; }

}  // namespace

TConfigPix LerConfigPix(Conexao& con, int empresa) {
    TConfigPix cfg;
    // A database without the Pix columns behaves as a store without Pix.
    if (!EsquemaLoja(con).PixEmpresa) return cfg;
    {
        Resultado q = empresa > 0
            ? con.Abrir("SELECT * FROM EMPRESA WHERE CODIGO = :C", {{"C", empresa}})
            : con.Abrir("SELECT FIRST 1 * FROM EMPRESA ORDER BY CODIGO");
        if (q.Vazio()) return cfg;
        cfg.Banco = q.Campo("API_PIX_BANCO").ComoInteiro();
        if (!q.TemCampo("API_PIX_TIPO_CHAVE_PIX")) return cfg;  // no key without its type
        cfg.TipoChave = q.Campo("API_PIX_TIPO_CHAVE_PIX").ComoInteiro();
        if (q.TemCampo("PIX_ESTATICO")) cfg.Estatico = FlagS(q.Campo("PIX_ESTATICO"));
        if (cfg.Banco >= 0 && cfg.Banco < static_cast<int>(std::size(kBancos))) {
            const ColunasBanco& b = kBancos[cfg.Banco];
            if (b.usaApi && q.TemCampo(b.usaApi)) cfg.UsaApi = FlagS(q.Campo(b.usaApi));
            if (b.chave && q.TemCampo(b.chave)) {
                const std::string chave = Aparar(q.Campo(b.chave).ComoTexto());
                if (!chave.empty()) cfg.Chave = NormalizarChavePorTipo(chave, cfg.TipoChave);
            }
        }
    }
    return cfg;
}

}  // namespace zv
