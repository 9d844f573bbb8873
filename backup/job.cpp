// One backup run and the rules around it: where the server is, which files are old, which is newest.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "backup/cofrix.h"
#include "backup/sinais.h"
#include "common/banco.h"
#include "common/explicar_banco.h"
#include "common/ini.h"
#include "common/texto.h"

namespace zv {

namespace fs = std::filesystem;

namespace {

std::string ComBarra(const std::string& pasta) {
    if (!pasta.empty() && pasta.back() == '/') return pasta;
    return pasta + "/";
}

TDateTime Modificacao(const struct stat& st) {
    return DeTempoUnix(static_cast<int64_t>(st.st_mtim.tv_sec)) +
           static_cast<double>(st.st_mtim.tv_nsec) / 1e9 / 86400.0;
}

bool ExtensaoBackup(const std::string& nome) {
    const std::string m = Minusculas(nome);
    return TerminaCom(m, ".fbk") || TerminaCom(m, ".tmp");
}

// Regular files of a folder with their modification time.
template <class F>
void ParaCadaArquivo(const std::string& pasta, F&& f) {
    DIR* d = ::opendir(pasta.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        const std::string nome = e->d_name;
        struct stat st {};
        if (::lstat((ComBarra(pasta) + nome).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        f(nome, Modificacao(st));
    }
    ::closedir(d);
}

std::string MensagemSistema(int erro) { return std::error_code(erro, std::generic_category()).message(); }

// Every file that holds the database is the owner's only. Whatever already has the name (a
// file left by a run that died, or a link planted there) is removed first, a link itself and
// never what it points to; the file is then created exclusively, so nothing planted in
// between is written through either.
int CriarExclusivo(const std::string& caminho) {
    if (::unlink(caminho.c_str()) != 0 && errno != ENOENT) return -1;
    return ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// 0 or the errno of the failure.
int GravarTudo(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

// Copies with fsync, so a copy that reports success is on the disk (pen drives are pulled out).
// Returns 0 or the errno of the failure.
int CopiarArquivo(const std::string& origem, const std::string& destino) {
    const int in = ::open(origem.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    const int out = CriarExclusivo(destino);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return e;
    }
    int erro = 0;
    std::vector<char> buf(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            erro = errno;
            break;
        }
        if (n == 0) break;
        if ((erro = GravarTudo(out, buf.data(), static_cast<size_t>(n))) != 0) break;
    }
    if (!erro && ::fsync(out) != 0) erro = errno;
    if (::close(out) != 0 && !erro) erro = errno;
    ::close(in);
    return erro;
}

// One run at a time for a program folder, between processes too (the window and
// "cofrix -agora" started by a timer). An flock dies with its holder, so a crashed run never
// blocks the next one.
class TravaBackup {
public:
    explicit TravaBackup(const std::string& arquivo) {
        fd_ = ::open(arquivo.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        // A folder where the lock cannot be made (read-only) cannot hold a second run's log
        // either: the run goes on unguarded rather than never.
        ocupada_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    }
    ~TravaBackup() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ocupada() const { return ocupada_; }

private:
    int fd_ = -1;
    bool ocupada_ = false;
};

}  // namespace

std::error_code CriarPastas(const std::string& pasta) {
    std::error_code ec;
    fs::path atual;
    for (const auto& parte : fs::absolute(pasta, ec)) {
        if (ec) return ec;
        atual /= parte;
        if (parte.empty() || parte == "/") continue;
        if (::mkdir(atual.c_str(), 0700) == 0) continue;
        const int erro = errno;
        struct stat st {};
        if (erro == EEXIST && ::stat(atual.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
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

std::string NomeComputador() {
    char nome[256] = {0};
    if (::gethostname(nome, sizeof nome - 1) != 0) return "";
    return nome;
}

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
        const std::string caminho = ComBarra(pasta) + nome;
        if (std::remove(caminho.c_str()) == 0) GravarLog("Backup antigo apagado: " + caminho);
    }
}

bool TCofrix::Copiar(const std::string& final, const std::string& pasta, const std::string& nome) {
    // A folder that cannot be made (a pen drive that is not there) is the system refusing the copy.
    const std::error_code ec = CriarPastas(pasta);
    std::string falha = ec ? ec.message() : "";
    // Copied under a temporary name first: a copy cut short never looks like a backup.
    const std::string destino = ComBarra(pasta) + nome;
    if (falha.empty()) {
        const std::string temp = destino + ".tmp";
        int erro = CopiarArquivo(final, temp);
        if (!erro && std::rename(temp.c_str(), destino.c_str()) != 0) erro = errno;
        if (erro) {
            std::remove(temp.c_str());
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
        if (!temporario.empty()) std::remove(temporario.c_str());
    } catch (...) {
        GravarLog("ERRO no backup: erro desconhecido");
        if (!temporario.empty()) std::remove(temporario.c_str());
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
    const std::string pasta = fs::absolute(FPasta, ec).string();

    const std::string base = "DADOS_" + FormatarDataHora("yyyymmdd_hhnn", Agora());
    const std::string final = ComBarra(pasta) + base + ".fbk";
    temporario = final + ".tmp";

    std::string cliente = FPastaPrograma + "libfbclient.so";
    if (!ArquivoExiste(cliente)) cliente.clear();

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
        ::close(fd);
        // The server's words alone ("Your user name and password are not defined...") do not
        // say which line of Banco.ini to fix.
        if (!CodigoExplicado(e.CodigoSql())) throw;
        throw std::runtime_error(DicaBanco(caminho, e.CodigoSql()) + " (" +
                                 DestinoBanco(hp.host, hp.porta, caminho, bd.user) + "). Servidor: " + e.what());
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::fsync(fd) != 0) erro = errno;
    if (::close(fd) != 0 && !erro) erro = errno;
    if (erro) throw std::runtime_error("Nao foi possivel gravar " + temporario + " (" + MensagemSistema(erro) + ")");
    if (recebidos == 0) throw std::runtime_error("O servidor nao gerou o arquivo " + temporario);
    // rename() replaces a file of the same minute in one step: there is never a moment
    // without a backup under the final name.
    if (std::rename(temporario.c_str(), final.c_str()) != 0)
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
