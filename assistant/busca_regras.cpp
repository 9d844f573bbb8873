#include "assistant/busca_regras.h"

#include <cstring>

#include "common/texto.h"

namespace zv {

const char* const kBuscaNadaEncontrado =
    "{\"encontrados_total\":0,\"mensagem\":\"nenhum produto encontrado com esse nome\"}";
const char* const kBuscaInformeNome = "{\"encontrados_total\":0,\"mensagem\":\"informe o nome do produto\"}";
const char* const kBuscaOrdem = "com estoque primeiro, depois os mais vendidos da loja";
const char* const kBuscaPorPrincipio = "pelo princípio ativo do cadastro: ";

namespace {

const char kSeparadores[] = " ,;/-+().?!:\"'*";

const char* const kPalavrasVazias[] = {
    "TEM",   "TEMOS", "QUERO", "QUERIA", "GOSTARIA", "QUANTO", "QUANTA", "CUSTA",   "VALOR",       "PRECO",
    "VOCES", "VCS",   "VC",    "POR",    "FAVOR",    "PRA",    "PARA",   "COM",     "SEM",         "DE",
    "DA",    "DO",    "DAS",   "DOS",    "UM",       "UMA",    "OI",     "OLA",     "BOM",         "DIA",
    "TARDE", "NOITE", "AI",    "AQUI",   "TERIA",    "TERIAM", "ESTOQUE", "REMEDIO", "MEDICAMENTO", "QUE",
    "QUAL"};

const std::vector<std::vector<std::string>>& GruposSinonimos() {
    static const std::vector<std::vector<std::string>> grupos = {
        {"GOTAS", "GOTA", "GTS", "GOT"},
        {"COMPRIMIDO", "COMPRIMIDOS", "COMP", "CPR", "CPRS", "DRG"},
        {"CAPSULA", "CAPSULAS", "CAPS", "CPS"},
        {"XAROPE", "XPE", "XAR"},
        {"SOLUCAO", "SOL"},
        {"SUSPENSAO", "SUSP"},
        {"INJETAVEL", "INJ", "AMPOLA", "AMPOLAS"},
        {"POMADA", "POM"},
        {"CREME", "CREM"},
        {"SACHE", "SACHES", "ENV", "ENVELOPE"},
        {"GENERICO", "GEN"},
    };
    return grupos;
}

// A control character (tab, line break) ends a word as a blank does: the model may pass
// the customer's lines as they came.
bool EhSeparador(char c) {
    return static_cast<unsigned char>(c) < 32 || (c != '\0' && std::strchr(kSeparadores, c) != nullptr);
}

std::string ParaParametro(const std::string& s) { return CopiarUtf8(s, 0, kMaxTextoParametroBusca); }

// The parameter takes the type of the column it meets: a 30-digit text against a VARCHAR(20)
// barcode would fail with a truncation error instead of finding nothing. Cast to the length
// we bind, whatever the store's columns measure.
std::string Parametro(const std::string& nome) {
    return "CAST(:" + nome + " AS VARCHAR(" + std::to_string(kMaxTextoParametroBusca) + "))";
}

bool Contem(const std::string& s, const char* trecho) { return s.find(trecho) != std::string::npos; }

}  // namespace

bool EhPalavraVaziaBusca(const std::string& palavraMaiuscula) {
    for (const char* p : kPalavrasVazias)
        if (palavraMaiuscula == p) return true;
    return false;
}

std::vector<std::string> PalavrasDaBusca(const std::string& texto) {
    const std::string t = SemAcentos(Maiusculas(texto));
    std::vector<std::string> palavras;
    std::string atual;
    auto fechar = [&]() {
        const std::string p = Aparar(atual);
        atual.clear();
        if (palavras.size() < kMaxPalavrasBusca && TamanhoUtf8(p) >= 2 && !EhPalavraVaziaBusca(p))
            palavras.push_back(p);
    };
    for (char c : t) {
        if (EhSeparador(c))
            fechar();
        else
            atual += c;
    }
    fechar();
    return palavras;
}

std::vector<std::string> SinonimosDaPalavra(const std::string& palavra) {
    for (const auto& grupo : GruposSinonimos())
        for (const auto& membro : grupo)
            if (membro == palavra) return grupo;
    return {palavra};
}

std::string CategoriaDoGrupo(const std::string& descricaoGrupo) {
    const std::string g = SemAcentos(Maiusculas(descricaoGrupo));
    if (Contem(g, "GENER")) return "generico";
    if (Contem(g, "SIMIL")) return "similar";
    if (Contem(g, "REFER") || Contem(g, "MARCA")) return "referencia";
    // Cosmetics groups hold "ETICO" inside their own name.
    if (Contem(g, "ETICO") && !Contem(g, "COSM")) return "referencia";
    return "";
}

bool EhCodigoBarras(const std::string& texto) { return texto.size() >= 8 && SoDigitos(texto) == texto; }

TFiltroCategoria FiltroCategoria(const std::string& categoria) {
    static const std::string kGrupo = " AND EXISTS (SELECT 1 FROM GRUPO G2 WHERE G2.CODIGO = P.GRUPO AND ";
    const std::string c = Minusculas(categoria);
    if (c == "generico") return {c, kGrupo + "G2.DESCRICAO CONTAINING 'GENER')"};
    if (c == "similar") return {c, kGrupo + "G2.DESCRICAO CONTAINING 'SIMIL')"};
    if (c == "referencia")
        return {c, kGrupo +
                       "(G2.DESCRICAO CONTAINING 'REFER' OR G2.DESCRICAO CONTAINING 'MARCA' OR "
                       "((G2.DESCRICAO CONTAINING 'ETICO' OR G2.DESCRICAO CONTAINING 'ÉTICO') AND NOT "
                       "G2.DESCRICAO CONTAINING 'COSM')))"};
    return {};
}

TFiltroBusca FiltroPrincipio(const std::string& principio) {
    const std::string pa = Parametro("PA");
    return {" AND (P.FK_PRINCIPIO_ATIVO IN (SELECT PA2.CODIGO FROM PRINCIPIO_ATIVO PA2 WHERE PA2.DESCRICAO CONTAINING " +
                pa + ") OR P.DESCRICAO CONTAINING " + pa + ")",
            {{"PA", ParaParametro(principio)}}};
}

TFiltroBusca FiltroCodigoBarras(const std::string& codigo) {
    const std::string b = Parametro("B");
    return {" AND (P.CODBARRA = " + b + " OR P.CODIGO IN (SELECT C.CODPROD FROM CODEAN C WHERE C.CODBARRA = " + b + "))",
            {ParametroCodigoBarras(codigo)}};
}

std::string SqlProdutosDoCodean() {
    return "SELECT DISTINCT C.CODPROD FROM CODEAN C WHERE C.CODBARRA = " + Parametro("B") +
           " AND C.CODPROD IS NOT NULL";
}

std::pair<std::string, std::string> ParametroCodigoBarras(const std::string& codigo) {
    return {"B", ParaParametro(codigo)};
}

TFiltroBusca FiltroCodigoBarrasIndexado(const std::string& codigo, const std::vector<int64_t>& produtosCodean) {
    TFiltroBusca f{" AND (P.CODBARRA = " + Parametro("B"), {ParametroCodigoBarras(codigo)}};
    if (!produtosCodean.empty()) {
        f.Sql += " OR P.CODIGO IN (";
        for (size_t i = 0; i < produtosCodean.size(); ++i) {
            const std::string nome = "K" + std::to_string(i);
            if (i > 0) f.Sql += ", ";
            f.Sql += ":" + nome;
            f.Parametros.emplace_back(nome, std::to_string(produtosCodean[i]));
        }
        f.Sql += ")";
    }
    f.Sql += ")";
    return f;
}

TFiltroBusca FiltroPalavras(const std::vector<std::string>& palavras, size_t n) {
    TFiltroBusca f;
    for (size_t i = 0; i < n && i < palavras.size(); ++i) {
        const std::vector<std::string> sinonimos = SinonimosDaPalavra(palavras[i]);
        f.Sql += " AND (";
        for (size_t j = 0; j < sinonimos.size(); ++j) {
            const std::string nome = "P" + std::to_string(i) + "_" + std::to_string(j);
            if (j > 0) f.Sql += " OR ";
            f.Sql += "P.DESCRICAO CONTAINING " + Parametro(nome);
            f.Parametros.emplace_back(nome, ParaParametro(sinonimos[j]));
        }
        f.Sql += ")";
    }
    return f;
}

std::vector<TFiltroBusca> FiltrosRelaxados(const std::vector<std::string>& palavras) {
    std::vector<TFiltroBusca> r;
    for (size_t n = palavras.size(); n >= 1; --n) r.push_back(FiltroPalavras(palavras, n));
    return r;
}

std::string SqlContagemBusca(const TFiltroBusca& filtro, const std::string& sqlCategoria) {
    return "SELECT COUNT(*), SUM(CASE WHEN P.QTD_ATUAL > 0 THEN 1 ELSE 0 END) FROM PRODUTO P "
           "WHERE P.ATIVO = 'S' AND P.PR_VENDA > 0" +
           filtro.Sql + sqlCategoria;
}

std::string SqlProdutosBusca(const TFiltroBusca& filtro, const std::string& sqlCategoria) {
    return "SELECT FIRST 30 P.CODIGO, P.DESCRICAO, P.PR_VENDA, P.PRECO_PROMO_VAREJO, P.INICIO_PROMOCAO, "
           "P.FIM_PROMOCAO, P.QTD_ATUAL, P.SNGPC, (SELECT COALESCE(SUM(VD.QTD), 0) FROM VENDAS_DETALHE VD "
           "JOIN VENDAS_MASTER VM ON VM.CODIGO = VD.FKVENDA   WHERE VD.ID_PRODUTO = P.CODIGO AND "
           "VM.SITUACAO = 'F' AND VM.DATA_EMISSAO >= :DT   AND COALESCE(VD.ITEM_CANCELADO, '') <> 'C') AS VENDIDO, "
           "G.DESCRICAO AS GRUPO_DESC, PA.DESCRICAO AS PRINCIPIO_DESC FROM PRODUTO P "
           "LEFT JOIN GRUPO G ON G.CODIGO = P.GRUPO LEFT JOIN PRINCIPIO_ATIVO PA ON PA.CODIGO = P.FK_PRINCIPIO_ATIVO "
           "WHERE P.ATIVO = 'S' AND P.PR_VENDA > 0" +
           filtro.Sql + sqlCategoria +
           " ORDER BY CASE WHEN P.QTD_ATUAL > 0 THEN 0 ELSE 1 END, 9 DESC, P.DESCRICAO";
}

bool PromocaoValida(double precoPromocao, TDateTime inicio, TDateTime fim, TDateTime hoje) {
    if (!(precoPromocao > 0) || inicio == 0 || fim == 0) return false;
    const TDateTime dia = SoData(hoje);
    return SoData(inicio) <= dia && dia <= SoData(fim);
}

Json ProdutoDaLinha(const Registro& linha, const TOpcoesProdutoBusca& op) {
    const double venda = Arredondar2(linha.Campo("PR_VENDA").ComoNumero());
    const double promocao = linha.Campo("PRECO_PROMO_VAREJO").ComoNumero();
    const bool emPromocao = PromocaoValida(promocao, linha.Campo("INICIO_PROMOCAO").ComoDataHora(),
                                           linha.Campo("FIM_PROMOCAO").ComoDataHora(), op.Hoje);
    const double qtd = linha.Campo("QTD_ATUAL").ComoNumero();

    Json p = Json::object();
    p["codigo"] = linha.Campo("CODIGO").ComoInt64();
    p["descricao"] = Aparar(linha.Campo("DESCRICAO").ComoTexto());
    p["preco"] = emPromocao ? Arredondar2(promocao) : venda;
    if (emPromocao) {
        p["em_promocao"] = true;
        p["preco_sem_promocao"] = venda;
    }
    p["disponivel"] = qtd > 0;
    if (op.MostrarQtd) p["quantidade_em_estoque"] = qtd;
    p["exige_receita"] = Maiusculas(Aparar(linha.Campo("SNGPC").ComoTexto())) == "SIM";
    const std::string categoria = CategoriaDoGrupo(linha.Campo("GRUPO_DESC").ComoTexto());
    if (!categoria.empty()) p["categoria"] = categoria;
    if (op.BuscaPrincipio) {
        const std::string principio = Aparar(linha.Campo("PRINCIPIO_DESC").ComoTexto());
        if (!principio.empty()) p["principio_ativo"] = principio;
    }
    return p;
}

}  // namespace zv
