#include "assistant/pedidos.h"

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

#include "assistant/numeracao.h"
#include "assistant/taxa_entrega.h"
#include "common/texto.h"
#include "core/esquema_loja.h"
#include "payments/pix_copia_e_cola.h"

namespace zv {

namespace {

// DELIVERY and PRODUTO codes are INTEGER columns: anything outside can match no row.
constexpr int64_t kMaxCodigo = 2147483647;

std::function<void(int64_t)>& Gancho() {
    static std::function<void(int64_t)> g;
    return g;
}

bool CodigoValido(int64_t c) { return c > 0 && c <= kMaxCodigo; }

bool SemTelefone(const TTurno& turno) { return Aparar(turno.Telefone).empty(); }

std::string NaoEncontrado(int64_t n) {
    return "Pedido " + std::to_string(n) +
           " não encontrado para este cliente. Use consultar_pedidos para ver o número certo.";
}

// A random (version 4) GUID in upper-case hex, with or without the hyphens.
std::string NovoGuid(bool hifens, const char* falha) {
    unsigned char b[16];
    try {
        std::random_device rd;
        for (int i = 0; i < 16; i += 4) {
            const uint32_t v = rd();
            std::memcpy(b + i, &v, 4);
        }
    } catch (const std::exception&) {
        throw std::runtime_error(falha);
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        if (hifens && (i == 4 || i == 6 || i == 8 || i == 10)) s += '-';
        s += kHex[b[i] >> 4];
        s += kHex[b[i] & 0x0F];
    }
    return s;
}

TRegrasEntrega Regras(const TAmbiente& ctx) { return ctx.Cfg().FRegras ? *ctx.Cfg().FRegras : TRegrasEntrega{}; }

void GravarItens(Transacao& tr, int64_t numero, const std::vector<TItemPedido>& itens) {
    for (const auto& i : itens) {
        tr.Executar(
            "INSERT INTO DELIVERY_ITENS (COD_DELIVERY, ID_PRODUTO, FK_GRADE, QTD, PRECO, VALOR_ITEM, VDESCONTO, "
            "TOTAL) VALUES (:DEL, :PROD, 0, :QTD, :PRC, :VLR, 0, :TOT)",
            {{"DEL", numero},
             {"PROD", i.Codigo},
             {"QTD", i.Qtd},
             {"PRC", i.PrecoCentavos()},
             {"VLR", i.Total()},
             {"TOT", i.Total()}});
    }
}

// Locks the order row and tells whether it still awaits the store. WITH LOCK waits for a
// back office transaction that holds the row and then reads what it committed, where a
// plain guarded UPDATE would fail with an update conflict instead of changing no row.
bool AindaAguardando(Transacao& tr, int64_t numero) {
    Resultado r = tr.Abrir("SELECT STATUS_ENTREGA FROM DELIVERY WHERE COD_DELIVERY = :C WITH LOCK", {{"C", numero}});
    return !r.Vazio() && !r.Campo("STATUS_ENTREGA").EhNulo() && r.Campo("STATUS_ENTREGA").ComoInt64() == 4;
}

void ChamarGancho(int64_t numero) {
    if (Gancho()) Gancho()(numero);
}

// The order this turn's batch already registered, 0 when none: the same messages answered
// again (the program stopped before the reply went out) must not make a second order.
int64_t PedidoDoLote(TAmbiente& ctx, const TTurno& turno) {
    if (turno.LoteMsgId.empty() || !EsquemaLoja(ctx.Con()).ConversaPedidoMsgId) return 0;
    Resultado r = ctx.Con().Abrir(
        "SELECT FK_DELIVERY FROM ATENDE_CONVERSA WHERE CODIGO = :C AND PEDIDO_MSG_ID = :M",
        {{"C", turno.Conversa.Codigo}, {"M", CopiarUtf8(turno.LoteMsgId, 0, 100)}});
    return r.Vazio() ? 0 : r.Campo("FK_DELIVERY").ComoInt64();
}

// registrar_pedido's answer rebuilt from an order already written: the model tells the customer
// the same number, items, totals and payment, and a copy-and-paste code goes out as it would
// have. Empty when the order is gone.
std::string RespostaDoPedidoGravado(TAmbiente& ctx, TTurno& turno, int64_t numero) {
    Resultado d = ctx.Con().Abrir("SELECT ENDERECO_ENTREGA, TAXA_ENTREGA, OBSERVACAO FROM DELIVERY WHERE COD_DELIVERY = :D",
                                  {{"D", numero}});
    if (d.Vazio()) return "";
    const std::string endereco = d.Campo("ENDERECO_ENTREGA").ComoTexto();
    const std::string observacao = d.Campo("OBSERVACAO").ComoTexto();
    const Centavos taxa = d.Campo("TAXA_ENTREGA").ComoMoeda();

    TPedidoRegistrado p;
    p.Numero = numero;
    Resultado i = ctx.Con().Abrir(
        "SELECT I.ID_PRODUTO, I.QTD, I.PRECO, P.DESCRICAO FROM DELIVERY_ITENS I LEFT JOIN PRODUTO P ON "
        "P.CODIGO = I.ID_PRODUTO WHERE I.COD_DELIVERY = :D ORDER BY I.CODIGO",
        {{"D", numero}});
    for (; !i.Fim(); i.Proximo()) {
        TItemPedido item;
        item.Codigo = i.Campo("ID_PRODUTO").ComoInt64();
        item.Descricao = Aparar(i.Campo("DESCRICAO").ComoTexto());
        item.Qtd = std::llround(i.Campo("QTD").ComoNumero());
        item.Preco = i.Campo("PRECO").ComoMoeda().Reais();
        p.Itens.push_back(std::move(item));
    }
    p.TotalItens = TotalItens(p.Itens);
    p.Entrega = !EhRetirada(endereco);
    p.Taxa.Atende = true;
    p.Taxa.Definida = observacao.find("TAXA DE ENTREGA A DEFINIR") == std::string::npos;
    if (p.Entrega) {
        p.Taxa.Taxa = taxa.Reais();
        if (const auto bairro = BairroDoEndereco(endereco))
            p.Taxa.Motivo = CalcularTaxaEntrega(Regras(ctx), *bairro, p.TotalItens.Reais()).Motivo;
    }
    p.Total = Centavos{p.TotalItens.valor + (p.Entrega ? taxa.valor : 0)};
    p.Forma = FormaDaObservacao(observacao);
    if (PedidoTemCartao(ctx, numero))
        p.Pagamento = TPagamento::CartaoLink;
    else if (PedidoTemPixBanco(ctx, numero))
        p.Pagamento = TPagamento::PixBanco;
    else if (observacao.find("(PIX COPIA E COLA ENVIADO") != std::string::npos && !ctx.Cfg().FChavePix.empty())
        p.Pagamento = TPagamento::PixCopiaECola;
    if (p.Pagamento == TPagamento::PixCopiaECola)
        turno.PixParaEnviar = GerarPixCopiaECola(ctx.Cfg().FChavePix, ctx.Cfg().FNomeLoja, ctx.Cfg().FCidade,
                                                 "PED" + std::to_string(numero), p.Total);
    return ResultadoRegistro(p);
}

}  // namespace

void DefinirGanchoAntesDeGravar(std::function<void(int64_t numero)> gancho) { Gancho() = std::move(gancho); }

std::vector<TItemPedido> ConferirItens(TAmbiente& ctx, const Json& itens, std::string& problemas) {
    problemas.clear();
    std::vector<TItemPedido> resultado;
    if (!itens.is_array()) return resultado;
    const TDateTime hoje = ctx.Agora();
    for (const auto& e : itens) {
        // Elements that are not objects read as code 0, which no product has.
        const int64_t codigo = JsonInt64(e, "codigo");
        const int64_t qtd = JsonInt64(e, "quantidade");
        TProdutoPedido produto;
        bool achou = false;
        if (CodigoValido(codigo)) {
            Resultado r = ctx.Con().Abrir(
                "SELECT CODIGO, DESCRICAO, PR_VENDA, PRECO_PROMO_VAREJO, INICIO_PROMOCAO, FIM_PROMOCAO, QTD_ATUAL, "
                "SNGPC, ATIVO FROM PRODUTO WHERE CODIGO = :C",
                {{"C", codigo}});
            if (!r.Vazio()) {
                achou = true;
                produto.Descricao = r.Campo("DESCRICAO").ComoTexto();
                produto.PrVenda = r.Campo("PR_VENDA").ComoNumero();
                produto.PrecoPromo = r.Campo("PRECO_PROMO_VAREJO").ComoNumero();
                produto.InicioPromocao = r.Campo("INICIO_PROMOCAO").ComoDataHora();
                produto.FimPromocao = r.Campo("FIM_PROMOCAO").ComoDataHora();
                produto.QtdAtual = r.Campo("QTD_ATUAL").ComoNumero();
                produto.Sngpc = r.Campo("SNGPC").ComoTexto();
                produto.Ativo = r.Campo("ATIVO").ComoTexto();
            }
        }
        TItemPedido item;
        problemas += ConferirItem(codigo, qtd, achou ? &produto : nullptr, hoje, item);
        resultado.push_back(std::move(item));
    }
    return resultado;
}

std::string RegistrarPedido(TAmbiente& ctx, TTurno& turno, const Json& entrada, bool& erro) {
    erro = true;
    if (const int64_t registrado = PedidoDoLote(ctx, turno)) {
        std::string resposta = RespostaDoPedidoGravado(ctx, turno, registrado);
        if (!resposta.empty()) {
            ctx.Log("   PEDIDO " + std::to_string(registrado) +
                    " já registrado para estas mensagens: respondido com ele, sem registrar outro");
            erro = false;
            return resposta;
        }
    }
    const std::string nome = Aparar(JsonTexto(entrada, "nome_cliente"));
    std::string endereco = Aparar(JsonTexto(entrada, "endereco"));
    const std::string bairro = Aparar(JsonTexto(entrada, "bairro"));
    const std::string referencia = Aparar(JsonTexto(entrada, "referencia"));
    const std::string forma = Aparar(JsonTexto(entrada, "forma_pagamento"));
    const std::string observacao = Aparar(JsonTexto(entrada, "observacao"));
    const bool entrega = JsonBool(entrada, "entrega");
    const double troco = JsonNumero(entrada, "troco_para");
    const Json* itensJson = JsonLista(entrada, "itens");

    if (nome.empty()) return "Falta o nome do cliente. Pergunte o nome antes de registrar.";
    if (!itensJson || itensJson->empty()) return "O pedido está sem itens.";
    if (entrega && !ctx.Cfg().FFazEntrega) return "A loja não faz entrega. Ofereça a retirada na loja.";
    if (entrega && endereco.empty() && EsquemaLoja(ctx.Con()).ConversaLocalizacao) {
        const std::string local = Aparar(ctx.Con()
                                             .Escalar("SELECT LOCALIZACAO FROM ATENDE_CONVERSA WHERE CODIGO = :C",
                                                      {{"C", turno.Conversa.Codigo}})
                                             .ComoTexto());
        if (!local.empty()) endereco = kLocalizacaoEnviada;
    }
    if (entrega && bairro.empty()) return "Para entrega falta o bairro. Pergunte ao cliente.";
    if (entrega && endereco.empty())
        return "Para entrega falta o endereço ou a localização. Peça ao cliente o endereço (ou que mande a "
               "localização pelo WhatsApp).";
    if (forma.empty()) return "Falta a forma de pagamento. Pergunte ao cliente.";
    std::string problemas;
    std::vector<TItemPedido> itens = ConferirItens(ctx, *itensJson, problemas);
    if (!problemas.empty()) return "Pedido NÃO registrado:\r\n" + problemas;

    const Centavos totalItens = TotalItens(itens);
    TResultadoTaxa taxa;  // pick-up: no fee, known
    if (entrega) {
        taxa = CalcularTaxaEntrega(Regras(ctx), bairro, totalItens.Reais());
        if (!taxa.Atende)
            return "Pedido NÃO registrado: " + taxa.Motivo + ". Avise o cliente e ofereça a retirada na loja.";
    }
    const bool taxaConhecida = !entrega || taxa.Definida;
    const Centavos taxaCentavos = entrega ? Centavos::DeReais(taxa.Taxa) : Centavos{};
    const Centavos total{totalItens.valor + taxaCentavos.valor};
    const std::string enderecoEntrega = MontarEnderecoEntrega(entrega, endereco, bairro, referencia);

    TPagamento pagamento = TPagamento::Comum;
    std::string referenciaCartao, txid;
    const bool formaPix = ContemSemCaixa(forma, "PIX");
    if (IguaisSemCaixa(forma, "CARTAO_LINK")) {
        if (!CartaoConfigurado(ctx.Cfg())) return "Link de cartao indisponivel. Ofereca outra forma de pagamento.";
        if (!taxaConhecida || total.valor <= 0) return "A loja precisa confirmar o total antes de gerar o link.";
        referenciaCartao = NovoGuid(true, "Falha ao reservar referencia da cobranca de cartao.");
        pagamento = TPagamento::CartaoLink;
    } else if (ctx.Cfg().FUsaPixBanco && formaPix && taxaConhecida && total.valor > 0) {
        txid = NovoGuid(false, "Falha ao reservar identificador Pix.");
        pagamento = TPagamento::PixBanco;
    } else if (formaPix && !ctx.Cfg().FChavePix.empty() && taxaConhecida) {
        pagamento = TPagamento::PixCopiaECola;
    }

    TObservacao o;
    o.Forma = forma;
    o.Pagamento = pagamento;
    o.Troco = troco;
    o.TaxaADefinir = !taxaConhecida;
    o.Telefone = turno.Telefone;
    o.Observacao = observacao;
    const std::string textoObservacao = MontarObservacao(o);

    if (turno.Conversa.FkCliente < 1) {
        const std::string enderecoCliente = ComecaCom(Maiusculas(endereco), "LOCALIZA") ? "" : endereco;
        turno.Conversa.FkCliente = ObterCliente(ctx, turno.Telefone, nome, enderecoCliente, bairro);
    }
    const int64_t entregador = EntregadorADefinir(ctx);
    const int64_t numero = ProximoNumero(ctx.Con(), "DELIVERY", "COD_DELIVERY");
    const TDateTime agora = ctx.Agora();
    const TEsquemaLoja& esquema = EsquemaLoja(ctx.Con());
    const bool porLote = !turno.LoteMsgId.empty() && esquema.ConversaPedidoMsgId;

    {
        Transacao tr = ctx.Con().Iniciar();
        tr.Executar(
            "INSERT INTO DELIVERY (COD_DELIVERY, COD_CLIENTE, COD_ENTREGADOR, ENDERECO_ENTREGA, STATUS_ENTREGA, "
            "DATA_SOLICITACAO, OBSERVACAO, TAXA_ENTREGA) VALUES (:ID, :CLI, :ENT, :ENDE, 4, :DATA, :OBS, :TAXA)",
            {{"ID", numero},
             {"CLI", turno.Conversa.FkCliente},
             {"ENT", entregador},
             {"ENDE", enderecoEntrega},
             {"DATA", Valor::DataHora(agora)},
             {"OBS", textoObservacao},
             {"TAXA", taxaCentavos}});
        GravarItens(tr, numero, itens);
        if (pagamento == TPagamento::PixBanco) {
            tr.Executar(
                "INSERT INTO ATENDE_PIX (FK_DELIVERY, FK_CONVERSA, EMPRESA, TXID, VALOR, CRIADO_EM, PROXIMA, STATUS) "
                "VALUES (:D, :C, :E, :T, :V, :DATA, :PROX, 'G')",
                {{"D", numero},
                 {"C", turno.Conversa.Codigo},
                 {"E", ctx.Cfg().FEmpresaCodigo},
                 {"T", txid},
                 {"V", total},
                 {"DATA", Valor::DataHora(agora)},
                 {"PROX", Valor::DataHora(agora)}});
        } else if (pagamento == TPagamento::CartaoLink) {
            tr.Executar(
                "INSERT INTO ATENDE_CARTAO (EMPRESA, FK_DELIVERY, TENTATIVA, PROVEDOR, REFERENCIA, VALOR) "
                "VALUES (:E, :D, 1, :P, :R, :V)",
                {{"E", ctx.Cfg().FEmpresaCodigo},
                 {"D", numero},
                 {"P", ctx.Cfg().FCartaoProvedor},
                 {"R", referenciaCartao},
                 {"V", total}});
        }
        // A turn that answers a batch links the order to the conversation, with the batch's first
        // message id, in the order's own commit: a stop right after it finds this order when the
        // same messages are answered again, and never a committed order without its link.
        if (porLote)
            tr.Executar(
                "UPDATE ATENDE_CONVERSA SET FK_DELIVERY = :D, FK_CLIENTE = :C, PEDIDO_MSG_ID = :M WHERE CODIGO = :ID",
                {{"D", numero},
                 {"C", turno.Conversa.FkCliente},
                 {"M", CopiarUtf8(turno.LoteMsgId, 0, 100)},
                 {"ID", turno.Conversa.Codigo}});
        tr.Confirmar();
    }

    // The order is committed: a failure from here on must not make the model register it again.
    if (!porLote) {
        try {
            ctx.Con().Executar("UPDATE ATENDE_CONVERSA SET FK_DELIVERY = :D, FK_CLIENTE = :C WHERE CODIGO = :ID",
                               {{"D", numero}, {"C", turno.Conversa.FkCliente}, {"ID", turno.Conversa.Codigo}});
        } catch (const std::exception& e) {
            ctx.Log("ERRO ao ligar o pedido " + std::to_string(numero) + " à conversa: " + e.what());
        }
    }
    // Older databases lack these columns; a real failure is logged, and the order stands.
    try {
        if (esquema.PedidoNome)
            ctx.Con().Executar("UPDATE DELIVERY SET NOME_PEDIDO = :N WHERE COD_DELIVERY = :D",
                               {{"N", CopiarUtf8(MaiusculasAZ(nome), 0, 60)}, {"D", numero}});
        if (entrega && esquema.PedidoLocalizacao && esquema.ConversaLocalizacao)
            ctx.Con().Executar(
                "UPDATE DELIVERY SET LOCALIZACAO = (SELECT LOCALIZACAO FROM ATENDE_CONVERSA WHERE CODIGO = :C) "
                "WHERE COD_DELIVERY = :D",
                {{"C", turno.Conversa.Codigo}, {"D", numero}});
    } catch (const std::exception& e) {
        ctx.Log("ERRO ao completar o pedido " + std::to_string(numero) + ": " + e.what());
    }

    ctx.Aviso("Novo pedido pelo WhatsApp", "Pedido " + std::to_string(numero) + " - " + nome + " - " +
                                               FormatarReais(total) + ". Confirme na tela de Delivery.");
    ctx.Log("   PEDIDO " + std::to_string(numero) + " registrado: " + nome + ", total " + FormatarReais(total));

    TPedidoRegistrado p;
    p.Numero = numero;
    p.Itens = std::move(itens);
    p.Entrega = entrega;
    p.Taxa = taxa;
    p.Forma = forma;
    p.Pagamento = pagamento;
    p.TotalItens = totalItens;
    p.Total = total;
    const std::string resultado = ResultadoRegistro(p);
    if (pagamento == TPagamento::PixCopiaECola)
        turno.PixParaEnviar =
            GerarPixCopiaECola(ctx.Cfg().FChavePix, ctx.Cfg().FNomeLoja, ctx.Cfg().FCidade, "PED" + std::to_string(numero), total);
    erro = false;
    return resultado;
}

std::string ConsultarPedidos(TAmbiente& ctx, const TTurno& turno) {
    if (SemTelefone(turno))
        return "{\"pedidos\":[],\"mensagem\":\"não consegui identificar o telefone do cliente\"}";
    // The five newest are counted after the exact phone check, so the query has no FIRST.
    Resultado r = ctx.Con().Abrir(
        "SELECT D.COD_DELIVERY, D.STATUS_ENTREGA, D.DATA_SOLICITACAO, D.ENDERECO_ENTREGA, D.TAXA_ENTREGA, "
        "D.OBSERVACAO, (SELECT CAST(COALESCE(SUM(I.TOTAL), 0) AS NUMERIC(15,2)) FROM DELIVERY_ITENS I WHERE "
        "I.COD_DELIVERY = D.COD_DELIVERY) AS TOTAL_ITENS FROM DELIVERY D WHERE D.DATA_SOLICITACAO >= :DT AND "
        "D.OBSERVACAO CONTAINING :FONE ORDER BY D.COD_DELIVERY DESC",
        {{"DT", Valor::DataHora(SomarSegundos(ctx.Agora(), -72 * 3600))}, {"FONE", "Fone: " + turno.Telefone}});
    Json pedidos = Json::array();
    for (; !r.Fim() && pedidos.size() < 5; r.Proximo()) {
        if (!ObservacaoDoTelefone(r.Campo("OBSERVACAO").ComoTexto(), turno.Telefone)) continue;
        const bool retirada = EhRetirada(r.Campo("ENDERECO_ENTREGA").ComoTexto());
        const Valor& status = r.Campo("STATUS_ENTREGA");
        const Centavos total{r.Campo("TAXA_ENTREGA").ComoMoeda().valor + r.Campo("TOTAL_ITENS").ComoMoeda().valor};
        Json p = Json::object();
        p["numero_pedido"] = r.Campo("COD_DELIVERY").ComoInt64();
        p["feito_em"] = FormatarDataHora("dd/mm hh:nn", r.Campo("DATA_SOLICITACAO").ComoDataHora());
        p["situacao"] = TextoSituacao(status.EhNulo() ? -1 : status.ComoInteiro(), retirada);
        p["retirada_na_loja"] = retirada;
        p["total"] = total.Reais();
        pedidos.push_back(std::move(p));
    }
    Json resposta = Json::object();
    const bool vazio = pedidos.empty();
    resposta["pedidos"] = std::move(pedidos);
    if (vazio) resposta["mensagem"] = "nenhum pedido deste cliente nos últimos 3 dias";
    return JsonCompacto(resposta);
}

std::string AlterarPedido(TAmbiente& ctx, TTurno& turno, const Json& entrada, bool& erro) {
    erro = true;
    if (SemTelefone(turno)) return "Não consegui identificar o telefone do cliente; use transferir_atendente.";
    const int64_t numero = JsonInt64(entrada, "numero_pedido");
    const std::string forma = Aparar(JsonTexto(entrada, "forma_pagamento"));
    const double troco = JsonNumero(entrada, "troco_para");
    if (!CodigoValido(numero)) return NaoEncontrado(numero);

    Resultado r = ctx.Con().Abrir(
        "SELECT STATUS_ENTREGA, OBSERVACAO, ENDERECO_ENTREGA, TAXA_ENTREGA FROM DELIVERY WHERE COD_DELIVERY = :C "
        "AND OBSERVACAO CONTAINING :F",
        {{"C", numero}, {"F", "Fone: " + turno.Telefone}});
    if (r.Vazio() || !ObservacaoDoTelefone(r.Campo("OBSERVACAO").ComoTexto(), turno.Telefone))
        return NaoEncontrado(numero);
    const Valor& status = r.Campo("STATUS_ENTREGA");
    if (!status.EhNulo() && status.ComoInt64() == 3)
        return "Esse pedido já está cancelado. Se o cliente quiser, registre um pedido novo.";
    if (status.EhNulo() || status.ComoInt64() != 4)
        return "A loja já confirmou esse pedido (está sendo separado ou já saiu), então não dá para alterar por "
               "aqui. Explique ao cliente e use transferir_atendente para uma pessoa da loja ajustar.";
    const std::string observacaoAntiga = r.Campo("OBSERVACAO").ComoTexto();
    const std::string enderecoEntrega = r.Campo("ENDERECO_ENTREGA").ComoTexto();
    const Centavos taxaGravada = r.Campo("TAXA_ENTREGA").ComoMoeda();

    const bool temCartao = PedidoTemCartao(ctx, numero);
    if (IguaisSemCaixa(forma, "CARTAO_LINK")) return "Para emitir um link em um pedido existente, use transferir_atendente.";
    if (temCartao && forma.empty()) return "Informe a nova forma de pagamento solicitada pelo cliente.";
    if (PedidoTemPixBanco(ctx, numero) || (ctx.Cfg().FUsaPixBanco && ContemSemCaixa(forma, "PIX")))
        return "Pedido com Pix bancario: use transferir_atendente para alterar com a loja.";
    const Json* itensJson = JsonLista(entrada, "itens");
    if (!itensJson || itensJson->empty())
        return "Mande a lista completa de itens do pedido. Para desistir do pedido inteiro use cancelar_pedido.";
    std::string problemas;
    std::vector<TItemPedido> itens = ConferirItens(ctx, *itensJson, problemas);
    if (!problemas.empty()) return "Pedido NÃO alterado:\r\n" + problemas;

    const Centavos totalItens = TotalItens(itens);
    Centavos taxa = taxaGravada;
    bool taxaConhecida = true;
    const bool retirada = EhRetirada(enderecoEntrega);
    if (retirada) {
        taxa = Centavos{};
    } else if (const auto bairro = BairroDoEndereco(enderecoEntrega)) {
        const TResultadoTaxa t = CalcularTaxaEntrega(Regras(ctx), *bairro, totalItens.Reais());
        if (t.Atende) {
            taxa = Centavos::DeReais(t.Taxa);
            taxaConhecida = t.Definida;
        }
    }
    const Centavos total{totalItens.valor + taxa.valor};

    std::string observacao = observacaoAntiga;
    std::string formaInformada;
    bool pixCopiaECola = false;
    if (!forma.empty()) {
        pixCopiaECola = ContemSemCaixa(forma, "PIX") && !ctx.Cfg().FChavePix.empty() && taxaConhecida;
        observacao = ObservacaoAlterada(forma, pixCopiaECola, troco, !retirada && !taxaConhecida, observacaoAntiga);
        formaInformada = forma;
    } else {
        formaInformada = FormaDaObservacao(observacaoAntiga);
        pixCopiaECola = ContemSemCaixa(formaInformada, "PIX") && !ctx.Cfg().FChavePix.empty() && taxaConhecida;
    }

    ChamarGancho(numero);
    {
        Transacao tr = ctx.Con().Iniciar();
        if (temCartao) {
            const int64_t n = tr.Executar(
                "UPDATE ATENDE_CARTAO SET STATUS = 'TROCADO', VAGA = TENTATIVA, ATUALIZADO_EM = :A WHERE EMPRESA = :E "
                "AND FK_DELIVERY = :D AND VAGA = 0 AND STATUS = 'CRIANDO' AND ID_COBRANCA IS NULL",
                {{"A", Valor::DataHora(ctx.Agora())}, {"E", ctx.Cfg().FEmpresaCodigo}, {"D", numero}});
            if (n != 1) {
                tr.Desfazer();
                return "O link pode estar em processamento, disponivel ou pago. Use transferir_atendente para "
                       "conferir a cobranca antes de oferecer outro pagamento.";
            }
        }
        if (!AindaAguardando(tr, numero) ||
            tr.Executar("UPDATE DELIVERY SET OBSERVACAO = :O, TAXA_ENTREGA = :T WHERE COD_DELIVERY = :C AND "
                        "STATUS_ENTREGA = 4",
                        {{"O", CopiarUtf8(observacao, 0, 300)}, {"T", taxa}, {"C", numero}}) == 0) {
            tr.Desfazer();
            return "A loja acabou de confirmar esse pedido, então não dá mais para alterar por aqui. Explique ao "
                   "cliente e use transferir_atendente.";
        }
        tr.Executar("DELETE FROM DELIVERY_ITENS WHERE COD_DELIVERY = :C", {{"C", numero}});
        GravarItens(tr, numero, itens);
        tr.Confirmar();
    }

    ctx.Aviso("Pedido alterado pelo WhatsApp", "Pedido " + std::to_string(numero) +
                                                   " alterado pelo cliente - novo total " + FormatarReais(total) +
                                                   ". Confira na aba WhatsApp (F6).");
    ctx.Log("   PEDIDO " + std::to_string(numero) + " alterado pelo cliente: total " + FormatarReais(total));

    TPedidoAlterado p;
    p.Numero = numero;
    p.Itens = std::move(itens);
    p.TotalItens = totalItens;
    p.Taxa = taxa;
    p.Forma = formaInformada;
    p.PixCopiaECola = pixCopiaECola;
    const std::string resultado = ResultadoAlteracao(p);
    if (pixCopiaECola)
        turno.PixParaEnviar =
            GerarPixCopiaECola(ctx.Cfg().FChavePix, ctx.Cfg().FNomeLoja, ctx.Cfg().FCidade, "PED" + std::to_string(numero), total);
    erro = false;
    return resultado;
}

std::string CancelarPedido(TAmbiente& ctx, const TTurno& turno, const Json& entrada) {
    if (SemTelefone(turno)) return "Não consegui identificar o telefone do cliente; use transferir_atendente.";
    const int64_t numero = JsonInt64(entrada, "numero_pedido");
    const std::string motivo = Aparar(JsonTexto(entrada, "motivo"));
    if (!CodigoValido(numero)) return NaoEncontrado(numero);

    Resultado r = ctx.Con().Abrir(
        "SELECT STATUS_ENTREGA, OBSERVACAO FROM DELIVERY WHERE COD_DELIVERY = :C AND OBSERVACAO CONTAINING :F",
        {{"C", numero}, {"F", "Fone: " + turno.Telefone}});
    if (r.Vazio() || !ObservacaoDoTelefone(r.Campo("OBSERVACAO").ComoTexto(), turno.Telefone))
        return NaoEncontrado(numero);
    const Valor& status = r.Campo("STATUS_ENTREGA");
    if (!status.EhNulo() && status.ComoInt64() == 3) return "Esse pedido já estava cancelado.";
    if (status.EhNulo() || status.ComoInt64() != 4)
        return "A loja já confirmou esse pedido, então o cancelamento tem que ser com uma pessoa da loja. Explique "
               "ao cliente e use transferir_atendente.";
    if (PedidoTemCartao(ctx, numero) || PedidoTemPixBanco(ctx, numero))
        return "Pedido com Pix bancario: use transferir_atendente para cancelar com a loja.";

    ChamarGancho(numero);
    {
        Transacao tr = ctx.Con().Iniciar();
        if (!AindaAguardando(tr, numero) ||
            tr.Executar("UPDATE DELIVERY SET STATUS_ENTREGA = 3, DATA_CONCLUSAO = :D WHERE COD_DELIVERY = :C AND "
                        "STATUS_ENTREGA = 4",
                        {{"D", Valor::DataHora(ctx.Agora())}, {"C", numero}}) == 0) {
            tr.Desfazer();
            return "A loja acabou de confirmar esse pedido; o cancelamento tem que ser com uma pessoa da loja. Use "
                   "transferir_atendente.";
        }
        tr.Confirmar();
    }
    try {
        const std::string ocorrencia =
            "Cancelado pelo cliente no WhatsApp" + (motivo.empty() ? std::string() : ": " + motivo);
        ctx.Con().Executar("UPDATE DELIVERY SET OCORRENCIA = :O WHERE COD_DELIVERY = :C",
                           {{"O", CopiarUtf8(ocorrencia, 0, 200)}, {"C", numero}});
    } catch (const std::exception& e) {
        // the cancellation itself is committed; the note is a courtesy
        ctx.Log("ERRO ao anotar o cancelamento do pedido " + std::to_string(numero) + ": " + e.what());
    }

    ctx.Aviso("Pedido cancelado pelo cliente", "Pedido " + std::to_string(numero) + " cancelado pelo cliente no WhatsApp" +
                                                   (motivo.empty() ? std::string() : " (" + motivo + ")"));
    ctx.Log("   PEDIDO " + std::to_string(numero) + " cancelado pelo cliente");
    return "{\"cancelado\":true,\"numero_pedido\":" + std::to_string(numero) + "}";
}

std::string TransferirAtendente(TAmbiente& ctx, TTurno& turno, const Json& entrada) {
    const std::string motivo = Aparar(JsonTexto(entrada, "motivo"));
    turno.Transferiu = true;
    ctx.Con().Executar("UPDATE ATENDE_CONVERSA SET MOTIVO = :M WHERE CODIGO = :C",
                       {{"M", CopiarUtf8(motivo, 0, 200)}, {"C", turno.Conversa.Codigo}});
    ctx.Aviso("Atendimento WhatsApp: cliente esperando",
              (turno.Nome.empty() ? turno.Telefone : turno.Nome) + ": " + motivo);
    return "{\"transferido\":true,\"mensagem\":\"Uma pessoa da loja vai assumir esta conversa.\"}";
}

bool PedidoTemCartao(TAmbiente& ctx, int64_t numero) {
    Conexao& con = ctx.Con();
    if (con.Escalar("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'ATENDE_CARTAO'").ComoInt64() == 0)
        return false;
    return con.Escalar("SELECT COUNT(*) FROM ATENDE_CARTAO WHERE EMPRESA = :E AND FK_DELIVERY = :D AND VAGA = 0",
                       {{"E", ctx.Cfg().FEmpresaCodigo}, {"D", numero}})
               .ComoInt64() > 0;
}

bool PedidoTemPixBanco(TAmbiente& ctx, int64_t numero) {
    if (!ctx.Cfg().FTemPixBanco) return false;
    return ctx.Con().Escalar("SELECT COUNT(*) FROM ATENDE_PIX WHERE FK_DELIVERY = :D", {{"D", numero}}).ComoInt64() > 0;
}

}  // namespace zv
