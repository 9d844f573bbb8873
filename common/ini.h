#pragma once
// Ini files as the Windows profile API treats them: section and key names are compared
// without regard to case, a write keeps every other line of the file, values are trimmed.
// A file that is not UTF-8 is an ANSI one (Windows-1252, as the ERP writes Banco.ini): it is
// read as such and written back in the same code page.
#include <cstdint>
#include <string>
#include <vector>

namespace zv {

class ArquivoIni {
public:
    explicit ArquivoIni(std::string caminho);  // reads the file if it exists
    const std::string& Caminho() const { return caminho_; }
    bool Existe() const;

    std::string LerTexto(const std::string& secao, const std::string& chave, const std::string& padrao = "") const;
    // Integer with the given default when absent or not a whole number.
    int LerInteiro(const std::string& secao, const std::string& chave, int padrao) const;
    // A whole number is true when not 0 (as the ERP's own ini reader takes it); "true"/"sim"/"yes"
    // (any case) are true, "false"/"nao"/"no" false; anything else gives the default.
    bool LerBool(const std::string& secao, const std::string& chave, bool padrao) const;
    bool TemChave(const std::string& secao, const std::string& chave) const;
    std::vector<std::string> Chaves(const std::string& secao) const;

    // Each write is saved to disk at once (the file and its folder are created when missing).
    // The file is replaced whole and is readable and writable by its owner only (0600).
    void EscreverTexto(const std::string& secao, const std::string& chave, const std::string& valor);
    void EscreverInteiro(const std::string& secao, const std::string& chave, int64_t valor);
    void EscreverBool(const std::string& secao, const std::string& chave, bool valor);
    void ApagarChave(const std::string& secao, const std::string& chave);
    void Recarregar();
    // Takes the text as the file's content, as if read from disk (the file is not touched).
    void CarregarTexto(std::string texto);

private:
    void Salvar() const;
    std::string caminho_;
    std::vector<std::string> linhas_;
    bool bom_ = false;   // a UTF-8 BOM, CR LF line ends and the ANSI code page, as found,
    bool crlf_ = false;  // are kept on writing
    bool ansi_ = false;
};

// Section [BD] of the ERP's Banco.ini, shared by both programs. The file is never written.
struct ConfigBanco {
    std::string ip;         // host of the Firebird server (may hold "host/port")
    std::string path;       // database path or alias
    std::string port = "3050";
    std::string user = "SYSDBA";
    std::string password;
    std::string vendorLib;  // trimmed
};
// senhaPadrao: the password when the key is absent (a setting of each program). A file that
// exists but cannot be read raises std::runtime_error saying so (MotivoSemLeitura): read as
// empty, it would only show up later as an empty Path.
ConfigBanco LerBancoIni(const std::string& caminho, const std::string& senhaPadrao);

// Why an existing file cannot be opened for reading, in words for the person who fixes it
// ("permissão negada: o arquivo é do usuário root (modo 0600) e o programa roda como zelvora");
// empty when it can be read or does not exist.
std::string MotivoSemLeitura(const std::string& caminho);

// A folder with a trailing separator: the one it has ("/", or "\\" on Windows), else this system's.
std::string ComSeparador(const std::string& pasta);
// Folder of the running executable, with a trailing separator ("/", or "\\" on Windows).
std::string PastaDoExecutavel();
// The program folder: the environment variable when set (with a trailing separator), else the executable's.
std::string PastaDoPrograma(const char* variavelAmbiente);
bool ArquivoExiste(const std::string& caminho);

}  // namespace zv
