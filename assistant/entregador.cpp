#include "assistant/entregador.h"

#include "assistant/pedidos_regras.h"

#include "common/regex.h"
#include "common/texto.h"

namespace zv {

// The repetitions are possessive. Each part stops where the next one must begin (a blank, a
// sign or a digit after "N", a letter after the number), and the free text runs to the first
// line break whatever the blanks before it took: giving back could only lead to the same
// failure, after trying every way of sharing a run of blanks among the parts (seconds of CPU
// for a few thousand blanks).
const Padrao kPadraoComandoPalavraPrimeiro{
    "comando do entregador",
    R"(^\s*+(ENTREGUEI?+|PROBLEMA)\b\s*+(?:N\W*+\s*+)?+(\d++)?+\s*+[-:.,]?+\s*+(.*+)$)"};
const Padrao kPadraoComandoNumeroPrimeiro{
    "comando do entregador (número antes)",
    R"(^\s*+(?:N\W*+\s*+)?+(\d++)\s++(ENTREGUEI?+|PROBLEMA)\b\s*+[-:.,]?+\s*+(.*+)$)"};
// "problema" itself cannot be reached by any part before it, so where it begins is fixed.
const Padrao kPadraoCabecaProblema{
    "detalhe do problema na entrega",
    R"(^\s*+(?:n\W*+\s*+)?+\d*+\s*+problema\s*+(?:n\W*+\s*+)?+\d*+\s*+[-:.,]?+\s*+)", true};

TComandoEntregador LerComandoEntregador(const std::string& texto) {
    static const Regex palavraPrimeiro(kPadraoComandoPalavraPrimeiro);
    static const Regex numeroPrimeiro(kPadraoComandoNumeroPrimeiro);
    static const Regex cabecaProblema(kPadraoCabecaProblema);

    TComandoEntregador c;
    std::string u = SemAcentos(Aparar(texto));
    std::string numero;
    if (auto m = palavraPrimeiro.Procurar(u)) {
        c.comando = m->grupos[1];
        numero = m->grupos[2];
    } else if (auto m2 = numeroPrimeiro.Procurar(u)) {
        c.comando = m2->grupos[2];
        numero = m2->grupos[1];
    } else {
        return c;
    }
    c.valido = true;
    if (ComecaCom(c.comando, "ENTREGUE")) c.comando = "ENTREGUE";
    c.numero = numero.empty() ? 0 : Int64Ou(numero, 0);
    if (c.comando == "PROBLEMA") {
        c.detalhe = Aparar(cabecaProblema.SubstituirTudo(Aparar(texto), ""));
        if (c.detalhe.empty()) c.detalhe = "sem detalhes";
    }
    return c;
}

TEntregador EntregadorPorTelefone(TAmbiente& ctx, const std::string& telefone) {
    TEntregador e;
    std::string d = SoDigitos(telefone);
    if (d.size() <= 7) return e;
    try {
        // The last 8 digits only narrow the search; the whole number decides (a customer in
        // another area code must not pass for the courier).
        Resultado r = ctx.Con().Abrir(
            "SELECT CODIGO, NOME, WHATSAPP FROM ENTREGADOR WHERE CHAR_LENGTH(COALESCE(WHATSAPP, '')) >= 8 "
            "AND RIGHT(WHATSAPP, 8) = :F ORDER BY CODIGO",
            {{"F", d.substr(d.size() - 8)}});
        for (; !r.Fim(); r.Proximo()) {
            if (!MesmoTelefone(r.Campo("WHATSAPP").ComoTexto(), telefone)) continue;
            e.codigo = r.Campo("CODIGO").ComoInteiro();
            e.nome = Aparar(r.Campo("NOME").ComoTexto());
            break;
        }
    } catch (const std::exception&) {
        return {};
    }
    return e;
}

namespace {

std::string TelefoneDoPedido(TAmbiente& ctx, int64_t pedido) {
    std::string tel = Aparar(ctx.Con()
                                 .Escalar("SELECT FIRST 1 TELEFONE FROM ATENDE_CONVERSA WHERE FK_DELIVERY = :D "
                                          "ORDER BY CODIGO DESC",
                                          {{"D", pedido}})
                                 .ComoTexto());
    if (!tel.empty()) return tel;
    std::string obs = ctx.Con()
                          .Escalar("SELECT OBSERVACAO FROM DELIVERY WHERE COD_DELIVERY = :D", {{"D", pedido}})
                          .ComoTexto();
    size_t p = obs.find("Fone: ");
    if (p == std::string::npos) return "";
    std::string resto = obs.substr(p + 6);
    size_t fim = resto.find(' ');
    return fim == std::string::npos ? resto : resto.substr(0, fim);
}

}  // namespace

void ComandoEntregador(TAmbiente& ctx, int64_t /*conversa*/, int entregador, const std::string& texto,
                       const std::string& /*destino*/, const std::string& nome,
                       const std::function<void(const std::string&)>& responder) {
    TComandoEntregador c = LerComandoEntregador(texto);
    if (!c.valido) {
        ctx.Log("   (entregador " + nome + " - mensagem só registrada)");
        return;
    }

    std::vector<int64_t> emRota;
    try {
        Resultado r = ctx.Con().Abrir(
            "SELECT COD_DELIVERY FROM DELIVERY WHERE COD_ENTREGADOR = :E AND STATUS_ENTREGA = 1 "
            "AND ENTREGUE_EM IS NULL ORDER BY COD_DELIVERY",
            {{"E", entregador}});
        for (; !r.Fim(); r.Proximo()) emRota.push_back(r.Campo("COD_DELIVERY").ComoInt64());
    } catch (const ErroBanco&) {
        ctx.Log("   (entregador " + nome + ": banco sem ENTREGUE_EM - atualize a Dozazodire)");
        return;
    }
    std::string lista;
    for (int64_t p : emRota) lista += (lista.empty() ? "" : ", ") + std::to_string(p);

    int64_t escolhido = 0;
    if (c.numero != 0 && std::find(emRota.begin(), emRota.end(), c.numero) != emRota.end()) escolhido = c.numero;
    else if (c.numero == 0 && emRota.size() == 1) escolhido = emRota[0];

    const std::string p = std::to_string(escolhido);
    if (escolhido && c.comando == "PROBLEMA") {
        std::string ocorrencia = FormatarDataHora("hh:nn", ctx.Agora()) + " " + nome + ": " + c.detalhe;
        ctx.Con().Executar("UPDATE DELIVERY SET OCORRENCIA = :O WHERE COD_DELIVERY = :C",
                           {{"O", CopiarUtf8(ocorrencia, 0, 200)}, {"C", escolhido}});
        responder("⚠ Problema no pedido " + p + " anotado. A loja vai entrar em contato com o cliente.");
        ctx.Aviso("PROBLEMA NA ENTREGA", "Pedido " + p + " - " + nome + ": " + c.detalhe);
        ctx.Log("   ENTREGADOR " + nome + ": problema no pedido " + p + " - " + c.detalhe);
    } else if (escolhido) {
        TDateTime agora = ctx.Agora();
        ctx.Con().Executar("UPDATE DELIVERY SET ENTREGUE_EM = :D, OCORRENCIA = NULL WHERE COD_DELIVERY = :C",
                           {{"D", Valor::DataHora(agora)}, {"C", escolhido}});
        std::string tel = TelefoneDoPedido(ctx, escolhido);
        if (!tel.empty()) {
            ctx.Con().Executar(
                "INSERT INTO ATENDE_ENVIO (CODIGO, TELEFONE, TEXTO, FK_DELIVERY, CRIADO_EM) "
                "VALUES (GEN_ID(GEN_ATENDE_ENVIO, 1), :T, :X, :D, :H)",
                {{"T", CopiarUtf8(tel, 0, 30)},
                 {"X", "Seu pedido nº " + p + " foi entregue. Obrigado pela preferência! "
                       "Precisando, é só chamar por aqui."},
                 {"D", escolhido},
                 {"H", Valor::DataHora(agora)}});
        }
        responder("✅ Pedido " + p + " marcado como entregue. Obrigado!");
        ctx.Aviso("Entrega confirmada", nome + " entregou o pedido " + p + ". Confira no Gerenciar Deliveries.");
        ctx.Log("   ENTREGADOR " + nome + " confirmou a entrega do pedido " + p);
    } else if (!emRota.empty()) {
        if (c.numero == 0)
            responder("Você tem mais de um pedido em rota (" + lista + "). Responda com o número, ex.: *" +
                      c.comando + " " + std::to_string(emRota[0]) + "*");
        else
            responder("O pedido " + std::to_string(c.numero) + " não está em rota com você. Seus pedidos em rota: " +
                      lista + ".");
    } else {
        responder("Não encontrei pedido em rota com você" +
                  (c.numero ? " com o número " + std::to_string(c.numero) : std::string()) +
                  ". Confira o número com a loja.");
    }
}

}  // namespace zv
