#include "engine/config.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "assistant/ferramentas.h"
#include "assistant/system_prompt.h"
#include "assistant/taxa_entrega.h"
#include "common/ini.h"
#include "common/texto.h"
#include "payments/pix_copia_e_cola.h"

namespace zv {

namespace {

std::string Variavel(const TAmbiente& ctx, const std::string& nome) {
    if (ctx.ambiente) return ctx.ambiente(nome);
    const char* v = std::getenv(nome.c_str());
    return v ? v : "";
}

std::string Texto(const Registro* r, const char* campo) {
    return r && r->TemCampo(campo) ? r->Campo(campo).ComoTexto() : "";
}

// Reads the card provider's test credentials as the store configured them.
void CarregarCartao(const TAmbiente& ctx, TConfigLoja& n, const Registro* cfg) {
    n.FCartaoProvedor.clear();
    n.FCartaoId.clear();
    n.FCartaoSegredo.clear();
    if (n.FNaoEnviar || n.FSimulador || !cfg) return;
    if (!cfg->TemCampo("CARTAO_LINK") || !cfg->TemCampo("CARTAO_PROVEDOR")) return;
    if (cfg->Campo("CARTAO_LINK").ComoTexto() != "S") return;
    n.FCartaoProvedor = cfg->Campo("CARTAO_PROVEDOR").ComoTexto();
    if (n.FCartaoProvedor == "EFI") {
        try {
            std::string id, segredo;
            if (ctx.lerCredenciaisEfi && ctx.lerCredenciaisEfi(n.FCnpj, id, segredo)) {
                n.FCartaoId = id;
                n.FCartaoSegredo = segredo;
            } else {
                n.FCartaoId = Variavel(ctx, "ZELVORA_EFI_CARTAO_TEST_ID");
                n.FCartaoSegredo = Variavel(ctx, "ZELVORA_EFI_CARTAO_TEST_SECRET");
            }
        } catch (const std::exception&) {
            n.FCartaoId.clear();
            n.FCartaoSegredo.clear();
            ctx.Log("Nao foi possivel ler as credenciais Efi de cartao deste usuario Windows.");
        }
    } else if (n.FCartaoProvedor == "MERCADO_PAGO") {
        n.FCartaoSegredo = Variavel(ctx, "ZELVORA_MP_CARTAO_TEST_TOKEN");
    } else if (n.FCartaoProvedor == "PAGBANK") {
        try {
            std::string token;
            if (ctx.lerTokenPagBank && ctx.lerTokenPagBank(n.FCnpj, token)) n.FCartaoSegredo = token;
            else n.FCartaoSegredo = Variavel(ctx, "ZELVORA_PAGBANK_CARTAO_TEST_TOKEN");
        } catch (const std::exception&) {
            n.FCartaoSegredo.clear();
            ctx.Log("Nao foi possivel ler o token PagBank deste usuario Windows.");
        }
    }
}

std::string FormasPagamento(TAmbiente& ctx, const Registro* cfg) {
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

const char* const kSoLoopback = kUsarHttpsOuLoopback;

}  // namespace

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

    // Built whole, then swapped in: a turn running now keeps the snapshot it started with.
    TConfigLoja n = ctx.Cfg();
    struct Trocar {
        TContexto& ctx;
        TConfigLoja& n;
        ~Trocar() {
            if (std::uncaught_exceptions() == 0) ctx.cfg = std::make_shared<const TConfigLoja>(std::move(n));
        }
    } trocar{ctx, n};

    n.FEmpresaCodigo = emp ? emp->Campo("CODIGO").ComoInteiro() : 0;
    n.FCnpj = SoDigitos(Texto(emp, "CNPJ"));
    n.FToken = Aparar(Texto(emp, "ZOZOZOVODIZ_TOKEN"));
    ctx.DefinirInstancia("ERP_" + n.FCnpj);
    n.FCidade = Texto(emp, "CIDADE");
    n.FUF = Texto(emp, "UF");
    n.FIdCidade = emp ? emp->Campo("ID_CIDADE").ComoInteiro() : 0;

    n.FFazEntrega = true;
    n.FMostrarQtd = false;
    n.FPausaMin = 120;

    n.FRegras = std::make_shared<const TRegrasEntrega>(CarregarRegrasEntrega(ctx.Con(), n.FEmpresaCodigo));

    n.FNomeLoja = Aparar(Texto(emp, "FANTASIA"));
    if (n.FNomeLoja.empty()) n.FNomeLoja = Aparar(Texto(emp, "RAZAO"));

    n.FChavePix.clear();
    TConfigPix pix = LerConfigPix(ctx.Con(), n.FEmpresaCodigo);
    if (pix.Estatico) n.FChavePix = pix.Chave;

    n.FTemPixBanco = config.TemCampo("PIX_BANCO");
    n.FUsaPixBanco = !n.FNaoEnviar && !n.FSimulador && n.FTemPixBanco && cfg &&
                       cfg->Campo("PIX_BANCO").ComoTexto() == "S";
    if (n.FUsaPixBanco) n.FChavePix.clear();

    CarregarCartao(ctx, n, cfg);

    n.FServidor.clear();
    if (cfg) {
        n.FFazEntrega = Maiusculas(cfg->Campo("FAZ_ENTREGA").ComoTexto()) != "N";
        n.FMostrarQtd = Maiusculas(cfg->Campo("MOSTRAR_QTD").ComoTexto()) == "S";
        n.FBuscaPrincipio = cfg->TemCampo("BUSCA_PRINCIPIO") &&
                              Maiusculas(cfg->Campo("BUSCA_PRINCIPIO").ComoTexto()) == "S";
        int pausa = cfg->Campo("PAUSA_ATENDENTE_MIN").ComoInteiro();
        if (pausa > 0) n.FPausaMin = pausa;
        n.FServidor = Aparar(cfg->Campo("SERVIDOR_URL").ComoTexto());
    }

    ArquivoIni ini(ctx.FArquivoIni);
    if (n.FServidor.empty())
        n.FServidor = Aparar(ini.LerTexto("Servidor", "URL", n.FEnderecos.servidorPadrao));
    if (!n.FServidor.empty() && !TerminaCom(n.FServidor, "/")) n.FServidor += "/";

    n.FLembreteMin = std::max(1, ini.LerInteiro("Atendimento", "LembreteMin", 20));
    n.FEncerrarMin = std::max(1, ini.LerInteiro("Atendimento", "EncerrarMin", 15));
    n.FVigiaHoras = std::max(0, ini.LerInteiro("Vigia", "HorasSemMensagem", 1));
    n.FVigiaIni = std::clamp(ini.LerInteiro("Vigia", "HoraInicio", 7), 0, 23);
    n.FVigiaFim = std::clamp(ini.LerInteiro("Vigia", "HoraFim", 20), 1, 24);
    n.FSimultaneos = std::clamp(ini.LerInteiro("Atendimento", "Simultaneos", kSimultaneosPadrao), 1, kSimultaneosMax);

    std::string formas = FormasPagamento(ctx, cfg);

    TEntradaPrompt entrada;
    entrada.FazEntrega = n.FFazEntrega;
    entrada.Regras = *n.FRegras;
    entrada.BuscaPrincipio = n.FBuscaPrincipio;
    entrada.UsaPixBanco = n.FUsaPixBanco;
    entrada.ChavePix = n.FChavePix;
    entrada.CartaoConfigurado = CartaoConfigurado(n);
    n.FSystemPrompt = MontarSystemPrompt(emp, cfg, formas, entrada);

    if (n.FTools.is_null() || n.FToolsPrincipio != n.FBuscaPrincipio) {
        n.FTools = Json();  // a catalogue that fails to parse leaves none, never the old one
        n.FTools = CarregarFerramentas(n.FBuscaPrincipio);
        n.FToolsPrincipio = n.FBuscaPrincipio;
    }

    if (n.FToken.empty()) {
        ctx.Status("Loja sem token do atendimento: abra a Dozazodire para receber do Quivra", false);
        return;
    }
    if (n.FServidor.empty()) {
        ctx.Status("Endereço do servidor da Drav não configurado (Zelvora.ini: [Servidor] URL=...)", false);
        return;
    }
    // The store token and the customers' texts must not travel in clear: http only to this
    // machine, unless a test setup says otherwise.
    const bool permitirHttp = ini.LerBool("Teste", "PermitirHttp", false);
    n.FEnderecos.permitirHttp = permitirHttp;
    if (!UrlPermitida(n.FServidor, permitirHttp)) {
        ctx.Log("Endereço do servidor da Drav recusado (" + TextoParaLog(n.FServidor) + "): nada enviado");
        ctx.Status(std::string("Endereço do servidor da Drav recusado: ") + kSoLoopback, false);
        return;
    }
    const std::string gateway = n.FEnderecos.evolutionUrl;
    if (!Aparar(gateway).empty() && !UrlPermitida(gateway, permitirHttp)) {
        ctx.Log("Endereço do gateway do WhatsApp recusado (" + TextoParaLog(gateway) + "): nada enviado");
        ctx.Status(std::string("Endereço do gateway do WhatsApp recusado: ") + kSoLoopback, false);
        return;
    }
    if (cfg && Maiusculas(cfg->Campo("ROBO_ATIVO").ComoTexto()) == "N") {
        ctx.Status("Robô desligado na configuração da loja", false);
        return;
    }
    ctx.FConfigOk = true;
}

}  // namespace zv
