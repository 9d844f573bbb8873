#include <gtest/gtest.h>

#include "assistant/taxa_entrega.h"

namespace zv {
namespace {

TRegrasEntrega ComBairros(std::vector<std::string> bairros, std::vector<double> taxas) {
    TRegrasEntrega r;
    r.Bairros = std::move(bairros);
    r.Taxas = std::move(taxas);
    return r;
}

TEST(TaxaEntrega, NormalizarBairro) {
    EXPECT_EQ(NormalizarBairro("  Jardim   América "), "JARDIM AMERICA");
    EXPECT_EQ(NormalizarBairro("são joão\tdo  céu"), "SAO JOAO DO CEU");
    EXPECT_EQ(NormalizarBairro("Ñandu Ção Ü"), "NANDU CAO U");
    EXPECT_EQ(NormalizarBairro("   "), "");
}

TEST(TaxaEntrega, AcharBairro) {
    const TRegrasEntrega r = ComBairros(
        {"Centro", "Jardim América", "Jardim Europa", "Sul", "Vila Nova"}, {5, 7, 8, 3, 0});
    struct Caso {
        const char* bairro;
        int esperado;
    } casos[] = {
        {"JARDIM AMERICA", 1},      // exact, accents and case ignored
        {"  vila   nova ", 4},
        {"Centro Histórico", 0},    // CENTRO is contained in CENTRO HISTORICO
        {"Jardim", 1},              // both Jardim entries contain it: first by name wins
        {"Sul", 3},                 // short names match exactly...
        {"Zona Sul", -1},           // ...and never by containment
        {"Vila", 4},
        {"Vil", -1},
        {"", -1},
        {"   ", -1},
        {"Bela Vista", -1},
    };
    for (const auto& c : casos) EXPECT_EQ(AcharBairro(r, c.bairro), c.esperado) << c.bairro;
}

TEST(TaxaEntrega, CalcularTaxa) {
    TRegrasEntrega bairros = ComBairros({"Centro", "Vila Nova"}, {5.5, 0});
    bairros.TaxaPadrao = 8;
    bairros.GratisAcima = 100;

    TRegrasEntrega soBairros = bairros;
    soBairros.SoBairros = true;

    TRegrasEntrega gratis = bairros;
    gratis.SempreGratis = true;

    TRegrasEntrega semTaxa;  // nothing configured
    TRegrasEntrega soGratisAcima;
    soGratisAcima.GratisAcima = 50;

    struct Caso {
        const char* nome;
        const TRegrasEntrega* regras;
        const char* bairro;
        double valor;
        double taxa;
        bool atende, definida;
        const char* motivo;
    } casos[] = {
        {"sempre grátis", &gratis, "Centro", 10, 0, true, true, "entrega grátis"},
        {"bairro com taxa", &bairros, "centro", 30, 5.5, true, true, "taxa do bairro Centro"},
        {"bairro grátis", &bairros, "VILA NOVA", 30, 0, true, true, "entrega grátis no bairro Vila Nova"},
        {"fora da lista, taxa padrão", &bairros, "Bela Vista", 30, 8, true, true, "taxa de entrega"},
        {"valor igual ao mínimo", &bairros, "Centro", 100, 0, true, true,
         "entrega grátis em pedidos a partir de R$ 100,00"},
        {"mil itens de R$ 0,10 somados em double", &bairros, "Centro", 99.9999999999986, 0, true, true,
         "entrega grátis em pedidos a partir de R$ 100,00"},
        {"abaixo do mínimo", &bairros, "Centro", 99.99, 5.5, true, true, "taxa do bairro Centro"},
        {"só bairros, fora da lista", &soBairros, "  Bela Vista ", 500, 0, false, true,
         "a loja não entrega no bairro Bela Vista"},
        {"só bairros, bairro vazio", &soBairros, "", 30, 8, true, true, "taxa de entrega"},
        {"nada configurado", &semTaxa, "Centro", 30, 0, true, false, "taxa de entrega a definir"},
        {"a definir, grátis acima", &soGratisAcima, "Centro", 50, 0, true, true,
         "entrega grátis em pedidos a partir de R$ 50,00"},
        {"a definir, abaixo", &soGratisAcima, "Centro", 49.99, 0, true, false, "taxa de entrega a definir"},
    };
    for (const auto& c : casos) {
        const TResultadoTaxa r = CalcularTaxaEntrega(*c.regras, c.bairro, c.valor);
        EXPECT_DOUBLE_EQ(r.Taxa, c.taxa) << c.nome;
        EXPECT_EQ(r.Atende, c.atende) << c.nome;
        EXPECT_EQ(r.Definida, c.definida) << c.nome;
        EXPECT_EQ(r.Motivo, c.motivo) << c.nome;
    }
}

TEST(TaxaEntrega, TaxaArredondada) {
    TRegrasEntrega r = ComBairros({"Centro"}, {4.999});
    EXPECT_DOUBLE_EQ(CalcularTaxaEntrega(r, "Centro", 1).Taxa, 5.0);
    r.Bairros.clear();
    r.Taxas.clear();
    r.TaxaPadrao = 7.125;
    EXPECT_DOUBLE_EQ(CalcularTaxaEntrega(r, "Centro", 1).Taxa, 7.13);
}

TEST(TaxaEntrega, DescreverRegras) {
    TRegrasEntrega exemplo = ComBairros({"Centro", "Vila Nova"}, {5, 0});
    exemplo.TaxaPadrao = 8;
    exemplo.GratisAcima = 100;

    TRegrasEntrega so = ComBairros({"Centro", "Jardim"}, {1234.5, 6});
    so.SoBairros = true;
    so.TaxaPadrao = 8;  // ignored: only the list is served

    TRegrasEntrega semPadrao = ComBairros({"Centro"}, {5});

    TRegrasEntrega gratis = exemplo;
    gratis.SempreGratis = true;

    TRegrasEntrega padrao;
    padrao.TaxaPadrao = 6.5;
    TRegrasEntrega padraoEAcima = padrao;
    padraoEAcima.GratisAcima = 80;
    TRegrasEntrega nada;
    TRegrasEntrega soAcima;
    soAcima.GratisAcima = 80;

    struct Caso {
        const TRegrasEntrega* regras;
        const char* frase;
    } casos[] = {
        {&exemplo,
         "Taxa de entrega por bairro: Centro R$ 5,00; Vila Nova grátis. Outros bairros: R$ 8,00. "
         "Entrega grátis em pedidos a partir de R$ 100,00 em produtos."},
        {&so, "Taxa de entrega por bairro: Centro R$ 1.234,50; Jardim R$ 6,00. Não entregamos em bairros fora dessa lista."},
        {&semPadrao,
         "Taxa de entrega por bairro: Centro R$ 5,00. Outros bairros: a loja informa a taxa quando confirmar o "
         "pedido (não invente valor)."},
        {&gratis, "A entrega é grátis."},
        {&padrao, "Taxa de entrega: R$ 6,50."},
        {&padraoEAcima, "Taxa de entrega: R$ 6,50. Entrega grátis em pedidos a partir de R$ 80,00 em produtos."},
        {&nada,
         "A taxa de entrega é informada pela loja quando ela confirmar o pedido: não diga que a entrega é grátis e "
         "não invente valor de taxa."},
        {&soAcima,
         "Abaixo do valor para entrega grátis, a loja informa a taxa quando confirmar o pedido. Entrega grátis em "
         "pedidos a partir de R$ 80,00 em produtos."},
    };
    for (const auto& c : casos) EXPECT_EQ(DescreverRegrasEntrega(*c.regras), c.frase);
}

}  // namespace
}  // namespace zv
