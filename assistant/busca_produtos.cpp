#include "assistant/busca_produtos.h"

#include "assistant/busca_regras.h"
#include "common/banco.h"
#include "common/texto.h"

namespace zv {

namespace {

Parametros ParametrosDe(const TFiltroBusca& filtro) {
    Parametros p;
    for (const auto& [nome, texto] : filtro.Parametros) p.emplace_back(nome, Valor::Texto(texto));
    return p;
}

struct TContagem {
    int64_t Total = 0;
    int64_t EmEstoque = 0;
};

TContagem Contar(Conexao& con, const TFiltroBusca& filtro, const std::string& sqlCategoria) {
    const Resultado r = con.Abrir(SqlContagemBusca(filtro, sqlCategoria), ParametrosDe(filtro));
    TContagem c;
    if (!r.Vazio()) {
        c.Total = r.Linha()[0].ComoInt64();
        c.EmEstoque = r.Linha()[1].ComoInt64();  // a null sum reads as 0
    }
    return c;
}

// The barcode filter with CODEAN asked beforehand, so that the count and the product query
// reach the products through the barcode indexes instead of reading them all.
TFiltroBusca FiltroDoCodigoBarras(Conexao& con, const std::string& codigo) {
    const auto [nome, valor] = ParametroCodigoBarras(codigo);
    const Resultado r = con.Abrir(SqlProdutosDoCodean(), {{nome, Valor::Texto(valor)}});
    if (r.Quantidade() > kMaxCodigosPorCodigoBarras) return FiltroCodigoBarras(codigo);
    std::vector<int64_t> produtos;
    produtos.reserve(r.Quantidade());
    for (const Registro& linha : r.Linhas()) produtos.push_back(linha[0].ComoInt64());
    return FiltroCodigoBarrasIndexado(codigo, produtos);
}

}  // namespace

std::string BuscarProdutos(TAmbiente& ctx, const Json& entrada) {
    const std::string texto = Aparar(JsonTexto(entrada, "texto"));
    const std::vector<std::string> palavras = PalavrasDaBusca(texto);
    const TFiltroCategoria categoria = FiltroCategoria(JsonTexto(entrada, "categoria"));
    Conexao& con = ctx.Con();

    TFiltroBusca filtro;
    TContagem contagem;
    std::string principio;
    bool porPrincipio = false;

    if (ctx.Cfg().FBuscaPrincipio) {
        principio = Aparar(JsonTexto(entrada, "principio_ativo"));
        if (!principio.empty()) {
            const TFiltroBusca f = FiltroPrincipio(principio);
            contagem = Contar(con, f, categoria.Sql);
            if (contagem.Total >= 1) {
                filtro = f;
                porPrincipio = true;
            }
        }
    }

    if (contagem.Total < 1) {
        if (EhCodigoBarras(texto)) {
            filtro = FiltroDoCodigoBarras(con, texto);
            contagem = Contar(con, filtro, categoria.Sql);
        } else {
            // Drop the last word until something matches: a customer's extra detail (a
            // dosage the store lacks) must not hide the product itself.
            for (const TFiltroBusca& f : FiltrosRelaxados(palavras)) {
                filtro = f;
                contagem = Contar(con, f, categoria.Sql);
                if (contagem.Total >= 1) break;
            }
        }
    }

    if (contagem.Total < 1) return palavras.empty() ? kBuscaInformeNome : kBuscaNadaEncontrado;

    TOpcoesProdutoBusca opcoes;
    opcoes.Hoje = SoData(ctx.Agora());
    opcoes.MostrarQtd = ctx.Cfg().FMostrarQtd;
    opcoes.BuscaPrincipio = ctx.Cfg().FBuscaPrincipio;

    Parametros parametros = ParametrosDe(filtro);
    parametros.emplace_back("DT", Valor::Data(SomarDias(opcoes.Hoje, -kDiasVendasBusca)));
    const Resultado linhas = con.Abrir(SqlProdutosBusca(filtro, categoria.Sql), parametros);

    Json produtos = Json::array();
    for (const Registro& linha : linhas.Linhas()) produtos.push_back(ProdutoDaLinha(linha, opcoes));

    Json r = Json::object();
    r["encontrados_total"] = contagem.Total;
    r["com_estoque"] = contagem.EmEstoque;
    r["mostrando"] = produtos.size();
    r["ordem"] = kBuscaOrdem;
    if (porPrincipio) r["busca"] = kBuscaPorPrincipio + principio;
    if (!categoria.Nome.empty()) r["filtro_categoria"] = categoria.Nome;
    r["produtos"] = std::move(produtos);
    return JsonCompacto(r);
}

}  // namespace zv
