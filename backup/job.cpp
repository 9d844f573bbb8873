// One backup run and the rules around it: where the server is, which files are old, which is newest.
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "backup/cofrix.h"
#include "backup/sinais.h"
#include "common/banco.h"
#include "common/explicar_banco.h"
#include "common/ini.h"
#include "common/texto.h"
#include "plataforma/so.h"

namespace zv {

namespace fs = std::filesystem;

namespace {

TDateTime Modificacao(fs::file_time_type t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::file_clock::to_sys(t).time_since_epoch())
                        .count();
    const int64_t s = ns / 1000000000 - (ns % 1000000000 < 0 ? 1 : 0);
    return DeTempoUnix(s) + static_cast<double>(ns - s * 1000000000) / 1e9 / 86400.0;
}

bool ExtensaoBackup(const std::string& nome) {
    const std::string m = Minusculas(nome);
    return TerminaCom(m, ".fbk") || TerminaCom(m, ".tmp");
}

// Regular files of a folder with their modification time.
template <class F>
void ParaCadaArquivo(const std::string& pasta, F&& f) {
    std::error_code ec;
    for (fs::directory_iterator it(so::Caminho(pasta), ec), fim; !ec && it != fim; it.increment(ec)) {
        std::error_code e2;
        // Links are not followed: only regular files of the folder itself count.
        if (!it->is_regular_file(e2) || it->is_symlink(e2)) continue;
        const auto quando = it->last_write_time(e2);
        if (e2) continue;
        f(so::TextoDoCaminho(it->path().filename()), Modificacao(quando));
    }
}

std::string MensagemSistema(int erro) { return std::error_code(erro, std::generic_category()).message(); }

// Every file that holds the database is the owner's only. Whatever already has the name (a
// file left by a run that died, or a link planted there) is removed first, a link itself and
// never what it points to; the file is then created exclusively, so nothing planted in
// between is written through either.
int CriarExclusivo(const std::string& caminho) {
    if (!so::Remover(caminho) && errno != ENOENT) return -1;
    return so::CriarExclusivo(caminho);
}

int GravarTudo(int fd, const char* p, size_t n) { return so::GravarTudo(fd, p, n); }

// Copies with fsync, so a copy that reports success is on the disk (pen drives are pulled out).
// Returns 0 or the errno of the failure.
int CopiarArquivo(const std::string& origem, const std::string& destino) {
    const int in = so::AbrirLeitura(origem);
    if (in < 0) return errno;
    const int out = CriarExclusivo(destino);
    if (out < 0) {
        const int e = errno;
        so::Fechar(in);
        return e;
    }
    int erro = 0;
    std::vector<char> buf(1 << 20);
    for (;;) {
        const long long n = so::Ler(in, buf.data(), buf.size());
        if (n < 0) {
            erro = errno;
            break;
        }
        if (n == 0) break;
        if ((erro = GravarTudo(out, buf.data(), static_cast<size_t>(n))) != 0) break;
    }
    if (!erro && !so::Sincronizar(out)) erro = errno;
    if (!so::Fechar(out) && !erro) erro = errno;
    so::Fechar(in);
    return erro;
}

// One run at a time for a program folder, between processes too (the window and
// "cofrix -agora" started by a timer). The lock dies with its holder, so a crashed run never
// blocks the next one.
class TravaBackup {
public:
    explicit TravaBackup(const std::string& arquivo) {
        fd_ = so::AbrirAcrescentar(arquivo);
        // A folder where the lock cannot be made (read-only) cannot hold a second run's log
        // either: the run goes on unguarded rather than never.
        bool ocupada = false;
        ocupada_ = fd_ >= 0 && !so::TravarSemEsperar(fd_, ocupada) && ocupada;
    }
    ~TravaBackup() {
        if (fd_ >= 0) so::Fechar(fd_);
    }
    bool Ocupada() const { return ocupada_; }

private:
    int fd_ = -1;
    bool ocupada_ = false;
};

}  // namespace

std::error_code CriarPastas(const std::string& pasta) {
    std::error_code ec;
    const fs::path alvo = fs::absolute(so::Caminho(pasta), ec);
    if (ec) return ec;
    fs::path atual = alvo.root_path();
    for (const auto& parte : alvo.relative_path()) {
        if (parte.empty()) continue;
        atual /= parte;
        const int erro = so::CriarPasta(so::TextoDoCaminho(atual));
        if (erro == 0) continue;
        if (erro == EEXIST) {
            std::error_code e2;
            if (fs::is_directory(atual, e2)) continue;
            return std::error_code(ENOTDIR, std::generic_category());
        }
        return std::error_code(erro, std::generic_category());
    }
    return ec;
}

HostPorta SepararHostPorta(const std::string& ip, const std::string& portaChave) {
    HostPorta r{Aparar(ip), portaChave};
    const size_t barra = r.host.find('/');
    if (barra == std::string::npos) return r;
    const std::string depois = r.host.substr(barra + 1, 10);
    r.host = r.host.substr(0, barra);
    bool digitos = !depois.empty();
    for (char c : depois) digitos = digitos && c >= '0' && c <= '9';
    if (digitos && IntOu(depois, 0) > 0) r.porta = depois;
    return r;
}

int PortaNumero(const std::string& porta) { return IntOu(porta, 3050); }

bool ServidorLocal(const std::string& host, const std::string& nomeComputador) {
    const std::string h = Minusculas(Aparar(host));
    if (h.empty() || h == "localhost" || h == "127.0.0.1" || h == "::1") return true;
    return !nomeComputador.empty() && h == Minusculas(nomeComputador);
}

std::string NomeComputador() { return so::NomeComputador(); }

TDateTime UltimoBackupEm(const std::string& pasta) {
    TDateTime ultimo = 0;
    ParaCadaArquivo(pasta, [&](const std::string& nome, TDateTime quando) {
        if (ComecaCom(nome, "DADOS_") && TerminaCom(Minusculas(nome), ".fbk") && quando > ultimo) ultimo = quando;
    });
    return ultimo;
}

std::vector<std::string> BackupsAntigos(const std::string& pasta, const std::string& prefixo, TDateTime limite) {
    std::vector<std::string> r;
    ParaCadaArquivo(pasta, [&](const std::string& nome, TDateTime quando) {
        if (ComecaCom(nome, prefixo) && quando < limite && ExtensaoBackup(nome)) r.push_back(nome);
    });
    std::sort(r.begin(), r.end());
    return r;
}

// ---------------------------------------------------------------------------------------------

bool TCofrix::ServidorLocal(const std::string& host) const { return zv::ServidorLocal(host, FNomeComputador); }

TDateTime TCofrix::UltimoBackup() const { return UltimoBackupEm(FPasta); }

void TCofrix::ApagarAntigos(const std::string& pasta, const std::string& prefixo) {
    const TDateTime limite = SomarDias(Agora(), -FManterDias);
    // Named with its folder: the same name is pruned in the backup folder and in each copy.
    for (const auto& nome : BackupsAntigos(pasta, prefixo, limite)) {
        const std::string caminho = ComSeparador(pasta) + nome;
        if (so::Remover(caminho)) GravarLog("Backup antigo apagado: " + caminho);
    }
}

bool TCofrix::Copiar(const std::string& final, const std::string& pasta, const std::string& nome) {
    // A folder that cannot be made (a pen drive that is not there) is the system refusing the copy.
    const std::error_code ec = CriarPastas(pasta);
    std::string falha = ec ? ec.message() : "";
    // Copied under a temporary name first: a copy cut short never looks like a backup.
    const std::string destino = ComSeparador(pasta) + nome;
    if (falha.empty()) {
        const std::string temp = destino + ".tmp";
        int erro = CopiarArquivo(final, temp);
        if (!erro && !so::Substituir(temp, destino)) erro = errno;
        if (erro) {
            so::Remover(temp);
            falha = MensagemSistema(erro);
        }
    }
    if (!falha.empty()) {
        GravarLog("AVISO: nao foi possivel copiar para " + pasta + " (" + falha + ")");
        FCopiasFalharam = true;
        return false;
    }
    GravarLog("Copia gravada em " + destino);
    return true;
}

bool TCofrix::FazerBackup() {
    if (FExecutando) return false;
    FExecutando = true;
    if (eventos.executando) eventos.executando(true);

    bool gerado = false;
    FCopiasFalharam = false;
    std::string temporario;
    try {
        TravaBackup trava(FPastaPrograma + "Cofrix.lock");
        if (trava.Ocupada())
            GravarLog("Outro backup do Cofrix em andamento nesta pasta. Backup nao executado.");
        else
            Executar(temporario, gerado);
    } catch (const std::exception& e) {
        GravarLog(std::string("ERRO no backup: ") + e.what());
        if (!temporario.empty()) so::Remover(temporario);
    } catch (...) {
        GravarLog("ERRO no backup: erro desconhecido");
        if (!temporario.empty()) so::Remover(temporario);
    }
    // The run used the client library, which takes SIGTERM and SIGINT for itself.
    TomarSinaisEncerrar();

    FExecutando = false;
    if (eventos.executando) eventos.executando(false);
    FProximo = SomarMinutos(Agora(), FIntervaloMin);
    AtualizarStatus();
    return gerado;
}

void TCofrix::Executar(std::string& temporario, bool& gerado) {
    const std::string bancoIni = FPastaPrograma + "Banco.ini";
    if (!ArquivoExiste(bancoIni)) {
        GravarLog("Banco.ini nao encontrado em " + FPastaPrograma + ". Backup nao executado.");
        return;
    }
    const ConfigBanco bd = LerBancoIni(bancoIni, SenhaPadraoBanco(ArquivoIni()));
    HostPorta hp = SepararHostPorta(bd.ip, bd.port);
    const std::string caminho = Aparar(bd.path);
    if (caminho.empty()) {
        GravarLog("Caminho do banco (Path) vazio no Banco.ini. Backup nao executado.");
        return;
    }
    if (!ServidorLocal(hp.host)) {
        GravarLog("Banco em outro computador (" + hp.host + "). O backup e feito la; este computador nao gera.");
        return;
    }
    if (hp.host.empty()) hp.host = "localhost";

    std::error_code ec = CriarPastas(FPasta);
    if (ec) throw std::runtime_error("Nao foi possivel criar a pasta " + FPasta + " (" + ec.message() + ")");
    const std::string pasta = so::TextoDoCaminho(fs::absolute(so::Caminho(FPasta), ec));

    const std::string base = "DADOS_" + FormatarDataHora("yyyymmdd_hhnn", Agora());
    const std::string final = ComSeparador(pasta) + base + ".fbk";
    temporario = final + ".tmp";

    // The client beside the program first, else the system's.
    std::string cliente;
    for (const auto& nome : so::BibliotecasFirebird())
        if (cliente.empty() && ArquivoExiste(FPastaPrograma + nome)) cliente = FPastaPrograma + nome;

    PedidoBackup p;
    p.biblioteca = cliente;
    p.host = hp.host;
    p.porta = PortaNumero(hp.porta);
    p.usuario = bd.user;
    p.senha = bd.password;
    p.banco = caminho;

    GravarLog("Iniciando backup de " + caminho + " em " + hp.host + ":" + hp.porta +
              (cliente.empty() ? " (cliente do sistema)" : " (cliente: " + cliente + ")") + " ...");
    // The server sends the backup and Cofrix writes it: the server needs no access to the
    // folder. Also clears what a run of this same minute that died left behind.
    const int fd = CriarExclusivo(temporario);
    if (fd < 0) throw std::runtime_error("Nao foi possivel criar " + temporario + " (" + MensagemSistema(errno) + ")");
    size_t recebidos = 0;
    int erro = 0;
    try {
        FServico->Executar(
            p,
            [&](const char* d, size_t n) {
                if (EncerrarPedido()) throw std::runtime_error("Backup interrompido: o Cofrix foi encerrado");
                if ((erro = GravarTudo(fd, d, n)) != 0)
                    throw std::runtime_error("Nao foi possivel gravar " + temporario + " (" + MensagemSistema(erro) + ")");
                recebidos += n;
            },
            eventos.progresso);
    } catch (const ErroBanco& e) {
        so::Fechar(fd);
        // The server's words alone ("Your user name and password are not defined...") do not
        // say which line of Banco.ini to fix.
        if (!CodigoExplicado(e.CodigoSql())) throw;
        throw std::runtime_error(DicaBanco(caminho, e.CodigoSql()) + " (" +
                                 DestinoBanco(hp.host, hp.porta, caminho, bd.user) + "). Servidor: " + e.what());
    } catch (...) {
        so::Fechar(fd);
        throw;
    }
    if (!so::Sincronizar(fd)) erro = errno;
    if (!so::Fechar(fd) && !erro) erro = errno;
    if (erro) throw std::runtime_error("Nao foi possivel gravar " + temporario + " (" + MensagemSistema(erro) + ")");
    if (recebidos == 0) throw std::runtime_error("O servidor nao gerou o arquivo " + temporario);
    // rename() replaces a file of the same minute in one step: there is never a moment
    // without a backup under the final name.
    if (!so::Substituir(temporario, final))
        throw std::runtime_error("Nao foi possivel renomear " + temporario);
    temporario.clear();
    gerado = true;
    GravarLog("Backup concluido: " + final);

    for (const auto& copia : FCopias) {
        try {
            if (Copiar(final, copia, base + ".fbk")) ApagarAntigos(copia, "DADOS_");
        } catch (const std::exception& e) {
            GravarLog("AVISO: falha na copia para " + copia + ": " + e.what());
            FCopiasFalharam = true;
        }
    }
    ApagarAntigos(FPasta, "DADOS_");
}

}  // namespace zv
