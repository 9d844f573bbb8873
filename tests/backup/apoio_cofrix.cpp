#include "tests/backup/apoio_cofrix.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/banco.h"
#include "tests/support/arquivos_teste.h"

namespace fs = std::filesystem;

namespace cfxt {

PastaPrograma::PastaPrograma() : pasta_(zvt::PastaTemporaria("cofrix") + "/") {}
PastaPrograma::~PastaPrograma() { zvt::ApagarPasta(pasta_); }

void ServicoFalso::Executar(const zv::PedidoBackup& p, const zv::ReceberDados& dados, const zv::ReceberLinha& progresso) {
    pedidos.push_back(p);
    for (const auto& l : linhas)
        if (progresso) progresso(l);
    if (!parcial.empty()) dados(parcial.data(), parcial.size());
    if (durante) durante();
    if (!erro.empty() && codigo) throw zv::ErroBanco(erro, codigo);
    if (!erro.empty()) throw std::runtime_error(erro);
    if (escrever) dados(conteudo.data(), conteudo.size());
}

void DefinirModificacao(const std::string& arquivo, zv::TDateTime quando) {
    const auto segundos = zv::ParaTempoUnix(quando);
    fs::last_write_time(arquivo, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(segundos))));
}

void CriarArquivo(const std::string& arquivo, const std::string& conteudo) { zvt::EscreverArquivo(arquivo, conteudo); }

std::vector<std::string> TextosLog(const std::string& arquivo) {
    std::vector<std::string> r;
    std::ifstream f(arquivo);
    std::string linha;
    while (std::getline(f, linha)) r.push_back(linha.size() > 21 ? linha.substr(21) : linha);
    return r;
}

std::vector<std::string> NomesEm(const std::string& pasta) {
    std::vector<std::string> r;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(pasta, ec)) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
}

}  // namespace cfxt
