// Loader of the delivery fee rules: the only part of uTaxaEntrega that needs the database.
#include "assistant/taxa_entrega.h"
#include "common/banco.h"
#include "common/texto.h"
#include "core/esquema_loja.h"

namespace zv {

namespace {

bool FlagS(const Valor& v) { return Maiusculas(Aparar(v.ComoTexto())) == "S"; }

Resultado AbrirEmpresa(Conexao& con, int empresa, const std::string& colunas) {
    if (empresa > 0)
        return con.Abrir("SELECT " + colunas + " FROM EMPRESA WHERE CODIGO = :C", {{"C", empresa}});
    return con.Abrir("SELECT FIRST 1 " + colunas + " FROM EMPRESA ORDER BY CODIGO");
}

}  // namespace

TRegrasEntrega CarregarRegrasEntrega(Conexao& con, int empresa) {
    TRegrasEntrega r;
    const TEsquemaLoja& esquema = EsquemaLoja(con);
    if (!esquema.EntregaRegras) {
        // An older EMPRESA without the newer columns: the default fee alone, no list.
        Resultado q = AbrirEmpresa(con, empresa, "TAXA_ENTREGA_PADRAO");
        if (!q.Vazio()) r.TaxaPadrao = q.Campo("TAXA_ENTREGA_PADRAO").ComoNumero();
        return r;
    }
    Resultado q = AbrirEmpresa(
        con, empresa, "TAXA_ENTREGA_PADRAO, ENTREGA_GRATIS, ENTREGA_GRATIS_ACIMA, ENTREGA_SO_BAIRROS");
    if (!q.Vazio()) {
        r.TaxaPadrao = q.Campo("TAXA_ENTREGA_PADRAO").ComoNumero();
        r.SempreGratis = FlagS(q.Campo("ENTREGA_GRATIS"));
        r.GratisAcima = q.Campo("ENTREGA_GRATIS_ACIMA").ComoNumero();
        r.SoBairros = FlagS(q.Campo("ENTREGA_SO_BAIRROS"));
    }
    if (esquema.TaxaPorBairro) {  // no neighbourhood table in this database: no list
        Resultado b = con.Abrir("SELECT BAIRRO, TAXA FROM TAXA_ENTREGA_BAIRRO ORDER BY BAIRRO");
        std::vector<std::string> bairros;
        std::vector<double> taxas;
        for (; !b.Fim(); b.Proximo()) {
            std::string nome = Aparar(b.Campo("BAIRRO").ComoTexto());
            if (nome.empty()) continue;
            bairros.push_back(std::move(nome));
            taxas.push_back(b.Campo("TAXA").ComoNumero());
        }
        r.Bairros = std::move(bairros);
        r.Taxas = std::move(taxas);
    }
    return r;
}

}  // namespace zv
