// The program's state: settings in and out, the log, the next due time and the status line.
#include "backup/cofrix.h"

#include <cstdio>
#include <filesystem>
#include <cstdlib>

#include "backup/sinais.h"
#include "common/ini.h"
#include "common/texto.h"
#include "plataforma/plataforma.h"
#include "plataforma/so.h"

namespace zv {

TCofrix::TCofrix(std::string pastaPrograma, std::shared_ptr<IServicoBackup> servico, const IRelogio* relogio)
    : FPastaPrograma(std::move(pastaPrograma)),
      FServico(servico ? std::move(servico) : CriarServicoBackupFirebird()),
      FRelogio(relogio ? relogio : &FRelogioSistema),
      FNomeComputador(NomeComputador()) {
    FPastaPrograma = ComSeparador(FPastaPrograma);
    FPasta = FPastaPrograma + "Backup";
}

void TCofrix::LerConfig() {
    const ConfigCofrix c = LerConfigCofrix(ArquivoIni(), FPastaPrograma);
    FAtivo = c.ativo;
    FIntervaloMin = c.intervaloMin;
    FPasta = c.pasta;
    FCopias = c.copias;
    FManterDias = c.manterDias;
}

void TCofrix::SalvarConfig() {
    ConfigCofrix c;
    c.ativo = FAtivo;
    c.intervaloMin = FIntervaloMin;
    c.pasta = FPasta;
    c.copias = FCopias;
    c.manterDias = FManterDias;
    SalvarConfigCofrix(ArquivoIni(), c);
}

void TCofrix::GravarLog(const std::string& texto) {
    const std::string linha = LinhaLog(Agora(), texto);
    if (eventos.linhaLog) eventos.linhaLog(linha);
    AcrescentarLog(ArquivoLog(), linha);
}

void TCofrix::Iniciado() {
    CalcularProximo();
    AtualizarStatus();
    GravarLog("Cofrix iniciado. Intervalo: " + std::to_string(FIntervaloMin) + " min. Pasta: " + FPasta +
              ". Manter: " + std::to_string(FManterDias) + " dias.");
}

void TCofrix::CalcularProximo() {
    const TDateTime agora = Agora();
    const TDateTime ultimo = UltimoBackup();
    FProximo = SomarSegundos(agora, 20);
    if (ultimo != 0) {
        const TDateTime devido = SomarMinutos(ultimo, FIntervaloMin);
        if (!(devido < agora)) FProximo = devido;
    }
}

std::string TCofrix::TextoStatus() const {
    if (!FAtivo) return "Backup automatico DESLIGADO.";
    const TDateTime ultimo = UltimoBackup();
    return "Ultimo backup: " + (ultimo == 0 ? std::string("nenhum") : FormatarDataHora("dd/mm/yyyy hh:nn", ultimo)) +
           "   |   Proximo: " + FormatarDataHora("dd/mm/yyyy hh:nn", FProximo);
}

void TCofrix::AtualizarStatus() {
    if (eventos.status) eventos.status(TextoStatus());
}

bool TCofrix::BackupDevido() const { return FAtivo && !FExecutando && !(Agora() < FProximo); }

EntradaTela TCofrix::SalvarDaTela(bool ativo, const std::vector<std::string>& copias, const std::string& intervalo,
                                  const std::string& dias, const std::string& pasta) {
    EntradaTela e = ValidarTela(intervalo, dias, pasta);
    if (e.erro != ErroTela::Nenhum) return e;
    ConfigCofrix c;
    c.ativo = ativo;
    c.copias = copias;
    c.intervaloMin = e.intervaloMin;
    c.manterDias = e.manterDias;
    c.pasta = e.pasta;
    // Written before it is taken over: a file that cannot be written leaves the settings as they were.
    SalvarConfigCofrix(ArquivoIni(), c);
    FAtivo = c.ativo;
    FCopias = c.copias;
    FIntervaloMin = c.intervaloMin;
    FManterDias = c.manterDias;
    FPasta = c.pasta;
    CalcularProximo();
    AtualizarStatus();
    GravarLog("Configuracao salva.");
    return e;
}

bool ChaveLinhaComando(const std::vector<std::string>& args, const std::string& palavra) {
    for (const auto& a : args)
        if (a.size() > 1 && (a[0] == '-' || a[0] == '/') && IguaisSemCaixa(a.substr(1), palavra)) return true;
    return false;
}

PedidoLinha LerLinhaComando(const std::vector<std::string>& args) {
    if (args.empty()) return PedidoLinha::Bandeja;
    if (args.size() > 1) return PedidoLinha::Uso;
    const std::string& a = args[0];
    if (a == "--help" || a == "-h") return PedidoLinha::Ajuda;
    if (a == "--version") return PedidoLinha::Versao;
    if (ChaveLinhaComando(args, "janela")) return PedidoLinha::Janela;
    if (ChaveLinhaComando(args, "agora")) return PedidoLinha::Agora;
    return PedidoLinha::Uso;
}

std::string ErroLinhaComando(const std::vector<std::string>& args) {
    auto conhecida = [](const std::string& a) {
        return a == "--help" || a == "-h" || a == "--version" || ChaveLinhaComando({a}, "janela") ||
               ChaveLinhaComando({a}, "agora");
    };
    for (const auto& a : args)
        if (!conhecida(a)) return "opcao invalida: " + a;
    if (args.size() > 1) return "opcao a mais: " + args[1] + " (uma opcao por vez)";
    return "";
}

std::string TextoAjuda() {
    return "uso: cofrix [-janela | -agora | --help | --version]\n"
           "\n"
           "Backups do banco Firebird da loja pelo servidor local.\n"
           "\n"
           "  (sem opcao)  fica na area de notificacao e faz os backups no intervalo\n"
           "  -janela      o mesmo, mostrando a janela ao iniciar\n"
           "  -agora       faz um backup agora e termina\n"
           "  --help       mostra esta ajuda\n"
           "  --version    mostra a versao\n"
           "\n"
           "Codigo de saida de -agora:\n"
           "  0  backup feito e copiado para todas as pastas extras\n"
           "  1  nenhum backup feito (o motivo esta no log)\n"
           "  2  opcao invalida\n"
           "  3  backup feito, mas a copia para alguma pasta extra falhou\n"
           "\n"
           "Banco.ini, Cofrix.ini e Cofrix.log ficam na pasta do programa: a indicada em\n"
           "COFRIX_PASTA (que precisa existir); sem ela, a do executavel, ou ~/.local/share/Cofrix\n"
           "quando o usuario nao pode gravar na do executavel (programa instalado).\n";
}

std::string ErroPastaCofrix(const char* valor) {
    if (!valor || !*valor) return "";
    std::error_code ec;
    if (std::filesystem::is_directory(so::Caminho(valor), ec)) return "";
    return std::string("a pasta de COFRIX_PASTA nao existe: ") + valor;
}

std::string PastaCofrix(const std::string& pastaPrograma, const char* cofrixPasta) {
    if ((cofrixPasta && *cofrixPasta) || so::PastaGravavel(pastaPrograma)) return pastaPrograma;
    std::string base = so::PastaDadosUsuario();
    if (base.empty()) return pastaPrograma;
    const std::string pasta = base + so::SeparadorPasta() + "Cofrix" + so::SeparadorPasta();
    CriarPastas(pasta);
    return pasta;
}

int ExecutarSemJanela(TCofrix& cofrix, ISupervisor* supervisor) {
    TomarSinaisEncerrar();
    // The status line at the end is the run's result: its first problem, else the backup made.
    std::string problema, concluido;
    cofrix.eventos.linhaLog = [&](const std::string& linha) {
        std::fputs((linha + "\n").c_str(), stdout);
        std::fflush(stdout);
        const std::string texto = linha.size() > 21 ? linha.substr(21) : linha;  // without the time
        if (ComecaCom(texto, "Backup concluido")) concluido = texto;
        else if (problema.empty() && (ComecaCom(texto, "ERRO") || ComecaCom(texto, "AVISO") ||
                                      texto.find("nao executado") != std::string::npos ||
                                      texto.find("nao gera") != std::string::npos))
            problema = texto;
    };
    cofrix.LerConfig();
    if (supervisor) {
        supervisor->Situacao("Backup em andamento");
        supervisor->Pronto();
    }
    const bool feito = cofrix.FazerBackup();
    const int saida = !feito ? kSaidaSemBackup : cofrix.CopiasFalharam() ? kSaidaCopiaFalhou : kSaidaBackupFeito;
    if (supervisor) supervisor->Situacao(!problema.empty() ? problema : concluido);
    return saida;
}

}  // namespace zv
