#include "engine/avisos_loja.h"

#include <stdexcept>
#include <vector>

#include "assistant/historico.h"
#include "common/texto.h"
#include "engine/conversas.h"
#include "whatsapp/gateway.h"

namespace zv {

std::string NumeroDoAviso(const std::string& telefone) {
    std::string numero = SoDigitos(telefone);
    if (!numero.empty() && numero.size() <= 11) numero = "55" + numero;
    return numero;
}

std::string NotaDoAviso(const std::string& texto, TDateTime quando) {
    return "[Mensagem que a loja enviou ao cliente em " + FormatarDataHora("dd/mm hh:nn", quando) + ": \"" + texto +
           "\"]";
}

namespace {

struct TAvisoLoja {
    int64_t Codigo = 0;
    std::string Numero;  // as sent
    std::string Texto;
    std::string Local;
};

Resultado LerAvisos(Conexao& con, TDateTime limite) {
    const Parametros p{{"LIM", Valor::DataHora(limite)}};
    try {
        return con.Abrir(
            "SELECT FIRST 10 CODIGO, TELEFONE, TEXTO, LOCALIZACAO FROM ATENDE_ENVIO WHERE ENVIADO_EM IS NULL AND "
            "CRIADO_EM > :LIM ORDER BY CODIGO",
            p);
    } catch (const std::exception&) {
        // a database made before the location column
        return con.Abrir(
            "SELECT FIRST 10 CODIGO, TELEFONE, TEXTO, CAST(NULL AS VARCHAR(40)) AS LOCALIZACAO FROM ATENDE_ENVIO "
            "WHERE ENVIADO_EM IS NULL AND CRIADO_EM > :LIM ORDER BY CODIGO",
            p);
    }
}

// The customer's latest conversation: code and WhatsApp id; code 0 when there is none.
std::pair<int64_t, std::string> UltimaConversa(Conexao& con, const std::string& numero) {
    Resultado r = con.Abrir("SELECT FIRST 1 CODIGO, REMOTE_JID FROM ATENDE_CONVERSA WHERE TELEFONE = :T ORDER BY CODIGO DESC",
                            {{"T", numero}});
    if (r.Vazio()) return {0, ""};
    return {r.Campo("CODIGO").ComoInt64(), r.Campo("REMOTE_JID").ComoTexto()};
}

void AnotarNoHistorico(TContexto& ctx, int64_t conversa, const TAvisoLoja& a) {
    const std::string guardado = Aparar(ctx.Con().Escalar("SELECT HISTORICO FROM ATENDE_CONVERSA WHERE CODIGO = :C",
                                                          {{"C", conversa}})
                                            .ComoTexto());
    Json historico;
    if (guardado.empty() || !TentarLerJson(guardado, historico)) return;  // left as it is
    if (!historico.is_array())
        throw std::runtime_error("histórico da conversa " + std::to_string(conversa) + " não é uma lista");
    AcrescentarTextoUsuario(historico, NotaDoAviso(a.Texto, ctx.Agora()));
    ctx.Con().Executar("UPDATE ATENDE_CONVERSA SET HISTORICO = :H WHERE CODIGO = :C",
                       {{"H", Valor::Blob(JsonCompacto(historico))}, {"C", conversa}});
}

}  // namespace

void EnviarAvisosLoja(TContexto& ctx) {
    Conexao& con = ctx.Con();
    Resultado r;
    try {
        r = LerAvisos(con, SomarMinutos(ctx.Agora(), -kHorasValidadeAviso * 60));
    } catch (const std::exception&) {
        return;  // tried again on the next pass
    }
    std::vector<TAvisoLoja> avisos;
    for (; !r.Fim(); r.Proximo()) {
        TAvisoLoja a;
        a.Codigo = r.Campo("CODIGO").ComoInt64();
        a.Numero = NumeroDoAviso(r.Campo("TELEFONE").ComoTexto());
        a.Texto = r.Campo("TEXTO").ComoTexto();
        a.Local = Aparar(r.Campo("LOCALIZACAO").ComoTexto());
        avisos.push_back(std::move(a));
    }

    for (const TAvisoLoja& a : avisos) {
        std::pair<int64_t, std::string> conversa{0, ""};
        if (!a.Numero.empty() && !a.Texto.empty()) {
            conversa = UltimaConversa(con, a.Numero);
            if (conversa.first > 0 && (ctx.FEmAndamento.count(conversa.second) > 0)) continue;
        }

        con.Executar("UPDATE ATENDE_ENVIO SET ENVIADO_EM = :D WHERE CODIGO = :C",
                     {{"D", Valor::DataHora(ctx.Agora())}, {"C", a.Codigo}});
        if (a.Numero.empty() || a.Texto.empty()) continue;

        std::string id;
        if (!EnviarTexto(ctx, a.Numero, a.Texto, {}, &id)) {
            ctx.Log("ERRO ao enviar aviso da loja para " + a.Numero);
            continue;
        }
        ctx.Log(">> (aviso da loja para " + a.Numero + ") " + CopiarUtf8(a.Texto, 0, 150));
        if (!a.Local.empty()) EnviarLocalizacao(ctx, a.Numero, a.Local, "Local de entrega");

        if (conversa.first <= 0) continue;
        // The gateway's id is kept as for any reply: the relay handing it back is then known
        // as the engine's own message, not as a person typing on the store's phone.
        GravarMensagem(ctx, conversa.first, "R", id, a.Texto);
        AnotarNoHistorico(ctx, conversa.first, a);
    }
}

}  // namespace zv
