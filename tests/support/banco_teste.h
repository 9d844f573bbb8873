#pragma once
// Throwaway store databases for tests: a fresh file per test, with the store schema and,
// when asked, the sample pharmacy. Embedded by default; on the local server when two
// processes must share the file.
#include <memory>
#include <string>

#include "common/banco.h"
#include "tests/support/arquivos_teste.h"

namespace zvt {

// The system's client library (embedded engine and remote access).
std::string BibliotecaSistema();
std::shared_ptr<zv::BibliotecaFirebird> Biblioteca();

// A new empty folder for databases that the local server opens: under ZV_FB_PASTA, or
// /tmp/zvtestes-servidor, never under a TMPDIR that the server's own user cannot enter.
std::string PastaDoServidor(const std::string& prefixo);

// The local Firebird server the test set-up starts (ZV_FB_HOST, ZV_FB_PORTA, ZV_FB_SENHA).
struct Servidor {
    std::string host, porta, senha;
};
Servidor ServidorLocal();
bool ServidorDisponivel();

class BancoTeste {
public:
    enum class Modo { Embutido, Servidor };
    // schema: runs tests/support/loja.sql; dados: also tests/support/loja_dados.sql.
    explicit BancoTeste(bool schema = true, bool dados = true, Modo modo = Modo::Embutido);
    ~BancoTeste();
    BancoTeste(const BancoTeste&) = delete;

    zv::Conexao& Con() { return *con_; }
    // A second, independent connection to the same database.
    std::unique_ptr<zv::Conexao> NovaConexao() const;
    const std::string& Arquivo() const { return arquivo_; }
    const std::string& Pasta() const { return pasta_; }
    const zv::ParametrosConexao& Parametros() const { return params_; }
    // A Banco.ini that points at this database.
    std::string TextoBancoIni() const;

private:
    std::string pasta_, arquivo_;
    zv::ParametrosConexao params_;
    std::unique_ptr<zv::Conexao> con_;
};

}  // namespace zvt
