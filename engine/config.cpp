#include "engine/config.h"

#include <cstdlib>

#include "assistant/ferramentas.h"
#include "assistant/system_prompt.h"
#include "assistant/taxa_entrega.h"
#include "common/ini.h"
#include "common/texto.h"
#include "payments/pix_copia_e_cola.h"

namespace zv {

namespace {

std::string Variavel(const TContexto& ctx, const std::string& nome) {
    if (ctx.ambiente) return ctx.ambiente(nome);
    const char* v = std::getenv(nome.c_str());
    return v ? v : "";
}

std::string Texto(const Registro* r, const char* campo) {
    return r && r->TemCampo(campo) ? r->Campo(campo).ComoTexto() : "";
}

// Reads the card provider's test credentials as the store configured them.
void CarregarCartao(TContexto& ctx, const Registro* cfg) {
    ctx.FCartaoProvedor.clear();
    ctx.FCartaoId.clear();
    ctx.FCartaoSegredo.clear();
    if (ctx.FNaoEnviar || ctx.FSimulador || !cfg) return;
    if (!cfg->TemCampo("CARTAO_LINK") || !cfg->TemCampo("CARTAO_PROVEDOR")) return;
    if (cfg->Campo("CARTAO_LINK").ComoTexto() != "S") return;
    ctx.FCartaoProvedor = cfg->Campo("CARTAO_PROVEDOR").ComoTexto();
    if (ctx.FCartaoProvedor == "EFI") {
        try {
            std::string id, segredo;
            if (ctx.lerCredenciaisEfi && ctx.lerCredenciaisEfi(ctx.FCnpj, id, segredo)) {
                ctx.FCartaoId = id;
                ctx.FCartaoSegredo = segredo;
            } else {
                ctx.FCartaoId = Variavel(ctx, "ZELVORA_EFI_CARTAO_TEST_ID");
                ctx.FCartaoSegredo = Variavel(ctx, "ZELVORA_EFI_CARTAO_TEST_SECRET");
            }
        } catch (const std::exception&) {
            ctx.FCartaoId.clear();
            ctx.FCartaoSegredo.clear();
            ctx.Log("Nao foi possivel ler as credenciais Efi de cartao deste usuario Windows.");
        }
    } else if (ctx.FCartaoProvedor == "MERCADO_PAGO") {
        ctx.FCartaoSegredo = Variavel(ctx, "ZELVORA_MP_CARTAO_TEST_TOKEN");
    } else if (ctx.FCartaoProvedor == "PAGBANK") {
        try {
            std::string token;
            if (ctx.lerTokenPagBank && ctx.lerTokenPagBank(ctx.FCnpj, token)) ctx.FCartaoSegredo = token;
            else ctx.FCartaoSegredo = Variavel(ctx, "ZELVORA_PAGBANK_CARTAO_TEST_TOKEN");
        } catch (const std::exception&) {
            ctx.FCartaoSegredo.clear();
            ctx.Log("Nao foi possivel ler o token PagBank deste usuario Windows.");
        }
    }
}

std::string FormasPagamento(TContexto& ctx, const Registro* cfg) {
    std::string formas = cfg ? Aparar(cfg->Campo("FORMAS_PAGAMENTO").ComoTexto()) : "";
    if (!formas.empty()) return formas;
    Resultado r = ctx.Con().Abrir("SELECT DESCRICAO FROM FORMA_PAGAMENTO WHERE ATIVO = 'S' ORDER BY CODIGO");
    for (; !r.Fim(); r.Proximo()) {
        std::string d = Aparar(r.Campo("DESCRICAO").ComoTexto());
        if (ContemSemCaixa(d, "TROCA") || ContemSemCaixa(d, "PRAZO")) continue;
        if (!formas.empty()) formas += ", ";
        formas += d;
    }
    return formas;
}

}  // namespace

bool CartaoConfigurado(const TContexto& ctx) {
    if (ctx.FCartaoProvedor == "EFI")
        return !Aparar(ctx.FCartaoId).empty() && !Aparar(ctx.FCartaoSegredo).empty();
    if (ctx.FCartaoProvedor == "MERCADO_PAGO")
        return !ctx.FEnderecos.mercadoPagoPrefixoTeste.empty() &&
               ComecaCom(ctx.FCartaoSegredo, ctx.FEnderecos.mercadoPagoPrefixoTeste);
    if (ctx.FCartaoProvedor == "PAGBANK") return !Aparar(ctx.FCartaoSegredo).empty();
    return false;
}

void CarregarConfig(TContexto& ctx) {
    ctx.FConfigEm = ctx.Agora();
    ctx.FConfigOk = false;

    Resultado empresa, config;
    try {
        empresa = ctx.Con().Abrir(
            "SELECT FIRST 1 CODIGO, CNPJ, FANTASIA, RAZAO, ENDERECO, NUMERO, BAIRRO, CIDADE, UF, FONE, "
            "ID_CIDADE, TAXA_ENTREGA_PADRAO, ZOZOZOVODIZ_TOKEN FROM EMPRESA ORDER BY CODIGO");
        config = ctx.Con().Abrir("SELECT * FROM ATENDE_CONFIG WHERE CODIGO = 1");
    } catch (const ErroBanco& e) {
        ctx.Status("Banco da loja desatualizado: abra a Dozazodire atualizada uma vez", false);
        ctx.Log(std::string("Config: ") + e.what());
        return;
    }
    const Registro* emp = empresa.Vazio() ? nullptr : &empresa.Linha();
    const Registro* cfg = config.Vazio() ? nullptr : &config.Linha();

    ctx.FEmpresaCodigo = emp ? emp->Campo("CODIGO").ComoInteiro() : 0;
    ctx.FCnpj = SoDigitos(Texto(emp, "CNPJ"));
    ctx.FToken = Aparar(Texto(emp, "ZOZOZOVODIZ_TOKEN"));
    ctx.DefinirInstancia("ERP_" + ctx.FCnpj);
    ctx.FCidade = Texto(emp, "CIDADE");
    ctx.FUF = Texto(emp, "UF");
    ctx.FIdCidade = emp ? emp->Campo("ID_CIDADE").ComoInteiro() : 0;

    ctx.FFazEntrega = true;
    ctx.FMostrarQtd = false;
    ctx.FPausaMin = 120;

    ctx.FRegras = std::make_shared<TRegrasEntrega>(CarregarRegrasEntrega(ctx.Con(), ctx.FEmpresaCodigo));

    ctx.FNomeLoja = Aparar(Texto(emp, "FANTASIA"));
    if (ctx.FNomeLoja.empty()) ctx.FNomeLoja = Aparar(Texto(emp, "RAZAO"));

    ctx.FChavePix.clear();
    TConfigPix pix = LerConfigPix(ctx.Con(), ctx.FEmpresaCodigo);
    if (pix.Estatico) ctx.FChavePix = pix.Chave;

    ctx.FTemPixBanco = config.TemCampo("PIX_BANCO");
    ctx.FUsaPixBanco = !ctx.FNaoEnviar && !ctx.FSimulador && ctx.FTemPixBanco && cfg &&
                       cfg->Campo("PIX_BANCO").ComoTexto() == "S";
    if (ctx.FUsaPixBanco) ctx.FChavePix.clear();

    CarregarCartao(ctx, cfg);

    ctx.FServidor.clear();
    if (cfg) {
        ctx.FFazEntrega = Maiusculas(cfg->Campo("FAZ_ENTREGA").ComoTexto()) != "N";
        ctx.FMostrarQtd = Maiusculas(cfg->Campo("MOSTRAR_QTD").ComoTexto()) == "S";
        ctx.FBuscaPrincipio = cfg->TemCampo("BUSCA_PRINCIPIO") &&
                              Maiusculas(cfg->Campo("BUSCA_PRINCIPIO").ComoTexto()) == "S";
        int pausa = cfg->Campo("PAUSA_ATENDENTE_MIN").ComoInteiro();
        if (pausa > 0) ctx.FPausaMin = pausa;
        ctx.FServidor = Aparar(cfg->Campo("SERVIDOR_URL").ComoTexto());
    }

    ArquivoIni ini(ctx.FArquivoIni);
    if (ctx.FServidor.empty())
        ctx.FServidor = Aparar(ini.LerTexto("Servidor", "URL", ctx.FEnderecos.servidorPadrao));
    if (!ctx.FServidor.empty() && !TerminaCom(ctx.FServidor, "/")) ctx.FServidor += "/";

    ctx.FLembreteMin = std::max(1, ini.LerInteiro("Atendimento", "LembreteMin", 20));
    ctx.FEncerrarMin = std::max(1, ini.LerInteiro("Atendimento", "EncerrarMin", 15));
    ctx.FVigiaHoras = std::max(0, ini.LerInteiro("Vigia", "HorasSemMensagem", 1));
    ctx.FVigiaIni = std::clamp(ini.LerInteiro("Vigia", "HoraInicio", 7), 0, 23);
    ctx.FVigiaFim = std::clamp(ini.LerInteiro("Vigia", "HoraFim", 20), 1, 24);

    std::string formas = FormasPagamento(ctx, cfg);

    TEntradaPrompt entrada;
    entrada.FazEntrega = ctx.FFazEntrega;
    entrada.Regras = *ctx.FRegras;
    entrada.BuscaPrincipio = ctx.FBuscaPrincipio;
    entrada.UsaPixBanco = ctx.FUsaPixBanco;
    entrada.ChavePix = ctx.FChavePix;
    entrada.CartaoConfigurado = CartaoConfigurado(ctx);
    ctx.FSystemPrompt = MontarSystemPrompt(emp, cfg, formas, entrada);

    if (ctx.FTools.is_null() || ctx.FToolsPrincipio != ctx.FBuscaPrincipio) {
        ctx.FTools = Json();  // a catalogue that fails to parse leaves none, never the old one
        ctx.FTools = CarregarFerramentas(ctx.FBuscaPrincipio);
        ctx.FToolsPrincipio = ctx.FBuscaPrincipio;
    }

    if (ctx.FToken.empty()) {
        ctx.Status("Loja sem token do atendimento: abra a Dozazodire para receber do Quivra", false);
        return;
    }
    if (ctx.FServidor.empty()) {
        ctx.Status("Endereço do servidor da Drav não configurado (Zelvora.ini: [Servidor] URL=...)", false);
        return;
    }
    if (cfg && Maiusculas(cfg->Campo("ROBO_ATIVO").ComoTexto()) == "N") {
        ctx.Status("Robô desligado na configuração da loja", false);
        return;
    }
    ctx.FConfigOk = true;
}

}  // namespace zv
