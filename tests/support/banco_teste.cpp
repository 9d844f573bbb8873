#include "tests/support/banco_teste.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace zvt {

std::string BibliotecaSistema() { return "libfbclient.so.2"; }

std::shared_ptr<zv::BibliotecaFirebird> Biblioteca() {
    return zv::BibliotecaFirebird::Carregar(BibliotecaSistema());
}

std::string PastaDoServidor(const std::string& prefixo) {
    const char* base = std::getenv("ZV_FB_PASTA");
    return NovaPastaEm(base && *base ? base : "/tmp/zvtestes-servidor", prefixo);
}

namespace {
std::string Ambiente(const char* nome, const std::string& padrao) {
    const char* v = std::getenv(nome);
    return v && *v ? v : padrao;
}

std::string SenhaSistema() {
    std::ifstream f("/etc/firebird/3.0/SYSDBA.password");
    std::string linha;
    while (std::getline(f, linha)) {
        if (linha.rfind("ISC_PASSWORD=", 0) == 0) {
            std::string v = linha.substr(13);
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            return v;
        }
    }
    return "masterkey";
}
}  // namespace

Servidor ServidorLocal() {
    return {Ambiente("ZV_FB_HOST", "127.0.0.1"), Ambiente("ZV_FB_PORTA", "3050"),
            Ambiente("ZV_FB_SENHA", SenhaSistema())};
}

bool ServidorDisponivel() {
    Servidor s = ServidorLocal();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(std::atoi(s.porta.c_str())));
    inet_pton(AF_INET, s.host.c_str(), &a.sin_addr);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

namespace {

// Creating a database and running the store scripts costs seconds; every test gets a copy of
// a file made once per script version and day (the sample's dates are relative to today).
// Parallel test processes make it once, under a file lock.
std::string ModeloDoBanco(bool schema, bool dados) {
    std::string sql;
    if (schema) sql += LerArquivo(std::string(ZV_FONTES) + "/tests/support/loja.sql");
    if (schema && dados) sql += LerArquivo(std::string(ZV_FONTES) + "/tests/support/loja_dados.sql");
    std::time_t hoje = std::time(nullptr);
    char dia[16];
    std::strftime(dia, sizeof dia, "%Y%m%d", std::localtime(&hoje));
    char chave[32];
    std::snprintf(chave, sizeof chave, "%016zx", std::hash<std::string>{}(sql + "|" + dia + (schema ? "s" : "") +
                                                                           (dados ? "d" : "")));
    fs::path pasta = fs::temp_directory_path() / "zvtestes" / "modelos";
    fs::create_directories(pasta);
    std::string arquivo = (pasta / (std::string(chave) + ".fdb")).string();
    if (fs::exists(arquivo)) return arquivo;

    int trava = open((pasta / (std::string(chave) + ".lock")).c_str(), O_CREAT | O_RDWR, 0666);
    if (trava >= 0) flock(trava, LOCK_EX);
    try {
        if (!fs::exists(arquivo)) {
            std::string temp = arquivo + "." + std::to_string(getpid()) + ".tmp";
            fs::remove(temp);
            zv::ParametrosConexao p;
            p.banco = temp;
            p.senha = "masterkey";
            {
                auto con = zv::Conexao::CriarBanco(Biblioteca(), p, "WIN1252");
                if (schema) con->ExecutarScript(LerArquivo(std::string(ZV_FONTES) + "/tests/support/loja.sql"));
                if (schema && dados)
                    con->ExecutarScript(LerArquivo(std::string(ZV_FONTES) + "/tests/support/loja_dados.sql"));
            }
            fs::rename(temp, arquivo);
        }
    } catch (...) {
        if (trava >= 0) close(trava);
        throw;
    }
    if (trava >= 0) close(trava);
    return arquivo;
}

}  // namespace

BancoTeste::BancoTeste(bool schema, bool dados, Modo modo) {
    pasta_ = modo == Modo::Servidor ? PastaDoServidor("banco") : PastaTemporaria("banco");
    arquivo_ = pasta_ + "/loja.fdb";
    params_.banco = arquivo_;
    params_.usuario = "SYSDBA";
    if (modo == Modo::Servidor) {
        Servidor s = ServidorLocal();
        params_.servidor = s.host;
        params_.porta = s.porta;
        params_.senha = s.senha;
    } else {
        params_.senha = "masterkey";
    }
    try {
        fs::copy_file(ModeloDoBanco(schema, dados), arquivo_);
        fs::permissions(arquivo_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
        con_ = std::make_unique<zv::Conexao>(Biblioteca(), params_);
    } catch (...) {
        // No destructor runs for a half-built fixture: its folder goes here.
        con_.reset();
        ApagarPasta(pasta_);
        throw;
    }
}

BancoTeste::~BancoTeste() {
    con_.reset();
    ApagarPasta(pasta_);
}

std::unique_ptr<zv::Conexao> BancoTeste::NovaConexao() const {
    return std::make_unique<zv::Conexao>(Biblioteca(), params_);
}

std::string BancoTeste::TextoBancoIni() const {
    std::string s = "[BD]\r\n";
    if (!params_.servidor.empty()) s += "IP=" + params_.servidor + "\r\n";
    s += "Path=" + params_.banco + "\r\n";
    if (!params_.porta.empty()) s += "Port=" + params_.porta + "\r\n";
    s += "User=" + params_.usuario + "\r\nPassword=" + params_.senha + "\r\n";
    return s;
}

}  // namespace zvt
