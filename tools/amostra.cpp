// Creates a sample pharmacy database for the demo: zelvora-amostra <program folder> <scripts folder>
// Writes <folder>/loja.fdb (embedded Firebird), Banco.ini and Zelvora.ini.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "common/banco.h"

namespace {
std::string Ler(const std::string& arq) {
    std::ifstream f(arq, std::ios::binary);
    if (!f) throw std::runtime_error("não foi possível ler " + arq);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "uso: zelvora-amostra <pasta do programa> <pasta dos scripts>\n";
        return 2;
    }
    std::string pasta = std::filesystem::absolute(argv[1]).string();
    std::string scripts = argv[2];
    try {
        std::filesystem::create_directories(pasta);
        std::string arquivo = pasta + "/loja.fdb";
        std::filesystem::remove(arquivo);
        zv::ParametrosConexao p;
        p.banco = arquivo;
        p.senha = "masterkey";
        auto con = zv::Conexao::CriarBanco(zv::BibliotecaFirebird::Carregar("libfbclient.so.2"), p, "WIN1252");
        con->ExecutarScript(Ler(scripts + "/loja.sql"));
        con->ExecutarScript(Ler(scripts + "/loja_dados.sql"));
        con.reset();
        std::ofstream(pasta + "/Banco.ini") << "[BD]\r\nPath=" << arquivo << "\r\nUser=SYSDBA\r\n";
        std::cout << "banco de exemplo criado em " << arquivo << "\n";
    } catch (const std::exception& e) {
        std::cerr << "erro: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
