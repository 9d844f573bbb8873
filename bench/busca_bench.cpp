// Product search over a large catalogue (50,000 products, 10,000 extra barcodes, 1,000,000 sale
// lines in the last 90 days): each typical search timed as BuscarProdutos runs it and as the
// very statements it ran, run alone on the same connection, so the cost of our own work is
// visible; then the barcode searches beside the single statement they used to run.
// Usage: bench_busca [timed rounds, default 20] [--banco FILE]. Through the local server when the
// test variables name one (ZV_FB_HOST...), embedded otherwise. Without --banco the database lives
// under /tmp and is deleted; with it, it is built there once and kept for the next runs.
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "assistant/busca_produtos.h"
#include "assistant/busca_regras.h"
#include "common/banco.h"
#include "common/texto.h"
#include "engine/contexto.h"
#include "tests/support/banco_teste.h"

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;
using zv::Conexao;
using zv::Json;

namespace {

double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double Ms(Relogio::time_point ini) { return std::chrono::duration<double, std::milli>(Relogio::now() - ini).count(); }

double Percentil(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// ---------------------------------------------------------------- the catalogue

struct Principio {
    const char* nome;
    const char* doses[3];
    bool receita;
};

const Principio kPrincipios[] = {
    {"DIPIRONA SODICA", {"500MG", "1G", "500MG/ML"}, false},
    {"PARACETAMOL", {"500MG", "750MG", "200MG/ML"}, false},
    {"IBUPROFENO", {"200MG", "400MG", "600MG"}, false},
    {"AMOXICILINA", {"500MG", "875MG", "250MG/5ML"}, true},
    {"AZITROMICINA", {"500MG", "250MG", "600MG"}, true},
    {"CEFALEXINA", {"500MG", "1G", "250MG/5ML"}, true},
    {"OMEPRAZOL", {"10MG", "20MG", "40MG"}, false},
    {"PANTOPRAZOL", {"20MG", "40MG", "40MG"}, false},
    {"LOSARTANA POTASSICA", {"25MG", "50MG", "100MG"}, false},
    {"ENALAPRIL", {"5MG", "10MG", "20MG"}, false},
    {"CAPTOPRIL", {"12.5MG", "25MG", "50MG"}, false},
    {"ATENOLOL", {"25MG", "50MG", "100MG"}, false},
    {"HIDROCLOROTIAZIDA", {"12.5MG", "25MG", "50MG"}, false},
    {"ANLODIPINO", {"2.5MG", "5MG", "10MG"}, false},
    {"SINVASTATINA", {"10MG", "20MG", "40MG"}, false},
    {"ATORVASTATINA", {"10MG", "20MG", "40MG"}, false},
    {"CLORIDRATO DE METFORMINA", {"500MG", "850MG", "1G"}, false},
    {"GLIBENCLAMIDA", {"5MG", "5MG", "5MG"}, false},
    {"LORATADINA", {"10MG", "1MG/ML", "10MG"}, false},
    {"DESLORATADINA", {"5MG", "0.5MG/ML", "5MG"}, false},
    {"DEXCLORFENIRAMINA", {"2MG", "0.4MG/ML", "2MG"}, false},
    {"DICLOFENACO SODICO", {"50MG", "75MG", "10MG/G"}, false},
    {"DICLOFENACO POTASSICO", {"50MG", "50MG", "15MG/ML"}, false},
    {"NIMESULIDA", {"100MG", "50MG/ML", "100MG"}, false},
    {"CETOPROFENO", {"100MG", "150MG", "20MG/ML"}, false},
    {"PREDNISONA", {"5MG", "20MG", "20MG"}, false},
    {"PREDNISOLONA", {"3MG/ML", "20MG", "1MG/ML"}, false},
    {"DEXAMETASONA", {"4MG", "0.1%", "0.5MG"}, false},
    {"CLONAZEPAM", {"0.5MG", "2MG", "2.5MG/ML"}, true},
    {"ALPRAZOLAM", {"0.5MG", "1MG", "2MG"}, true},
    {"SERTRALINA", {"50MG", "100MG", "25MG"}, true},
    {"FLUOXETINA", {"20MG", "20MG/ML", "10MG"}, true},
    {"ESCITALOPRAM", {"10MG", "15MG", "20MG"}, true},
    {"AMITRIPTILINA", {"25MG", "10MG", "75MG"}, true},
    {"SIMETICONA", {"40MG", "75MG/ML", "125MG"}, false},
    {"BROMOPRIDA", {"10MG", "4MG/ML", "1MG/ML"}, false},
    {"METOCLOPRAMIDA", {"10MG", "4MG/ML", "5MG/ML"}, false},
    {"ONDANSETRONA", {"4MG", "8MG", "4MG"}, false},
    {"BUTILBROMETO DE ESCOPOLAMINA", {"10MG", "20MG/ML", "10MG"}, false},
    {"ACIDO ACETILSALICILICO", {"100MG", "500MG", "100MG"}, false},
    {"CLOPIDOGREL", {"75MG", "75MG", "75MG"}, false},
    {"VARFARINA SODICA", {"5MG", "1MG", "2.5MG"}, false},
    {"LEVOTIROXINA SODICA", {"25MCG", "50MCG", "100MCG"}, false},
    {"ACICLOVIR", {"200MG", "400MG", "50MG/G"}, false},
    {"FLUCONAZOL", {"150MG", "100MG", "50MG"}, false},
    {"CETOCONAZOL", {"200MG", "20MG/G", "20MG/ML"}, false},
    {"NISTATINA", {"100000UI/ML", "25000UI/G", "100000UI/ML"}, false},
    {"SULFATO FERROSO", {"40MG", "25MG/ML", "40MG"}, false},
    {"ACIDO FOLICO", {"5MG", "0.2MG/ML", "5MG"}, false},
    {"COLECALCIFEROL", {"1000UI", "7000UI", "50000UI"}, false},
    {"AMBROXOL", {"30MG", "15MG/5ML", "6MG/ML"}, false},
    {"ACETILCISTEINA", {"600MG", "20MG/ML", "200MG"}, false},
    {"SALBUTAMOL", {"100MCG", "2MG/5ML", "4MG"}, false},
    {"BUDESONIDA", {"32MCG", "50MCG", "64MCG"}, false},
    {"TADALAFILA", {"5MG", "20MG", "10MG"}, true},
    {"SILDENAFILA", {"25MG", "50MG", "100MG"}, true},
};

// Brand names and the index of their ingredient above.
const std::pair<const char*, int> kMarcas[] = {
    {"NOVALGINA", 0},   {"MAGNOPYROL", 0},  {"TYLENOL", 1},      {"ADVIL", 2},       {"ALIVIUM", 2},
    {"AMOXIL", 3},      {"ZITROMAX", 4},    {"KEFLEX", 5},       {"LOSEC", 6},       {"PANTOZOL", 7},
    {"COZAAR", 8},      {"RENITEC", 9},     {"CAPOTEN", 10},     {"ATENOL", 11},     {"CLORANA", 12},
    {"NORVASC", 13},    {"ZOCOR", 14},      {"LIPITOR", 15},     {"GLIFAGE", 16},    {"DAONIL", 17},
    {"CLARITIN", 18},   {"DESALEX", 19},    {"POLARAMINE", 20},  {"VOLTAREN", 21},   {"CATAFLAM", 22},
    {"NISULID", 23},    {"PROFENID", 24},   {"METICORTEN", 25},  {"PREDSIM", 26},    {"DECADRON", 27},
    {"RIVOTRIL", 28},   {"FRONTAL", 29},    {"ZOLOFT", 30},      {"PROZAC", 31},     {"LEXAPRO", 32},
    {"TRYPTANOL", 33},  {"LUFTAL", 34},     {"DIGESAN", 35},     {"PLASIL", 36},     {"VONAU", 37},
    {"BUSCOPAN", 38},   {"AAS", 39},        {"PLAVIX", 40},      {"MAREVAN", 41},    {"PURAN T4", 42},
    {"ZOVIRAX", 43},    {"ZOLTEC", 44},     {"NIZORAL", 45},     {"MICOSTATIN", 46}, {"NORIPURUM", 47},
    {"ENDOFOLIN", 48},  {"ADDERA D3", 49},  {"MUCOSOLVAN", 50},  {"FLUIMUCIL", 51},  {"AEROLIN", 52},
    {"BUSONID", 53},    {"CIALIS", 54},     {"VIAGRA", 55},
};

const char* const kFormas[] = {"COMP", "CAPS", "GOTAS", "XAROPE", "SOL ORAL", "SUSP", "POMADA",
                               "CREME", "SOL INJ AMPOLA", "SACHE", "DRG", "COMP REV"};
const char* const kLabs[] = {"EMS",    "MEDLEY", "PRATI",        "EUROFARMA", "NEO QUIMICA", "GERMED",   "CIMED",
                             "SANDOZ", "TEUTO",  "BIOSINTETICA", "ACHE",      "LEGRAND",     "MULTILAB", "HIPOLABOR"};

// Other goods and their group.
const std::pair<const char*, int> kItens[] = {
    {"FRALDA PAMPERS CONFORT SEC", 7}, {"FRALDA HUGGIES SUPREME CARE", 7}, {"FRALDA GERIATRICA BIGFRAL", 7},
    {"LENCO UMEDECIDO HUGGIES", 7},    {"ABSORVENTE INTIMUS", 7},          {"PRESERVATIVO JONTEX", 7},
    {"CURATIVO BAND-AID", 7},          {"ALGODAO APOLO", 7},               {"ALCOOL GEL 70", 7},
    {"SORO FISIOLOGICO 0.9%", 7},      {"MAMADEIRA AVENT", 7},             {"SHAMPOO ELSEVE HIDRA", 5},
    {"SHAMPOO PANTENE RESTAURACAO", 5}, {"CONDICIONADOR PANTENE", 5},      {"SABONETE DOVE ORIGINAL", 5},
    {"SABONETE LIQUIDO PROTEX", 5},    {"DESODORANTE REXONA AEROSOL", 5},  {"DESODORANTE NIVEA ROLL-ON", 5},
    {"CREME DENTAL COLGATE TOTAL 12", 5}, {"CREME DENTAL SORRISO", 5},     {"ESCOVA DENTAL ORAL-B", 5},
    {"FIO DENTAL JOHNSONS", 5},        {"ENXAGUANTE LISTERINE", 5},        {"PROTETOR SOLAR NIVEA SUN FPS 50", 6},
    {"PROTETOR SOLAR ANTHELIOS FPS 70", 6}, {"HIDRATANTE CETAPHIL", 6},    {"AGUA MICELAR BIODERMA", 6},
    {"AGUA MINERAL SEM GAS", 8},       {"PASTILHA HALLS EXTRA FORTE", 8},  {"BARRA DE CEREAL NUTRY", 8},
    {"ISOTONICO GATORADE", 8},         {"TERMOMETRO DIGITAL G-TECH", 8},
};
const char* const kTamanhos[] = {"C/8", "C/16", "C/30", "C/48", "90G", "200ML", "400ML", "1L", "P", "M", "G", "XG"};

void Executar(Conexao& con, const char* rotulo, const std::string& sql) {
    const auto ini = Relogio::now();
    con.Executar(sql);
    std::printf("  %-44s %8.1f s\n", rotulo, Ms(ini) / 1000);
    std::fflush(stdout);
}

void CriarCatalogo(Conexao& con) {
    con.ExecutarScript(zvt::LerArquivo(std::string(ZV_FONTES) + "/tests/support/loja.sql"));
    con.ExecutarScript(
        "CREATE TABLE BENCH_PA (N INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(60), D0 VARCHAR(20), "
        "D1 VARCHAR(20), D2 VARCHAR(20), RECEITA CHAR(3));\n"
        "CREATE TABLE BENCH_MARCA (N INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(40), PA INTEGER);\n"
        "CREATE TABLE BENCH_TXT (LISTA CHAR(1) NOT NULL, N INTEGER NOT NULL, TXT VARCHAR(60), GRUPO INTEGER, "
        "PRIMARY KEY (LISTA, N));\n");

    const char* grupos[] = {"MEDICAMENTOS GENERICOS", "MEDICAMENTOS SIMILARES", "MEDICAMENTOS DE REFERENCIA",
                            "MEDICAMENTOS ÉTICOS",    "PERFUMARIA",             "DERMOCOSMÉTICOS",
                            "FRALDAS E HIGIENE",      "CONVENIÊNCIA"};
    zv::Transacao tr = con.Iniciar();
    for (int i = 0; i < 8; ++i)
        tr.Executar("INSERT INTO GRUPO (CODIGO, DESCRICAO) VALUES (:C, :D)", {{"C", i + 1}, {"D", grupos[i]}});
    int n = 0;
    for (const Principio& p : kPrincipios) {
        tr.Executar("INSERT INTO PRINCIPIO_ATIVO (CODIGO, DESCRICAO) VALUES (:C, :D)", {{"C", n + 1}, {"D", p.nome}});
        tr.Executar("INSERT INTO BENCH_PA VALUES (:N, :NOME, :D0, :D1, :D2, :R)",
                    {{"N", n}, {"NOME", p.nome}, {"D0", p.doses[0]}, {"D1", p.doses[1]}, {"D2", p.doses[2]},
                     {"R", p.receita ? "SIM" : "NAO"}});
        ++n;
    }
    n = 0;
    for (const auto& [nome, pa] : kMarcas)
        tr.Executar("INSERT INTO BENCH_MARCA VALUES (:N, :NOME, :PA)", {{"N", n++}, {"NOME", nome}, {"PA", pa}});
    auto lista = [&](const char* qual, int i, const char* txt, int grupo) {
        tr.Executar("INSERT INTO BENCH_TXT VALUES (:L, :N, :T, :G)", {{"L", qual}, {"N", i}, {"T", txt}, {"G", grupo}});
    };
    n = 0;
    for (const char* f : kFormas) lista("F", n++, f, 0);
    n = 0;
    for (const char* l : kLabs) lista("L", n++, l, 0);
    n = 0;
    for (const auto& [item, grupo] : kItens) lista("I", n++, item, grupo);
    n = 0;
    for (const char* t : kTamanhos) lista("T", n++, t, 0);
    tr.Confirmar();

    // Every row is made by the server from the lists above: 60% generic and similar medicines,
    // 20% brands (reference or ethical), 20% other goods; 80% in stock, 5% on promotion, 2%
    // inactive; one product in five has an extra barcode.
    Executar(con, "50,000 products", R"(
EXECUTE BLOCK AS
  DECLARE I INTEGER = 1;
  DECLARE K INTEGER;
  DECLARE S INTEGER;
  DECLARE NPA INTEGER; DECLARE NM INTEGER; DECLARE NF INTEGER; DECLARE NL INTEGER;
  DECLARE NI INTEGER; DECLARE NT INTEGER;
  DECLARE PA INTEGER; DECLARE GRP INTEGER; DECLARE PACK INTEGER;
  DECLARE NOME VARCHAR(60); DECLARE DOSE VARCHAR(20); DECLARE FORMA VARCHAR(20); DECLARE LAB VARCHAR(20);
  DECLARE RECEITA VARCHAR(3); DECLARE DESCR VARCHAR(120);
  DECLARE PRECO NUMERIC(15,2);
BEGIN
  SELECT COUNT(*) FROM BENCH_PA INTO NPA;
  SELECT COUNT(*) FROM BENCH_MARCA INTO NM;
  SELECT COUNT(*) FROM BENCH_TXT WHERE LISTA = 'F' INTO NF;
  SELECT COUNT(*) FROM BENCH_TXT WHERE LISTA = 'L' INTO NL;
  SELECT COUNT(*) FROM BENCH_TXT WHERE LISTA = 'I' INTO NI;
  SELECT COUNT(*) FROM BENCH_TXT WHERE LISTA = 'T' INTO NT;
  WHILE (I <= 50000) DO
  BEGIN
    -- S numbers the slots of one kind (generic, brand, other) one after another, so every
    -- ingredient, dose, form and maker gets its share.
    K = MOD(I, 10);
    S = (I / 10) * IIF(K < 6, 6, 2) + IIF(K < 6, K, MOD(K, 2));
    PACK = DECODE(MOD(I / 7, 4), 0, 10, 1, 20, 2, 30, 60);
    IF (K < 8) THEN
    BEGIN
      IF (K < 6) THEN
        SELECT N, NOME FROM BENCH_PA WHERE N = MOD(:S, :NPA) INTO PA, NOME;
      ELSE
        SELECT PA, NOME FROM BENCH_MARCA WHERE N = MOD(:S, :NM) INTO PA, NOME;
      SELECT DECODE(MOD(:S / :NPA, 3), 0, D0, 1, D1, D2), RECEITA FROM BENCH_PA WHERE N = :PA INTO DOSE, RECEITA;
      SELECT TXT FROM BENCH_TXT WHERE LISTA = 'F' AND N = MOD(:S / (:NPA * 3), :NF) INTO FORMA;
      IF (K < 6) THEN
      BEGIN
        SELECT TXT FROM BENCH_TXT WHERE LISTA = 'L' AND N = MOD(:S / (:NPA * 3 * :NF), :NL) INTO LAB;
        DESCR = NOME || ' ' || DOSE || ' C/' || PACK || ' ' || FORMA || ' - ' || LAB;
        GRP = IIF(K < 4, 1, 2);
      END
      ELSE
      BEGIN
        DESCR = NOME || ' ' || DOSE || ' C/' || PACK || ' ' || FORMA;
        GRP = IIF(MOD(S / NM, 2) = 0, 3, 4);
      END
      PA = PA + 1;
    END
    ELSE
    BEGIN
      SELECT TXT, GRUPO FROM BENCH_TXT WHERE LISTA = 'I' AND N = MOD(:S, :NI) INTO NOME, GRP;
      SELECT TXT FROM BENCH_TXT WHERE LISTA = 'T' AND N = MOD(:S / :NI, :NT) INTO DOSE;
      DESCR = NOME || ' ' || DOSE;
      PA = NULL;
      RECEITA = 'NAO';
    END
    PRECO = 2 + MOD(I * 37, 15000) / 100.0;
    INSERT INTO PRODUTO (CODIGO, DESCRICAO, CODBARRA, GRUPO, FK_PRINCIPIO_ATIVO, PR_VENDA, PRECO_PROMO_VAREJO,
                         INICIO_PROMOCAO, FIM_PROMOCAO, QTD_ATUAL, SNGPC, ATIVO)
    VALUES (:I, :DESCR, '789' || LPAD(:I, 10, '0'), :GRP, :PA, :PRECO,
            IIF(MOD(:I, 20) = 0, :PRECO * 0.85, NULL),
            IIF(MOD(:I, 20) = 0, CURRENT_DATE - MOD(:I, 10), NULL),
            IIF(MOD(:I, 20) = 0, CURRENT_DATE + MOD(:I, 15) - 3, NULL),
            IIF(MOD(:I * 31, 10) < 8, MOD(:I, 50) + 1, 0), :RECEITA, IIF(MOD(:I, 50) = 7, 'N', 'S'));
    IF (MOD(I, 5) = 0) THEN
      INSERT INTO CODEAN (CODIGO, CODPROD, CODBARRA) VALUES (:I, :I, '17' || LPAD(:I, 11, '0'));
    I = I + 1;
  END
END)");

    // Three lines a sale, one sale in 40 cancelled, one item in 97 cancelled; products drawn
    // with a long tail (a few sell a lot, most little).
    Executar(con, "1,000,000 sale lines in 333,334 sales", R"(
EXECUTE BLOCK AS
  DECLARE V INTEGER = 1;
  DECLARE L INTEGER = 1;
  DECLARE J INTEGER;
  DECLARE P INTEGER;
BEGIN
  WHILE (L <= 1000000) DO
  BEGIN
    INSERT INTO VENDAS_MASTER (CODIGO, DATA_EMISSAO, SITUACAO, FK_CLIENTE, TOTAL)
    VALUES (:V, CURRENT_DATE - MOD(:V, 90), IIF(MOD(:V, 40) = 0, 'C', 'F'), 1, 0);
    J = 0;
    WHILE (J < 3 AND L <= 1000000) DO
    BEGIN
      P = 1 + CAST(FLOOR(49999 * RAND() * RAND()) AS INTEGER);
      INSERT INTO VENDAS_DETALHE (CODIGO, FKVENDA, ID_PRODUTO, QTD, PRECO, TOTAL, ITEM_CANCELADO)
      VALUES (:L, :V, :P, 1 + MOD(:L, 3), 10, 10, IIF(MOD(:L, 97) = 0, 'C', NULL));
      L = L + 1;
      J = J + 1;
    END
    V = V + 1;
  END
END)");

    // Indexes were made on empty tables: give the optimizer the real selectivity.
    Executar(con, "index statistics", R"(
EXECUTE BLOCK AS
  DECLARE N VARCHAR(63);
BEGIN
  FOR SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 INTO N DO
    EXECUTE STATEMENT 'SET STATISTICS INDEX "' || N || '"';
END)");
}

// ---------------------------------------------------------------- the searches

struct Sentenca {
    std::string sql;
    zv::Parametros parametros;
};

zv::Parametros ParametrosDe(const zv::TFiltroBusca& f) {
    zv::Parametros p;
    for (const auto& [nome, valor] : f.Parametros) p.emplace_back(nome, zv::Valor::Texto(valor));
    return p;
}

// The statements the tool runs for this input, in its order: found by running the counts once.
// formaAntiga: a barcode as the single statement with the OR over CODEAN, instead of the codes
// read through the barcode indexes first.
std::vector<Sentenca> SentencasDaBusca(Conexao& con, const zv::TContexto& ctx, const Json& entrada,
                                       bool formaAntiga = false) {
    using namespace zv;
    std::vector<Sentenca> r;
    const std::string texto = Aparar(JsonTexto(entrada, "texto"));
    const auto categoria = FiltroCategoria(JsonTexto(entrada, "categoria"));
    auto contar = [&](const TFiltroBusca& f) {
        r.push_back({SqlContagemBusca(f, categoria.Sql), ParametrosDe(f)});
        return con.Abrir(r.back().sql, r.back().parametros).Linha()[0].ComoInt64();
    };
    TFiltroBusca filtro;
    int64_t total = 0;
    const std::string principio = Aparar(JsonTexto(entrada, "principio_ativo"));
    if (ctx.Cfg().FBuscaPrincipio && !principio.empty()) {
        filtro = FiltroPrincipio(principio);
        total = contar(filtro);
    }
    if (total < 1) {
        if (EhCodigoBarras(texto) && formaAntiga) {
            filtro = FiltroCodigoBarras(texto);
            total = contar(filtro);
        } else if (EhCodigoBarras(texto)) {
            const auto [nome, valor] = ParametroCodigoBarras(texto);
            r.push_back({SqlProdutosDoCodean(), {{nome, Valor::Texto(valor)}}});
            const Resultado codean = con.Abrir(r.back().sql, r.back().parametros);
            if (codean.Quantidade() > kMaxCodigosPorCodigoBarras) {
                filtro = FiltroCodigoBarras(texto);
            } else {
                std::vector<int64_t> k;
                for (const auto& l : codean.Linhas()) k.push_back(l[0].ComoInt64());
                filtro = FiltroCodigoBarrasIndexado(texto, k);
            }
            total = contar(filtro);
        } else {
            for (const auto& f : FiltrosRelaxados(PalavrasDaBusca(texto))) {
                filtro = f;
                if ((total = contar(f)) >= 1) break;
            }
        }
    }
    if (total >= 1) {
        Parametros p = ParametrosDe(filtro);
        p.emplace_back("DT", Valor::Data(SomarDias(SoData(ctx.Agora()), -kDiasVendasBusca)));
        r.push_back({SqlProdutosBusca(filtro, categoria.Sql), p});
    }
    return r;
}

struct Busca {
    const char* rotulo;
    Json entrada;
    bool principio;
};

}  // namespace

int main(int argc, char** argv) {
    int rodadas = 20;
    std::string guardado;  // --banco: a catalogue kept between runs (built there when missing)
    std::string somente;   // --somente buscas|barras|amplas: one table only
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--banco" && i + 1 < argc) guardado = argv[++i];
        else if (a == "--somente" && i + 1 < argc) somente = argv[++i];
        else rodadas = std::max(1, std::atoi(argv[i]));
    }

    std::string pasta;
    if (guardado.empty()) {
        pasta = zvt::ServidorDisponivel() ? zvt::PastaDoServidor("bench-busca") : zvt::PastaTemporaria("bench-busca");
    }
    int saida = 0;
    try {
        // Through the local server when there is one, as the engine reaches the store's
        // database: the wire's round trips are part of every figure.
        zv::ParametrosConexao p;
        p.banco = guardado.empty() ? pasta + "/catalogo.fdb" : guardado;
        p.senha = "masterkey";  // embedded: not checked
        if (zvt::ServidorDisponivel()) {
            const zvt::Servidor s = zvt::ServidorLocal();
            p.servidor = s.host;
            p.porta = s.porta;
            p.senha = s.senha;
        }
        const char* modo = p.servidor.empty() ? "embedded" : "local server";
        if (!fs::exists(p.banco)) {
            std::printf("Building the catalogue in %s (%s)...\n", p.banco.c_str(), modo);
            std::fflush(stdout);
            const auto iniCarga = Relogio::now();
            {
                auto con = Conexao::CriarBanco(zvt::Biblioteca(), p, "WIN1252", 8192);
                CriarCatalogo(*con);
            }
            std::printf("  %-44s %8.1f s\n", "total load", Ms(iniCarga) / 1000);
        } else {
            std::printf("Catalogue %s (%s), kept from an earlier run\n", p.banco.c_str(), modo);
        }

        zv::TContexto ctx;
        ctx.FCon = std::make_unique<Conexao>(zvt::Biblioteca(), p);
        Conexao& con = *ctx.FCon;
        std::printf("  products %lld (active with price %lld), CODEAN %lld, sales %lld, sale lines %lld, file %.0f MB\n",
                    static_cast<long long>(con.Escalar("SELECT COUNT(*) FROM PRODUTO").ComoInt64()),
                    static_cast<long long>(
                        con.Escalar("SELECT COUNT(*) FROM PRODUTO WHERE ATIVO = 'S' AND PR_VENDA > 0").ComoInt64()),
                    static_cast<long long>(con.Escalar("SELECT COUNT(*) FROM CODEAN").ComoInt64()),
                    static_cast<long long>(con.Escalar("SELECT COUNT(*) FROM VENDAS_MASTER").ComoInt64()),
                    static_cast<long long>(con.Escalar("SELECT COUNT(*) FROM VENDAS_DETALHE").ComoInt64()),
                    static_cast<double>(fs::file_size(p.banco)) / (1024.0 * 1024.0));

        const Busca buscas[] = {
            {"common name: dipirona", Json{{"texto", "dipirona"}, {"categoria", "qualquer"}}, false},
            {"name+dosage+form: losartana 50mg comprimido",
             Json{{"texto", "losartana 50mg comprimido"}, {"categoria", "qualquer"}}, false},
            {"relaxed twice: dipirona gotas infantil 750mg",
             Json{{"texto", "dipirona gotas infantil 750mg"}, {"categoria", "qualquer"}}, false},
            {"category: dipirona generico", Json{{"texto", "dipirona"}, {"categoria", "generico"}}, false},
            {"barcode (PRODUTO): 7890000012345", Json{{"texto", "7890000012345"}, {"categoria", "qualquer"}}, false},
            {"barcode (CODEAN): 1700000012345", Json{{"texto", "1700000012345"}, {"categoria", "qualquer"}}, false},
            {"active ingredient: losartana (texto cozaar)",
             Json{{"texto", "cozaar"}, {"categoria", "qualquer"}, {"principio_ativo", "losartana"}}, true},
            {"no match: xyzzyx", Json{{"texto", "xyzzyx"}, {"categoria", "qualquer"}}, false},
            {"broad: comprimido", Json{{"texto", "comprimido"}, {"categoria", "qualquer"}}, false},
        };

        if (somente.empty() || somente == "buscas") {
        std::printf("\n%d timed rounds after 2 warm-up runs; milliseconds, median (p90)\n", rodadas);
        std::printf("%-46s %6s %5s %17s %17s %9s %9s\n", "search", "found", "stmts", "tool", "SQL alone",
                    "products", "overhead");
        for (const Busca& b : buscas) {
            ctx.Ajustar().FBuscaPrincipio = b.principio;
            const std::vector<Sentenca> sentencas = SentencasDaBusca(con, ctx, b.entrada);
            std::string resultado;
            for (int i = 0; i < 2; ++i) {
                resultado = zv::BuscarProdutos(ctx, b.entrada);
                for (const auto& s : sentencas) con.Abrir(s.sql, s.parametros);
            }
            // Interleaved, so both see the same cache and the same load of the machine.
            std::vector<double> tempoFerramenta, tempoSql, tempoProdutos;
            for (int i = 0; i < rodadas; ++i) {
                auto ini = Relogio::now();
                resultado = zv::BuscarProdutos(ctx, b.entrada);
                tempoFerramenta.push_back(Ms(ini));
                ini = Relogio::now();
                double produtos = 0;
                for (size_t k = 0; k < sentencas.size(); ++k) {
                    const auto iniSentenca = Relogio::now();
                    con.Abrir(sentencas[k].sql, sentencas[k].parametros);
                    if (sentencas[k].sql.rfind("SELECT FIRST", 0) == 0) produtos = Ms(iniSentenca);
                }
                tempoSql.push_back(Ms(ini));
                tempoProdutos.push_back(produtos);
            }
            Json r;
            zv::TentarLerJson(resultado, r);
            const double mf = Percentil(tempoFerramenta, 0.5), ms = Percentil(tempoSql, 0.5);
            std::printf("%-46s %6lld %5zu %8.2f (%6.2f) %8.2f (%6.2f) %9.2f %9.2f\n", b.rotulo,
                        static_cast<long long>(r.value("encontrados_total", 0)), sentencas.size(), mf,
                        Percentil(tempoFerramenta, 0.9), ms, Percentil(tempoSql, 0.9), Percentil(tempoProdutos, 0.5),
                        mf - ms);
        }
        std::printf("\nstmts: statements the search runs (a barcode's CODEAN lookup, counts, then the product query);\n"
                    "products: the product query alone; overhead: tool minus SQL alone (word rules, result\n"
                    "building, JSON).\n");

        }

        // The barcode road beside the single statement with the OR over CODEAN that it replaced:
        // the same count and rows, through the barcode indexes.
        ctx.Ajustar().FBuscaPrincipio = false;
        if (somente.empty() || somente == "barras") {
        const Busca barras[] = {
            {"in PRODUTO: 7890000012345", Json{{"texto", "7890000012345"}, {"categoria", "qualquer"}}, false},
            {"in CODEAN: 1700000012345", Json{{"texto", "1700000012345"}, {"categoria", "qualquer"}}, false},
            {"in PRODUTO, category generico: 7890000012342",
             Json{{"texto", "7890000012342"}, {"categoria", "generico"}}, false},
            {"inactive product: 7890000000007", Json{{"texto", "7890000000007"}, {"categoria", "qualquer"}}, false},
            {"unknown: 7891234567895", Json{{"texto", "7891234567895"}, {"categoria", "qualquer"}}, false},
        };
        std::printf("\nbarcode searches, %d rounds; milliseconds, median (p90)\n", rodadas);
        std::printf("%-46s %6s %5s %17s %17s %17s %8s\n", "barcode", "found", "same", "old statements",
                    "new statements", "tool", "tool CPU");
        auto ultimas = [&](const std::vector<Sentenca>& ss, int64_t& total) {
            std::vector<int64_t> codigos;
            total = 0;
            for (const auto& s : ss) {
                const zv::Resultado r = con.Abrir(s.sql, s.parametros);
                if (s.sql.rfind("SELECT COUNT", 0) == 0) total = r.Linha()[0].ComoInt64();
                if (s.sql.rfind("SELECT FIRST", 0) == 0)
                    for (const auto& l : r.Linhas()) codigos.push_back(l[0].ComoInt64());
            }
            return codigos;
        };
        for (const Busca& b : barras) {
            const std::vector<Sentenca> antigas = SentencasDaBusca(con, ctx, b.entrada, true);
            const std::vector<Sentenca> novas = SentencasDaBusca(con, ctx, b.entrada);
            int64_t totalAntigo = 0, totalNovo = 0;
            const auto codigosAntigos = ultimas(antigas, totalAntigo);
            const auto codigosNovos = ultimas(novas, totalNovo);
            Json r;
            zv::TentarLerJson(zv::BuscarProdutos(ctx, b.entrada), r);
            std::vector<int64_t> daFerramenta;
            for (const auto& p : r.value("produtos", Json::array())) daFerramenta.push_back(p.value("codigo", 0LL));
            const bool igual = codigosAntigos == codigosNovos && codigosNovos == daFerramenta &&
                               totalAntigo == totalNovo && totalNovo == r.value("encontrados_total", -1LL);
            // One form at a time, the new one first: what the old statements leave behind (a
            // whole table read) is not the new form's own cost.
            // Process CPU beside the wall time: the embedded server works in this process, so it
            // is the search's own cost whatever else the machine runs.
            auto medir = [&](const std::function<void()>& f, std::vector<double>* cpu = nullptr) {
                std::vector<double> v;
                for (int i = 0; i < rodadas + 2; ++i) {  // two warm-up rounds
                    const double c = CpuMs();
                    const auto ini = Relogio::now();
                    f();
                    if (i < 2) continue;
                    v.push_back(Ms(ini));
                    if (cpu) cpu->push_back(CpuMs() - c);
                }
                return v;
            };
            int64_t t;
            std::vector<double> cpuFerramenta;
            const std::vector<double> tNovo = medir([&] { ultimas(novas, t); });
            const std::vector<double> tFerramenta =
                medir([&] { zv::BuscarProdutos(ctx, b.entrada); }, &cpuFerramenta);
            const std::vector<double> tAntigo = medir([&] { ultimas(antigas, t); });
            std::printf("%-46s %6lld %5s %8.2f (%6.2f) %8.2f (%6.2f) %8.2f (%6.2f) %8.2f\n", b.rotulo,
                        static_cast<long long>(totalNovo), igual ? "yes" : "NO", Percentil(tAntigo, 0.5),
                        Percentil(tAntigo, 0.9), Percentil(tNovo, 0.5), Percentil(tNovo, 0.9),
                        Percentil(tFerramenta, 0.5), Percentil(tFerramenta, 0.9), Percentil(cpuFerramenta, 0.5));
            if (!igual) saida = 1;
        }
        std::printf("\nold statements: count and product query with the OR over CODEAN in one filter; new\n"
                    "statements: CODEAN's products for the code (one index scan), then count and product\n"
                    "query with that list written in (both barcode indexes);\n"
                    "same: both give the count and rows the tool returned; tool: the whole search end to end;\n"
                    "tool CPU: process CPU of the tool (median; the server's work is included only when embedded).\n");
        }

        // Broad words: thousands of matches, each ranked by its 90-day sales. The product query as
        // the tool runs it (a sales subquery per product, through the product index) beside the
        // same query with the sales grouped once in a derived table, and that grouping alone.
        if (somente.empty() || somente == "amplas") {
            const int voltas = std::min(rodadas, 3);
            std::printf("\nbroad words, %d rounds; milliseconds, median\n", voltas);
            std::printf("%-14s %6s %10s %12s %14s %14s %5s\n", "word", "found", "tool", "bare query",
                        "derived table", "grouping alone", "same");
            for (const char* palavra : {"comprimido", "gotas"}) {
                const Json entrada{{"texto", palavra}, {"categoria", "qualquer"}};
                const std::vector<Sentenca> ss = SentencasDaBusca(con, ctx, entrada);
                const Sentenca& nua = ss.back();
                Sentenca derivada = nua;
                const std::string sub =
                    "(SELECT COALESCE(SUM(VD.QTD), 0) FROM VENDAS_DETALHE VD JOIN VENDAS_MASTER VM ON VM.CODIGO = "
                    "VD.FKVENDA   WHERE VD.ID_PRODUTO = P.CODIGO AND VM.SITUACAO = 'F' AND VM.DATA_EMISSAO >= :DT   "
                    "AND COALESCE(VD.ITEM_CANCELADO, '') <> 'C') AS VENDIDO";
                const std::string agrupado =
                    "SELECT VD.ID_PRODUTO, SUM(VD.QTD) AS VENDIDO FROM VENDAS_DETALHE VD JOIN VENDAS_MASTER VM ON "
                    "VM.CODIGO = VD.FKVENDA WHERE VM.SITUACAO = 'F' AND VM.DATA_EMISSAO >= :DT AND "
                    "COALESCE(VD.ITEM_CANCELADO, '') <> 'C' GROUP BY VD.ID_PRODUTO";
                const size_t i = derivada.sql.find(sub);
                if (i == std::string::npos) throw std::runtime_error("product query without the sales subquery");
                derivada.sql.replace(i, sub.size(), "COALESCE(S.VENDIDO, 0) AS VENDIDO");
                const std::string de = "FROM PRODUTO P ";
                derivada.sql.insert(derivada.sql.find(de) + de.size(),
                                    "LEFT JOIN (" + agrupado + ") S ON S.ID_PRODUTO = P.CODIGO ");
                const Sentenca grupo{agrupado, {{"DT", nua.parametros.back().second}}};
                std::vector<double> tFerr, tNua, tDer, tGrupo;
                bool igual = true;
                std::string resultado;
                for (int k = 0; k < voltas; ++k) {
                    auto ini = Relogio::now();
                    resultado = zv::BuscarProdutos(ctx, entrada);
                    tFerr.push_back(Ms(ini));
                    ini = Relogio::now();
                    const zv::Resultado a = con.Abrir(nua.sql, nua.parametros);
                    tNua.push_back(Ms(ini));
                    ini = Relogio::now();
                    const zv::Resultado b = con.Abrir(derivada.sql, derivada.parametros);
                    tDer.push_back(Ms(ini));
                    ini = Relogio::now();
                    con.Abrir(grupo.sql, grupo.parametros);
                    tGrupo.push_back(Ms(ini));
                    if (a.Quantidade() != b.Quantidade()) igual = false;
                    for (size_t l = 0; igual && l < a.Quantidade(); ++l)
                        igual = a.Linhas()[l][0].ComoInt64() == b.Linhas()[l][0].ComoInt64() &&
                                a.Linhas()[l][8].ComoNumero() == b.Linhas()[l][8].ComoNumero();
                }
                Json r;
                zv::TentarLerJson(resultado, r);
                std::printf("%-14s %6lld %10.1f %12.1f %14.1f %14.1f %5s\n", palavra,
                            static_cast<long long>(r.value("encontrados_total", 0)), Percentil(tFerr, 0.5),
                            Percentil(tNua, 0.5), Percentil(tDer, 0.5), Percentil(tGrupo, 0.5), igual ? "yes" : "NO");
            }
            std::printf("\nbare query: the product query alone, as the tool runs it; derived table: the same with\n"
                        "LEFT JOIN (the 90-day sales grouped by product) in place of the subquery; grouping alone:\n"
                        "that grouping over every product; same: both queries give the same rows in the same order.\n");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERRO: %s\n", e.what());
        saida = 1;
    }
    if (!pasta.empty()) zvt::ApagarPasta(pasta);
    return saida;
}
