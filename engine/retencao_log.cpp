#include "engine/retencao_log.h"

#include <cctype>
#include <filesystem>

#include "plataforma/so.h"

namespace zv {

namespace {

// "yyyymmdd" of a day log's name, or "" when the name is not one.
std::string DiaDoLog(const std::string& nome) {
    const std::string prefixo = "Zelvora_", sufixo = ".log";
    if (nome.size() != prefixo.size() + 8 + sufixo.size()) return "";
    if (nome.compare(0, prefixo.size(), prefixo) != 0) return "";
    if (nome.compare(nome.size() - sufixo.size(), sufixo.size(), sufixo) != 0) return "";
    std::string dia = nome.substr(prefixo.size(), 8);
    for (char ch : dia)
        if (!std::isdigit(static_cast<unsigned char>(ch))) return "";
    return dia;
}

}  // namespace

std::vector<std::string> LogsVencidos(const std::vector<std::string>& nomes, TDateTime hoje, int dias) {
    std::vector<std::string> vencidos;
    if (dias < 1) return vencidos;
    const std::string limite = FormatarDataHora("yyyymmdd", SomarDias(SoData(hoje), -dias));
    for (const auto& nome : nomes) {
        const std::string dia = DiaDoLog(nome);
        if (!dia.empty() && dia < limite) vencidos.push_back(nome);
    }
    return vencidos;
}

std::vector<std::string> ApagarLogsVencidos(const std::string& pasta, TDateTime hoje, int dias) {
    namespace fs = std::filesystem;
    std::vector<std::string> nomes, apagados;
    std::error_code ec;
    const fs::path raiz = so::Caminho(pasta);
    for (fs::directory_iterator it(raiz, ec), fim; !ec && it != fim; it.increment(ec))
        if (it->is_regular_file(ec)) nomes.push_back(so::TextoDoCaminho(it->path().filename()));
    for (const auto& nome : LogsVencidos(nomes, hoje, dias)) {
        std::error_code erro;
        if (fs::remove(raiz / so::Caminho(nome), erro)) apagados.push_back(nome);
    }
    return apagados;
}

}  // namespace zv
