#include "engine/acompanhar_pagamentos.h"

#include <exception>
#include <optional>
#include <string>

#include "common/banco.h"
#include "common/texto.h"
#include "payments/cartao_api.h"
#include "payments/pagamentos_comum.h"
#include "payments/pix_efi.h"

namespace zv {

namespace {

const char* const kPixConfirmadoObs = "PIX TESTE EFI CONFIRMADO | ";
const char* const kTituloRevisarPix = "Revisar Pix de teste";

// The class of what went wrong, for the log; the text stays out of it.
std::string ClasseDoErro(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return NomeDoErro(x);
    } catch (...) {
        return "desconhecido";
    }
}

bool Enviar(TAmbiente& amb, const std::string& remoteJid, const std::string& texto, const EsperaEnvio& esperar) {
    return EnviarTexto(amb, remoteJid, texto, esperar);
}

// The row of ATENDE_PIX the worker looks at, with its order's state and current total.
struct LinhaPix {
    int64_t pedido = 0;
    std::string txid, remoteJid, status;
    int statusEntrega = -1;  // -1: the order no longer exists
    Centavos valor, totalAtual;
    TDateTime criadoEm = 0;
};

std::optional<LinhaPix> EscolherPix(Conexao& con, int empresa, TDateTime agora) {
    Resultado q = con.Abrir(
        "SELECT FIRST 1 P.*, C.REMOTE_JID, D.STATUS_ENTREGA, CAST(COALESCE(D.TAXA_ENTREGA, 0) + "
        "COALESCE((SELECT SUM(I.TOTAL) FROM DELIVERY_ITENS I WHERE I.COD_DELIVERY = D.COD_DELIVERY), 0) "
        "AS NUMERIC(15,2)) AS TOTAL_ATUAL FROM ATENDE_PIX P JOIN ATENDE_CONVERSA C ON C.CODIGO = P.FK_CONVERSA "
        "LEFT JOIN DELIVERY D ON D.COD_DELIVERY = P.FK_DELIVERY WHERE P.EMPRESA = :E AND P.PROXIMA <= :AGORA "
        "AND (P.STATUS IN ('G', 'A') OR (P.STATUS = 'P' AND P.AVISO = 'N')) ORDER BY P.PROXIMA",
        {{"E", empresa}, {"AGORA", Valor::DataHora(agora)}});
    if (q.Vazio()) return std::nullopt;
    LinhaPix l;
    l.pedido = q.Campo("FK_DELIVERY").ComoInt64();
    l.txid = Aparar(q.Campo("TXID").ComoTexto());
    l.remoteJid = Aparar(q.Campo("REMOTE_JID").ComoTexto());
    l.status = Aparar(q.Campo("STATUS").ComoTexto());
    const Valor& se = q.Campo("STATUS_ENTREGA");
    l.statusEntrega = se.EhNulo() ? -1 : se.ComoInteiro();
    l.valor = q.Campo("VALOR").ComoMoeda();
    l.totalAtual = q.Campo("TOTAL_ATUAL").ComoMoeda();
    l.criadoEm = q.Campo("CRIADO_EM").ComoDataHora();
    return l;
}

// Marks the order paid and the row confirmed in one transaction: the confirmation message goes
// out at the row's next look, so a failed send never loses the payment.
void ConfirmarPix(Conexao& con, int64_t pedido, TDateTime agora) {
    Transacao tr = con.Iniciar();
    tr.Executar(
        "UPDATE DELIVERY SET OBSERVACAO = CAST(:O AS VARCHAR(30)) || SUBSTRING(COALESCE(OBSERVACAO, '') FROM 1 FOR 270) "
        "WHERE COD_DELIVERY = :D AND STATUS_ENTREGA <> 3",
        {{"O", kPixConfirmadoObs}, {"D", pedido}});
    tr.Executar("UPDATE ATENDE_PIX SET STATUS = 'P', PROXIMA = :P WHERE FK_DELIVERY = :D",
                {{"P", Valor::DataHora(agora)}, {"D", pedido}});
    tr.Confirmar();  // destruction rolls back when anything above threw
}

// The look at one Pix row after it was pushed back; gives the reason to hand it to the store,
// empty when it stays in play.
std::string OlharPix(TAmbiente& amb, const LinhaPix& l, TDateTime agora, const EsperaEnvio& esperar) {
    const TConfigLoja& cfg = amb.Cfg();
    Conexao& con = amb.Con();
    if (l.statusEntrega == -1 || l.statusEntrega == 3 || !(l.totalAtual == l.valor))
        return "Pedido alterado ou cancelado";

    const std::string numero = std::to_string(l.pedido);
    if (l.status == "P") {
        if (Enviar(amb, l.remoteJid,
                   "Pix de teste do pedido " + numero + " confirmado na homologacao. Aguarde a confirmacao da loja.",
                   esperar))
            con.Executar("UPDATE ATENDE_PIX SET AVISO = 'S' WHERE FK_DELIVERY = :D", {{"D", l.pedido}});
        return {};
    }
    if (!cfg.FUsaPixBanco) return "Pix bancario desativado";

    const int64_t restante = kPixValidadeSeg - SegundosEntre(l.criadoEm, agora);
    TEnderecoPixEfi endereco;
    endereco.Base = cfg.FEnderecos.efiPixUrl;
    endereco.CaArquivo = cfg.FEnderecos.caArquivo;
    TAtendePixEfi pix(con, cfg.FEmpresaCodigo, endereco);
    std::optional<Json> cobranca = pix.Consultar(l.txid);
    if (!cobranca && l.status == "G" && restante > 0 && l.statusEntrega == 4) {
        pix.Criar(l.txid, l.valor, static_cast<int>(restante));
        cobranca = pix.Consultar(l.txid);
    }
    if (!cobranca) return restante <= 0 ? "Cobranca de teste nao encontrada no prazo" : std::string();

    const std::string situacao = TextoJson(*cobranca, "status");
    if (TAtendePixEfi::Recebido(*cobranca, l.txid, l.valor)) {
        ConfirmarPix(con, l.pedido, agora);
        return {};
    }
    if (situacao == "CONCLUIDA") return "O retorno do banco diverge do identificador ou valor do pedido";
    if (restante <= 0 || situacao != "ATIVA") return "Cobranca de teste expirada ou inativa";
    if (l.status == "G") {
        const std::string codigo = TextoJson(*cobranca, "pixCopiaECola");
        if (codigo.empty()) throw ErroRespostaPagamento("Copia e cola de teste indisponivel.");
        if (Enviar(amb, l.remoteJid, "Pedido " + numero + ". Pix de teste Efi (homologacao):\r\n" + codigo, esperar))
            con.Executar("UPDATE ATENDE_PIX SET STATUS = 'A' WHERE FK_DELIVERY = :D", {{"D", l.pedido}});
    }
    return {};  // "A" with an active charge: the payment is awaited
}

// The row of ATENDE_CARTAO the worker looks at.
struct LinhaCartao {
    int64_t pedido = 0;
    std::string status, referencia, remoteJid, idCobranca, url;
    Centavos valor;
};

std::optional<LinhaCartao> EscolherCartao(Conexao& con, const TConfigLoja& cfg, TDateTime agora) {
    Resultado q = con.Abrir(
        "SELECT FIRST 1 P.*, C.REMOTE_JID FROM ATENDE_CARTAO P JOIN DELIVERY D ON D.COD_DELIVERY = P.FK_DELIVERY "
        "AND D.STATUS_ENTREGA = 4 JOIN ATENDE_CONVERSA C ON C.FK_DELIVERY = P.FK_DELIVERY WHERE P.EMPRESA = :E "
        "AND P.PROVEDOR = :P AND P.VAGA = 0 AND P.STATUS IN ('CRIANDO', 'ENVIAR', 'AGUARDANDO') "
        "AND P.ATUALIZADO_EM <= :L ORDER BY P.ATUALIZADO_EM",
        {{"E", cfg.FEmpresaCodigo},
         {"P", cfg.FCartaoProvedor},
         {"L", Valor::DataHora(SomarSegundos(agora, -kCartaoRevisitaSeg))}});
    if (q.Vazio()) return std::nullopt;
    LinhaCartao l;
    l.pedido = q.Campo("FK_DELIVERY").ComoInt64();
    l.status = Aparar(q.Campo("STATUS").ComoTexto());
    l.referencia = q.Campo("REFERENCIA").ComoTexto();
    l.remoteJid = Aparar(q.Campo("REMOTE_JID").ComoTexto());
    l.valor = q.Campo("VALOR").ComoMoeda();
    l.idCobranca = q.Campo("ID_COBRANCA").ComoTexto();
    l.url = q.Campo("URL_PAGAMENTO").ComoTexto();
    return l;
}

void OlharCartao(TAmbiente& amb, const LinhaCartao& l, TDateTime agora, const EsperaEnvio& esperar) {
    const TConfigLoja& cfg = amb.Cfg();
    Conexao& con = amb.Con();
    if (l.status == "ENVIAR") {
        if (Enviar(amb, l.remoteJid,
                   "Link de TESTE do pedido " + std::to_string(l.pedido) + ". Use somente dados de teste: " + l.url,
                   esperar))
            con.Executar("UPDATE ATENDE_CARTAO SET STATUS = 'AGUARDANDO' WHERE REFERENCIA = :R", {{"R", l.referencia}});
        return;
    }

    TConfigCartao c;
    c.Provedor = cfg.FCartaoProvedor;
    c.Identificador = cfg.FCartaoId;
    c.Segredo = cfg.FCartaoSegredo;
    c.EfiCobrancasUrl = cfg.FEnderecos.efiCobrancasUrl;
    c.PagBankUrl = cfg.FEnderecos.pagBankUrl;
    c.MercadoPagoUrl = cfg.FEnderecos.mercadoPagoUrl;
    c.MercadoPagoPrefixoTeste = cfg.FEnderecos.mercadoPagoPrefixoTeste;
    OpcoesHttp opcoes = OpcoesHttpCartao(cfg.FEnderecos.caArquivo);
    opcoes.cancelar = amb.terminar;  // a stop request does not wait for the provider's time-out
    ClienteHttp http(opcoes);
    static const RelogioSistema relogioSistema;
    TAtendeCartaoApi api(c, http, amb.relogio ? *amb.relogio : relogioSistema);

    if (l.status == "AGUARDANDO") {
        const Json resposta = api.Consultar(l.idCobranca, l.referencia);
        if (api.PagamentoConfirmado(&resposta, l.idCobranca, l.referencia, l.valor))
            con.Executar("UPDATE ATENDE_CARTAO SET STATUS = 'PAGO_TESTE' WHERE REFERENCIA = :R", {{"R", l.referencia}});
        return;
    }
    if (l.status != "CRIANDO") return;

    // The claim commits on its own before the request: whatever happens after it (a failure,
    // a crash, an order change racing it), this row never asks for a second link and is left
    // "REVISAR" for the store unless the link is stored below.
    if (con.Executar("UPDATE ATENDE_CARTAO SET STATUS = 'REVISAR' WHERE REFERENCIA = :R AND STATUS = 'CRIANDO' "
                     "AND VAGA = 0",
                     {{"R", l.referencia}}) != 1)
        return;
    const Json resposta =
        api.CriarLink(l.referencia, l.valor, SomarSegundos(agora, int64_t{kCartaoValidadeHoras} * 3600));
    const std::optional<TLinkCartao> link = api.LerLink(resposta, l.referencia);
    if (!link) return;
    con.Executar(
        "UPDATE ATENDE_CARTAO SET ID_COBRANCA = :I, URL_PAGAMENTO = :U, STATUS = 'ENVIAR' WHERE REFERENCIA = :R",
        {{"I", link->IdCobranca}, {"U", link->Url}, {"R", l.referencia}});
}

}  // namespace

void AcompanharPix(TAmbiente& amb, TDateTime& proximaEm, const EsperaEnvio& esperar) {
    const TConfigLoja& cfg = amb.Cfg();
    const TDateTime agora = amb.Agora();
    if (cfg.FNaoEnviar || cfg.FSimulador || !cfg.FTemPixBanco || agora < proximaEm) return;
    proximaEm = SomarSegundos(agora, kPixIntervaloSeg);

    Conexao& con = amb.Con();
    const std::optional<LinhaPix> linha = EscolherPix(con, cfg.FEmpresaCodigo, agora);
    if (!linha) return;
    con.Executar("UPDATE ATENDE_PIX SET PROXIMA = :P WHERE FK_DELIVERY = :D",
                 {{"P", Valor::DataHora(SomarSegundos(agora, kPixRevisitaSeg))}, {"D", linha->pedido}});

    const std::string numero = std::to_string(linha->pedido);
    try {
        const std::string motivo = OlharPix(amb, *linha, agora, esperar);
        if (!motivo.empty()) {
            amb.Aviso(kTituloRevisarPix, "Pedido " + numero + ". " + motivo + ".");
            con.Executar("UPDATE ATENDE_PIX SET STATUS = 'R' WHERE FK_DELIVERY = :D", {{"D", linha->pedido}});
        }
    } catch (...) {
        amb.Log("Pix de teste do pedido " + numero + ": falha ao consultar, gerar ou avisar (" +
                ClasseDoErro(std::current_exception()) + ").");
    }
}

void AcompanharCartoes(TAmbiente& amb, const EsperaEnvio& esperar) {
    const TConfigLoja& cfg = amb.Cfg();
    if (!CartaoConfigurado(cfg)) return;
    const TDateTime agora = amb.Agora();
    Conexao& con = amb.Con();
    const std::optional<LinhaCartao> linha = EscolherCartao(con, cfg, agora);
    if (!linha) return;
    con.Executar("UPDATE ATENDE_CARTAO SET ATUALIZADO_EM = :A WHERE REFERENCIA = :R",
                 {{"A", Valor::DataHora(agora)}, {"R", linha->referencia}});
    try {
        OlharCartao(amb, *linha, agora, esperar);
    } catch (...) {
        amb.Log("Cartao por link: pedido " + std::to_string(linha->pedido) + " em verificacao (" +
                ClasseDoErro(std::current_exception()) + ").");
    }
}

}  // namespace zv
