#pragma once
// The sample store set up as the configuration load would leave it, with one conversation
// in progress, for the order tool tests.
#include <memory>
#include <ostream>
#include <string>

#include "assistant/taxa_entrega.h"
#include "common/banco.h"
#include "common/json.h"
#include "tests/support/contexto_teste.h"

namespace zvt {

// The customer of the turn: not registered in the sample store.
inline const std::string kFoneCliente = "5519988887777";

// Settings of the sample store; the clock is the real one, since the fixture's promotions
// are relative to the server's CURRENT_DATE.
inline void PrepararLoja(ContextoTeste& t) {
    zv::TContexto& ctx = t.ctx;
    zv::TTurno& turno = t.turno;
    t.relogio.agora = zv::AgoraSistema();
    zv::TConfigLoja& loja = ctx.Ajustar();
    loja.FEmpresaCodigo = 1;
    loja.FCidade = "Campinas";
    loja.FUF = "SP";
    loja.FIdCidade = 3509502;
    loja.FNomeLoja = "Drogaria São Benedito";
    loja.FFazEntrega = true;
    loja.FRegras = std::make_shared<zv::TRegrasEntrega>(zv::CarregarRegrasEntrega(ctx.Con(), 1));
    loja.FChavePix = "34672189000180";
    loja.FTemPixBanco = true;
    loja.FUsaPixBanco = false;
    const int64_t conversa = ctx.Con().Escalar("SELECT GEN_ID(GEN_ATENDE_CONVERSA, 1) FROM RDB$DATABASE").ComoInt64();
    ctx.Con().Executar(
        "INSERT INTO ATENDE_CONVERSA (CODIGO, REMOTE_JID, TELEFONE, NOME, INICIO, ULTIMA_MSG, SITUACAO) "
        "VALUES (:C, :J, :T, 'Ana', :A, :A, 'R')",
        {{"C", conversa}, {"J", kFoneCliente + "@s.whatsapp.net"}, {"T", kFoneCliente},
         {"A", zv::Valor::DataHora(t.relogio.agora)}});
    turno.Conversa = zv::TConversa{};
    turno.Conversa.Codigo = conversa;
    turno.Conversa.Situacao = "R";
    turno.Telefone = kFoneCliente;
    turno.Nome = "Ana";
    turno.Transferiu = false;
    turno.PixParaEnviar.clear();
}

// A pick-up order of two DIPIRONA 500MG (5,99 each) paid in cash.
inline zv::Json PedidoBase() {
    return zv::Json::parse(R"({"itens":[{"codigo":1001,"quantidade":2}],"nome_cliente":"Ana Souza",
        "entrega":false,"endereco":"","bairro":"","referencia":"","forma_pagamento":"Dinheiro",
        "troco_para":0,"observacao":""})");
}

inline zv::Json PedidoEntrega(const std::string& bairro = "Centro") {
    zv::Json p = PedidoBase();
    p["entrega"] = true;
    p["endereco"] = "Rua das Flores, 10";
    p["bairro"] = bairro;
    return p;
}

inline int64_t Contar(zv::Conexao& con, const std::string& sql, const zv::Parametros& p = {}) {
    return con.Escalar(sql, p).ComoInt64();
}

// What an order writes: compared before and after a refusal.
struct Marcas {
    int64_t pedidos, itens, pessoas, entregadores, sequencia, pix, cartoes;
    bool operator==(const Marcas&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const Marcas& m) {
    return o << "pedidos " << m.pedidos << ", itens " << m.itens << ", pessoas " << m.pessoas << ", entregadores "
             << m.entregadores << ", numerador " << m.sequencia << ", pix " << m.pix << ", cartoes " << m.cartoes;
}

inline Marcas LerMarcas(zv::Conexao& con) {
    return {Contar(con, "SELECT COUNT(*) FROM DELIVERY"),
            Contar(con, "SELECT COUNT(*) FROM DELIVERY_ITENS"),
            Contar(con, "SELECT COUNT(*) FROM PESSOA"),
            Contar(con, "SELECT COUNT(*) FROM ENTREGADOR"),
            Contar(con, "SELECT COALESCE(SUM(SEQUENCIA), 0) FROM NUMERADOR"),
            Contar(con, "SELECT COUNT(*) FROM ATENDE_PIX"),
            Contar(con, "SELECT COUNT(*) FROM ATENDE_CARTAO")};
}

}  // namespace zvt
