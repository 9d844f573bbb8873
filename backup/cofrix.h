#pragma once
// Cofrix without its window: settings, log, the backup run and the schedule. The Qt window
// and the headless "-agora" mode both drive this one class, so they behave the same.
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "backup/servico_backup.h"
#include "common/datahora.h"

namespace zv {

// ---- Cofrix.ini ------------------------------------------------------------------------

struct ConfigCofrix {
    bool ativo = true;
    int intervaloMin = 120;
    std::string pasta;
    std::vector<std::string> copias;
    int manterDias = 7;
};

ConfigCofrix LerConfigCofrix(const std::string& arquivoIni, const std::string& pastaPrograma);
void SalvarConfigCofrix(const std::string& arquivoIni, const ConfigCofrix& c);
// Banco.ini's password when it has none: [BD] SenhaPadrao of Cofrix.ini.
std::string SenhaPadraoBanco(const std::string& arquivoIni);

// What the window's edits hold, checked in the order the save button checks them.
enum class ErroTela { Nenhum, Intervalo, Dias, Pasta };
struct EntradaTela {
    ErroTela erro = ErroTela::Nenhum;
    std::string mensagem;
    int intervaloMin = 0;
    int manterDias = 0;
    std::string pasta;
};
EntradaTela ValidarTela(const std::string& intervalo, const std::string& dias, const std::string& pasta);

// ---- Cofrix.log ------------------------------------------------------------------------

constexpr long long kLimiteLog = 1048576;
std::string LinhaLog(TDateTime agora, const std::string& texto);
// Rotates past kLimiteLog and appends one line; failures lose the line silently.
void AcrescentarLog(const std::string& arquivo, const std::string& linha);

// ---- Rules of the run ------------------------------------------------------------------

struct HostPorta {
    std::string host;
    std::string porta;
};
// Banco.ini's IP (trimmed) may carry "/port"; the port is taken only when it is a positive number.
HostPorta SepararHostPorta(const std::string& ip, const std::string& portaChave);
int PortaNumero(const std::string& porta);  // 3050 when not a number
bool ServidorLocal(const std::string& host, const std::string& nomeComputador);
std::string NomeComputador();

// Like create_directories, but the folders it makes are the owner's only (they hold the whole
// customer database). Folders that already exist keep their modes.
std::error_code CriarPastas(const std::string& pasta);

// Newest "DADOS_*.fbk" in the folder (local time), 0 when none.
TDateTime UltimoBackupEm(const std::string& pasta);
// Files of the folder named prefix* with extension .fbk or .tmp modified before the limit.
std::vector<std::string> BackupsAntigos(const std::string& pasta, const std::string& prefixo, TDateTime limite);

// ---- The program -----------------------------------------------------------------------

class TCofrix {
public:
    struct Eventos {
        std::function<void(const std::string&)> linhaLog;    // each log line, as written
        std::function<void(const std::string&)> progresso;   // server's messages during a run
        std::function<void(bool)> executando;                // a run started / ended
        std::function<void(const std::string&)> status;      // the status line changed
    };

    // relogio: nullptr for the system clock. servico: nullptr for the Firebird services API.
    explicit TCofrix(std::string pastaPrograma, std::shared_ptr<IServicoBackup> servico = nullptr,
                     const IRelogio* relogio = nullptr);

    std::string PastaPrograma() const { return FPastaPrograma; }
    std::string ArquivoIni() const { return FPastaPrograma + "Cofrix.ini"; }
    std::string ArquivoLog() const { return FPastaPrograma + "Cofrix.log"; }

    void LerConfig();
    void SalvarConfig();
    void GravarLog(const std::string& texto);

    // After LerConfig at start: fixes the first due time, shows the status and logs the start line.
    void Iniciado();

    // One run. True when a backup file was made (the copies may still have failed:
    // CopiasFalharam says so).
    bool FazerBackup();
    // The last run could not write a copy into one of the extra folders.
    bool CopiasFalharam() const { return FCopiasFalharam; }
    bool ServidorLocal(const std::string& host) const;
    void ApagarAntigos(const std::string& pasta, const std::string& prefixo);
    TDateTime UltimoBackup() const;

    void CalcularProximo();
    std::string TextoStatus() const;
    void AtualizarStatus();
    // The timer's rule: automatic backups on, no run under way, and the due time reached.
    bool BackupDevido() const;

    // The save button: validates, then stores and reschedules. Returns the refusal, if any.
    EntradaTela SalvarDaTela(bool ativo, const std::vector<std::string>& copias, const std::string& intervalo,
                             const std::string& dias, const std::string& pasta);

    bool Executando() const { return FExecutando; }
    TDateTime Proximo() const { return FProximo; }
    TDateTime Agora() const { return FRelogio->Agora(); }
    void DefinirNomeComputador(std::string nome) { FNomeComputador = std::move(nome); }

    // Settings (Cofrix.ini).
    bool FAtivo = true;
    int FIntervaloMin = 120;
    std::string FPasta;
    std::vector<std::string> FCopias;
    int FManterDias = 7;

    Eventos eventos;

private:
    bool Copiar(const std::string& final, const std::string& pasta, const std::string& nome);
    void Executar(std::string& temporario, bool& gerado);

    std::string FPastaPrograma;
    std::shared_ptr<IServicoBackup> FServico;
    RelogioSistema FRelogioSistema;
    const IRelogio* FRelogio;
    std::string FNomeComputador;
    bool FExecutando = false;
    bool FCopiasFalharam = false;
    TDateTime FProximo = 0;
};

// A word of the command line with "-" or "/" in front, in any case ("-janela", "/JANELA").
bool ChaveLinhaComando(const std::vector<std::string>& args, const std::string& palavra);

// What the command line asks for. At most one argument: "janela" or "agora" (with "-" or
// "/", any case), --help / -h, --version; anything else is a usage error.
enum class PedidoLinha { Bandeja, Janela, Agora, Ajuda, Versao, Uso };
PedidoLinha LerLinhaComando(const std::vector<std::string>& args);
// For a usage error: what is wrong, naming the argument ("opcao invalida: -x", or the one too
// many when each alone would do).
std::string ErroLinhaComando(const std::vector<std::string>& args);
std::string TextoAjuda();
// An error naming COFRIX_PASTA when it is set to something that is not a folder; empty otherwise.
std::string ErroPastaCofrix(const char* valor);
// The program folder: COFRIX_PASTA when set; else the executable's folder when this user may
// write there; else (an installed program in /usr/bin) the user's own
// $XDG_DATA_HOME/Cofrix (~/.local/share/Cofrix), made 0700 when missing.
std::string PastaCofrix(const std::string& pastaPrograma, const char* cofrixPasta);

// Exit codes of "cofrix -agora" (and of a usage error), as --help lists them.
constexpr int kSaidaBackupFeito = 0;
constexpr int kSaidaSemBackup = 1;
constexpr int kSaidaUso = 2;
constexpr int kSaidaCopiaFalhou = 3;

class ISupervisor;
// "cofrix -agora": one run, its log lines also on standard output. kSaidaBackupFeito when a
// backup file was made and copied to every extra folder; kSaidaCopiaFalhou when made but a copy
// failed; kSaidaSemBackup otherwise. A supervisor (the service manager running the timer's job)
// is told the run's state and, at the end, its result as the status line.
int ExecutarSemJanela(TCofrix& cofrix, ISupervisor* supervisor = nullptr);

}  // namespace zv
