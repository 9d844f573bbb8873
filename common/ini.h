#pragma once
// Ini files as the Windows profile API treats them: section and key names are compared
// without regard to case, a write keeps every other line of the file, values are trimmed.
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
    // "1"/"true"/"sim"/"yes" (any case) are true, "0"/"false"/"nao"/"no" false, else the default.
    bool LerBool(const std::string& secao, const std::string& chave, bool padrao) const;
    bool TemChave(const std::string& secao, const std::string& chave) const;
    std::vector<std::string> Chaves(const std::string& secao) const;

    // Each write is saved to disk at once (the file and its folder are created when missing).
    void EscreverTexto(const std::string& secao, const std::string& chave, const std::string& valor);
    void EscreverInteiro(const std::string& secao, const std::string& chave, int64_t valor);
    void EscreverBool(const std::string& secao, const std::string& chave, bool valor);
    void ApagarChave(const std::string& secao, const std::string& chave);
    void Recarregar();

private:
    void Salvar() const;
    std::string caminho_;
    std::vector<std::string> linhas_;
    bool bom_ = false;   // a UTF-8 BOM and CR LF line ends, as found, are kept on writing
    bool crlf_ = false;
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
// senhaPadrao: the password when the key is absent (a setting of each program).
ConfigBanco LerBancoIni(const std::string& caminho, const std::string& senhaPadrao);

// Folder of the running executable, with a trailing "/".
std::string PastaDoExecutavel();
// The program folder: the environment variable when set (with a trailing "/"), else the executable's.
std::string PastaDoPrograma(const char* variavelAmbiente);
bool ArquivoExiste(const std::string& caminho);

}  // namespace zv
