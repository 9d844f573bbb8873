#include "tests/support/arquivos_teste.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "plataforma/so.h"

namespace fs = std::filesystem;

namespace zvt {

std::string NovaPastaEm(const std::string& base, const std::string& prefixo) {
    static std::atomic<int> contador{0};
    const fs::path b = zv::so::Caminho(base);
    fs::create_directories(b);
    fs::permissions(b, fs::perms::all);
    for (;;) {
        const fs::path p = b / zv::so::Caminho(prefixo + "-" + std::to_string(zv::so::IdProcesso()) + "-" +
                                               std::to_string(contador++) + "-" + std::to_string(std::rand() % 100000));
        if (fs::create_directory(p)) {
            fs::permissions(p, fs::perms::all);
            return zv::so::TextoDoCaminho(p);
        }
    }
}

std::string PastaTemporaria(const std::string& prefixo) {
    return NovaPastaEm(zv::so::TextoDoCaminho(fs::temp_directory_path() / "zvtestes"), prefixo);
}

void ApagarPasta(const std::string& pasta) {
    std::error_code ec;
    fs::remove_all(zv::so::Caminho(pasta), ec);
}

std::string LerArquivo(const std::string& caminho) {
    std::ifstream f(zv::so::Caminho(caminho), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void EscreverArquivo(const std::string& caminho, const std::string& conteudo) {
    const fs::path p = zv::so::Caminho(caminho);
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << conteudo;
}

}  // namespace zvt
