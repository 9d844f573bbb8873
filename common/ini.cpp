#include "common/ini.h"

#include <cerrno>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "common/arquivo_log.h"
#include "common/texto.h"
#include "plataforma/so.h"

namespace zv {

namespace fs = std::filesystem;

namespace {

bool IguaisAscii(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Section names and keys are compared like the profile API does: case-insensitively,
// accented letters included.
bool MesmoNome(const std::string& a, const std::string& b) { return IguaisAscii(a, b) || IguaisSemCaixa(a, b); }

bool LinhaSecao(const std::string& linha, std::string& nome) {
    const std::string t = Aparar(linha);
    if (t.empty() || t[0] != '[') return false;
    const size_t fim = t.find(']');
    if (fim == std::string::npos) return false;
    nome = Aparar(t.substr(1, fim - 1));
    return true;
}

bool LinhaChave(const std::string& linha, std::string& chave, std::string& valor) {
    const std::string t = Aparar(linha);
    if (t.empty() || t[0] == ';' || t[0] == '#' || t[0] == '[') return false;
    const size_t igual = t.find('=');
    if (igual == std::string::npos) return false;
    chave = Aparar(t.substr(0, igual));
    valor = Aparar(t.substr(igual + 1));
    // The profile API drops one pair of quotes around a value.
    if (valor.size() >= 2 && (valor.front() == '"' || valor.front() == '\'') && valor.back() == valor.front())
        valor = valor.substr(1, valor.size() - 2);
    return !chave.empty();
}

// [inicio, fim) of the first section with that name: the header line and the lines under it.
bool AcharSecao(const std::vector<std::string>& linhas, const std::string& secao, size_t& inicio, size_t& fim) {
    std::string nome;
    for (size_t i = 0; i < linhas.size(); ++i) {
        if (LinhaSecao(linhas[i], nome) && MesmoNome(nome, secao)) {
            inicio = i;
            fim = i + 1;
            while (fim < linhas.size() && !LinhaSecao(linhas[fim], nome)) ++fim;
            return true;
        }
    }
    return false;
}

bool AcharChave(const std::vector<std::string>& linhas, const std::string& secao, const std::string& chave,
                size_t& indice, std::string& valor) {
    size_t ini = 0, fim = 0;
    if (!AcharSecao(linhas, secao, ini, fim)) return false;
    std::string k, v;
    for (size_t i = ini + 1; i < fim; ++i) {
        if (LinhaChave(linhas[i], k, v) && MesmoNome(k, chave)) {
            indice = i;
            valor = v;
            return true;
        }
    }
    return false;
}

std::string SemQuebras(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (c == '\r' || c == '\n') c = ' ';
    return r;
}

}  // namespace

ArquivoIni::ArquivoIni(std::string caminho) : caminho_(std::move(caminho)) { Recarregar(); }

bool ArquivoIni::Existe() const { return ArquivoExiste(caminho_); }

void ArquivoIni::Recarregar() {
    linhas_.clear();
    bom_ = false;
    crlf_ = false;
    ansi_ = false;
    std::ifstream f(so::Caminho(caminho_), std::ios::binary);
    if (!f) return;
    std::stringstream ss;
    ss << f.rdbuf();
    CarregarTexto(ss.str());
}

void ArquivoIni::CarregarTexto(std::string texto) {
    linhas_.clear();
    bom_ = false;
    crlf_ = false;
    ansi_ = false;
    if (ComecaCom(texto, "\xEF\xBB\xBF")) {
        bom_ = true;
        texto.erase(0, 3);
    } else if (Utf8Valido(texto) != texto) {
        ansi_ = true;
        texto = Win1252ParaUtf8(texto);
    }
    size_t pos = 0;
    while (pos < texto.size()) {
        size_t nl = texto.find('\n', pos);
        if (nl == std::string::npos) nl = texto.size();
        std::string linha = texto.substr(pos, nl - pos);
        if (!linha.empty() && linha.back() == '\r') {
            linha.pop_back();
            crlf_ = true;
        }
        linhas_.push_back(std::move(linha));
        pos = nl + 1;
    }
}

std::string ArquivoIni::LerTexto(const std::string& secao, const std::string& chave,
                                 const std::string& padrao) const {
    size_t i = 0;
    std::string v;
    return AcharChave(linhas_, secao, chave, i, v) ? v : padrao;
}

int ArquivoIni::LerInteiro(const std::string& secao, const std::string& chave, int padrao) const {
    size_t i = 0;
    std::string v;
    if (!AcharChave(linhas_, secao, chave, i, v)) return padrao;
    return IntOu(v, padrao);
}

bool ArquivoIni::LerBool(const std::string& secao, const std::string& chave, bool padrao) const {
    size_t i = 0;
    std::string v;
    if (!AcharChave(linhas_, secao, chave, i, v)) return padrao;
    int64_t n = 0;
    if (TentarInt64(v, n)) return n != 0;
    const std::string m = Minusculas(v);
    if (m == "true" || m == "sim" || m == "yes") return true;
    if (m == "false" || m == "nao" || m == "não" || m == "no") return false;
    return padrao;
}

bool ArquivoIni::TemChave(const std::string& secao, const std::string& chave) const {
    size_t i = 0;
    std::string v;
    return AcharChave(linhas_, secao, chave, i, v);
}

std::vector<std::string> ArquivoIni::Chaves(const std::string& secao) const {
    std::vector<std::string> r;
    size_t ini = 0, fim = 0;
    if (!AcharSecao(linhas_, secao, ini, fim)) return r;
    std::string k, v;
    for (size_t i = ini + 1; i < fim; ++i)
        if (LinhaChave(linhas_[i], k, v)) r.push_back(k);
    return r;
}

void ArquivoIni::EscreverTexto(const std::string& secao, const std::string& chave, const std::string& valor) {
    // Start from the file as it is now, so keys written by someone else since we read it survive.
    Recarregar();
    const std::string linhaNova = chave + "=" + SemQuebras(valor);
    size_t ini = 0, fim = 0;
    if (AcharSecao(linhas_, secao, ini, fim)) {
        std::string k, v;
        size_t ultimaChave = ini;
        for (size_t i = ini + 1; i < fim; ++i) {
            if (!LinhaChave(linhas_[i], k, v)) continue;
            if (MesmoNome(k, chave)) {
                linhas_[i] = k + "=" + SemQuebras(valor);
                Salvar();
                return;
            }
            ultimaChave = i;
        }
        linhas_.insert(linhas_.begin() + static_cast<std::ptrdiff_t>(ultimaChave + 1), linhaNova);
    } else {
        while (!linhas_.empty() && Aparar(linhas_.back()).empty()) linhas_.pop_back();
        if (!linhas_.empty()) linhas_.push_back("");
        linhas_.push_back("[" + secao + "]");
        linhas_.push_back(linhaNova);
    }
    Salvar();
}

void ArquivoIni::EscreverInteiro(const std::string& secao, const std::string& chave, int64_t valor) {
    EscreverTexto(secao, chave, std::to_string(valor));
}

void ArquivoIni::EscreverBool(const std::string& secao, const std::string& chave, bool valor) {
    EscreverTexto(secao, chave, valor ? "1" : "0");
}

void ArquivoIni::ApagarChave(const std::string& secao, const std::string& chave) {
    Recarregar();
    size_t i = 0;
    std::string v;
    if (!AcharChave(linhas_, secao, chave, i, v)) return;
    linhas_.erase(linhas_.begin() + static_cast<std::ptrdiff_t>(i));
    Salvar();
}

void ArquivoIni::Salvar() const {
    const fs::path destino = so::Caminho(caminho_);
    std::error_code ec;
    if (destino.has_parent_path()) fs::create_directories(destino.parent_path(), ec);

    std::string texto = bom_ ? "\xEF\xBB\xBF" : "";
    const char* fimLinha = crlf_ ? "\r\n" : "\n";
    for (const auto& l : linhas_) {
        texto += ansi_ ? Utf8ParaWin1252(l) : l;
        texto += fimLinha;
    }

    // Written beside and renamed over, so a crash never leaves half a file. The temporary file
    // is created owner-only before a byte goes in (these files hold passwords and tokens), never
    // through a link someone left at its name, and the rename gives the file that mode for good.
    static std::atomic<unsigned> contador{0};
    const std::string temp = caminho_ + ".tmp" + std::to_string(so::IdProcesso()) + "_" + std::to_string(++contador);
    const int fd = so::CriarExclusivo(temp);
    if (fd < 0) throw std::runtime_error("Não foi possível gravar " + caminho_);
    bool ok = so::GravarTudo(fd, texto.data(), texto.size()) == 0;
    if (ok) ok = so::Sincronizar(fd);
    if (!so::Fechar(fd)) ok = false;
    if (!ok || !so::Substituir(temp, caminho_)) {
        so::Remover(temp);
        throw std::runtime_error("Não foi possível gravar " + caminho_);
    }
}

std::string MotivoSemLeitura(const std::string& caminho) {
    const int fd = so::AbrirLeitura(caminho);
    if (fd >= 0) {
        so::Fechar(fd);
        return "";
    }
    const int erro = errno;
    if (erro == ENOENT) return "";
    if (erro != EACCES && erro != EPERM) return DescreverErroSistema(erro);
    const std::string quem = so::DonoDoArquivo(caminho);
    return quem.empty() ? "permissão negada" : "permissão negada: " + quem;
}

ConfigBanco LerBancoIni(const std::string& caminho, const std::string& senhaPadrao) {
    if (const std::string motivo = MotivoSemLeitura(caminho); !motivo.empty())
        throw std::runtime_error("Não foi possível ler " + caminho + ": " + motivo);
    const ArquivoIni ini(caminho);
    ConfigBanco c;
    c.ip = ini.LerTexto("BD", "IP");
    c.path = ini.LerTexto("BD", "Path");
    c.port = ini.LerTexto("BD", "Port", "3050");
    c.user = ini.LerTexto("BD", "User", "SYSDBA");
    c.password = ini.LerTexto("BD", "Password", senhaPadrao);
    c.vendorLib = Aparar(ini.LerTexto("BD", "VendorLib"));
    return c;
}

std::string PastaDoExecutavel() {
    const std::string exe = so::ProgramaAtual();
    if (exe.empty()) return std::string(".") + so::SeparadorPasta();
    std::string pasta = so::TextoDoCaminho(so::Caminho(exe).parent_path());
    if (pasta.empty() || pasta.back() != so::SeparadorPasta()) pasta += so::SeparadorPasta();
    return pasta;
}

std::string ComSeparador(const std::string& pasta) {
    if (!pasta.empty() && (pasta.back() == '/' || pasta.back() == so::SeparadorPasta())) return pasta;
    return pasta + so::SeparadorPasta();
}

std::string PastaDoPrograma(const char* variavelAmbiente) {
    std::string pasta;
    if (variavelAmbiente && so::Ambiente(variavelAmbiente, pasta) && !pasta.empty()) return ComSeparador(pasta);
    return PastaDoExecutavel();
}

bool ArquivoExiste(const std::string& caminho) {
    std::error_code ec;
    return !caminho.empty() && fs::is_regular_file(so::Caminho(caminho), ec);
}

}  // namespace zv
