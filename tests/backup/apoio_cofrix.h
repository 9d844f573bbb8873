#pragma once
// Shared pieces of Cofrix's tests: a program folder, a clock to move, a fake backup service,
// file times, the log's texts, restoring a backup on the server and a Qt application.
#include <string>
#include <vector>

#include "backup/cofrix.h"

namespace cfxt {

// A fresh folder that plays the program folder (trailing "/"), removed at the end.
class PastaPrograma {
public:
    PastaPrograma();
    ~PastaPrograma();
    const std::string& Caminho() const { return pasta_; }
    std::string operator/(const std::string& nome) const { return pasta_ + nome; }

private:
    std::string pasta_;
};

class RelogioTeste : public zv::IRelogio {
public:
    zv::TDateTime agora = zv::CodificarDataHora(2025, 3, 3, 14, 5, 30);
    zv::TDateTime Agora() const override { return agora; }
};

// Sends a small backup back as the server would, unless told to fail or to send nothing.
class ServicoFalso : public zv::IServicoBackup {
public:
    void Executar(const zv::PedidoBackup& p, const zv::ReceberDados& dados, const zv::ReceberLinha& progresso) override;
    std::vector<zv::PedidoBackup> pedidos;
    std::string parcial;     // sent before durante and the error (a backup cut short)
    std::string erro;        // thrown as the server's message when not empty
    int codigo = 0;          // with this status code (a refusal of the server) when not 0
    bool escrever = true;    // false: reports success and sends nothing
    std::string conteudo = "backup";
    std::vector<std::string> linhas = {"gbak:readied database", "gbak:closing file"};
    std::function<void()> durante;  // runs while the "server" works
};

void DefinirModificacao(const std::string& arquivo, zv::TDateTime quando);
void CriarArquivo(const std::string& arquivo, const std::string& conteudo = "x");
// The texts of Cofrix.log, without the date and time.
std::vector<std::string> TextosLog(const std::string& arquivo);
std::vector<std::string> NomesEm(const std::string& pasta);  // sorted file names

// Restores the backup on the local server into a new database and reads NOME of the row ID = 1.
std::string RestaurarELer(const std::string& fbk, const std::string& pastaBanco);

// A tmpfs mounted on the folder (tests run as root here); false when the system refuses.
class Tmpfs {
public:
    Tmpfs(std::string pasta, const std::string& opcoes, bool somenteLeitura = false);
    ~Tmpfs();
    bool Montado() const { return montado_; }
    // Fills the free space, so the next write fails with "no space left".
    void Encher();

private:
    std::string pasta_;
    bool montado_ = false;
};

// Runs a command, returns its exit code and standard output.
int Rodar(const std::string& comando, std::string* saida = nullptr);

}  // namespace cfxt
