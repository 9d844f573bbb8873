#include "tools/banco_amostra.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/banco.h"

namespace zv {

namespace {
std::string Ler(const std::string& arq) {
    std::ifstream f(arq, std::ios::binary);
    if (!f) throw std::runtime_error("não foi possível ler " + arq);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
}  // namespace

std::string CriarBancoAmostra(const std::string& pasta, const std::string& pastaScripts) {
    std::filesystem::create_directories(pasta);
    std::string arquivo = std::filesystem::absolute(pasta + "/loja.fdb").string();
    std::filesystem::remove(arquivo);
    ParametrosConexao p;
    p.banco = arquivo;
    p.senha = "masterkey";
    auto con = Conexao::CriarBanco(BibliotecaFirebird::Carregar("libfbclient.so.2"), p, "WIN1252");
    con->ExecutarScript(Ler(pastaScripts + "/loja.sql"));
    con->ExecutarScript(Ler(pastaScripts + "/loja_dados.sql"));
    con.reset();
    std::ofstream(pasta + "/Banco.ini") << "[BD]\r\nPath=" << arquivo << "\r\nUser=SYSDBA\r\n";
    return arquivo;
}

}  // namespace zv
