#pragma once
// The one Firebird database layer of both programs: the client library is loaded at run
// time (plataforma/so.h, then fb_get_master_interface) and driven through the OO API.
//
// SQL takes named parameters (:NOME); they are turned into positional ones, leaving string
// literals, quoted identifiers and comments alone. A name may appear more than once.
// Every statement outside an explicit transaction runs in its own transaction (autocommit).
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/valor.h"

namespace Firebird {
class IMaster;
}

namespace zv {

// Errors carry Firebird's own message.
class ErroBanco : public std::runtime_error {
public:
    explicit ErroBanco(const std::string& msg, int codigoSql = 0)
        : std::runtime_error(msg), codigoSql_(codigoSql) {}
    int CodigoSql() const { return codigoSql_; }

private:
    int codigoSql_;
};

// The library file is built for another processor (a 32-bit client in a 64-bit program); the
// message says so and what to install.
class ErroBibliotecaOutraArquitetura : public ErroBanco {
public:
    using ErroBanco::ErroBanco;
};

// A loaded client library. Libraries are loaded once per path and kept for the process
// (unloading fbclient while its threads live is unsafe).
class BibliotecaFirebird {
public:
    // Throws ErroBanco when the file cannot be loaded or has no fb_get_master_interface.
    static std::shared_ptr<BibliotecaFirebird> Carregar(const std::string& caminho);
    Firebird::IMaster* Master() const { return master_; }
    const std::string& Caminho() const { return caminho_; }

private:
    BibliotecaFirebird() = default;
    std::string caminho_;
    void* handle_ = nullptr;
    Firebird::IMaster* master_ = nullptr;
};

struct ParametrosConexao {
    std::string servidor;  // empty: local/embedded; may carry its own port ("host/3051")
    std::string porta;     // empty or "3050" for the default; unused when servidor has a port
    std::string banco;     // path or alias
    std::string usuario = "SYSDBA";
    std::string senha;
    std::string charset = "UTF8";
    // "host/port:path", "host:path" or just "path"
    std::string TextoConexao() const;
};

using Parametros = std::vector<std::pair<std::string, Valor>>;

// A fully fetched result: rows are kept in memory, the cursor moves over them.
class Resultado {
public:
    bool Vazio() const { return linhas_.empty(); }
    bool Fim() const { return pos_ >= linhas_.size(); }
    void Proximo() { ++pos_; }
    size_t Quantidade() const { return linhas_.size(); }
    bool TemCampo(const std::string& nome) const;
    // Field of the current row; throws ErroBanco naming the column when it does not exist.
    const Valor& Campo(const std::string& nome) const;
    const Registro& Linha() const;
    const std::vector<Registro>& Linhas() const { return linhas_; }
    const std::vector<std::string>& Colunas() const { return colunas_; }

private:
    friend class Conexao;
    std::vector<std::string> colunas_;
    std::vector<Registro> linhas_;
    size_t pos_ = 0;
};

class Conexao;
struct EstadoTransacao;

// An explicit transaction: committed by Confirmar, rolled back by Desfazer or destruction.
// Closing or destroying the connection rolls it back first; it is then inert.
class Transacao {
public:
    ~Transacao();
    Transacao(Transacao&&) noexcept;
    Transacao& operator=(Transacao&&) = delete;
    Resultado Abrir(const std::string& sql, const Parametros& p = {});
    int64_t Executar(const std::string& sql, const Parametros& p = {});
    Valor Escalar(const std::string& sql, const Parametros& p = {});
    void Confirmar();
    void Desfazer() noexcept;
    bool Ativa() const;

private:
    friend class Conexao;
    Transacao(Conexao* con, std::shared_ptr<EstadoTransacao> estado);
    void* Handle() const;
    Conexao* con_;
    std::shared_ptr<EstadoTransacao> estado_;  // shared with the connection
};

class Conexao {
public:
    // Attaches; throws ErroBanco with Firebird's message.
    Conexao(std::shared_ptr<BibliotecaFirebird> lib, const ParametrosConexao& p);
    ~Conexao();
    Conexao(const Conexao&) = delete;
    Conexao& operator=(const Conexao&) = delete;

    // Creates a database file (default character set given) and returns a connection to it.
    static std::unique_ptr<Conexao> CriarBanco(std::shared_ptr<BibliotecaFirebird> lib,
                                               const ParametrosConexao& p,
                                               const std::string& charsetPadrao = "WIN1252",
                                               int tamanhoPagina = 8192);

    // Asks the server; false once the attachment is lost or closed.
    bool Conectado();
    void Fechar() noexcept;

    Resultado Abrir(const std::string& sql, const Parametros& p = {});
    int64_t Executar(const std::string& sql, const Parametros& p = {});
    // First column of the first row; a null Valor when there is no row.
    Valor Escalar(const std::string& sql, const Parametros& p = {});
    // Runs a script of statements, each ending with ";" at the end of a line; lines starting with
    // "--" are skipped. Procedural bodies use "SET TERM ^ ;" as in isql.
    void ExecutarScript(const std::string& script);

    Transacao Iniciar();

    // Database default character set, upper case (for example "WIN1252").
    const std::string& CharsetBanco() const { return charsetBanco_; }
    const std::shared_ptr<BibliotecaFirebird>& Biblioteca() const { return lib_; }

    // What a higher layer learnt about this attachment (which optional columns the database
    // has): it lives and dies with the connection, so a new attachment learns it anew.
    std::shared_ptr<const void>& Memoria() { return memoria_; }

private:
    friend class Transacao;
    // leituraPermitida: a query of its own may run in a read-only transaction.
    Resultado AbrirEm(void* tra, const std::string& sql, const Parametros& p, int64_t* linhas,
                      bool leituraPermitida = true);
    struct Impl;
    std::shared_ptr<BibliotecaFirebird> lib_;
    std::unique_ptr<Impl> impl_;
    std::string charsetBanco_;
    std::shared_ptr<const void> memoria_;
};

// Named parameters to positional: returns the SQL with "?" and the names in order.
std::pair<std::string, std::vector<std::string>> TraduzirParametros(const std::string& sql);

// Replaces what a single-byte WIN1252 column cannot hold by "?", keeping valid UTF-8.
std::string ParaWin1252(const std::string& utf8);

}  // namespace zv
