#include "shell/inicio.h"

#include <cstdlib>
#include <filesystem>

#include "common/ini.h"
#include "plataforma/so.h"

namespace zv {

namespace {

std::string ComEscopo(const char* nome) {
    const char* e = std::getenv("ZELVORA_TRAVA");
    return e && *e ? std::string(nome) + "_" + e : std::string(nome);
}

}  // namespace

PastaZelvora EscolherPastaZelvora(ISistema& sistema) {
    namespace fs = std::filesystem;
    PastaZelvora r;
    const char* variavel = std::getenv("ZELVORA_PASTA");
    std::error_code ec;
    if ((variavel && *variavel) || !sistema.ProgramaInstalado()) {
        r.pasta = PastaDoPrograma("ZELVORA_PASTA");
        if (variavel && *variavel && !fs::is_directory(so::Caminho(r.pasta), ec))
            r.erro = "a pasta do Zelvora não existe: " + r.pasta + " (ZELVORA_PASTA)";
        return r;
    }
    r.doUsuario = true;
    r.pasta = sistema.PastaDoUsuario("Zelvora");
    if (r.pasta.empty()) {
        r.erro = "sem pasta do usuário para o Zelvora (HOME não definida): indique uma em ZELVORA_PASTA";
        return r;
    }
    // Created for this user only: the logs it will hold carry customers' names and texts.
    // A folder that exists keeps its mode.
    const fs::path pasta = so::Caminho(r.pasta);
    if (!fs::is_directory(pasta, ec)) {
        fs::create_directories(pasta.parent_path().parent_path(), ec);
        if (!fs::create_directory(pasta, ec) && !fs::is_directory(pasta, ec)) {
            r.erro = "não foi possível criar a pasta do Zelvora " + r.pasta + ": " + ec.message();
            return r;
        }
        fs::permissions(pasta, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    return r;
}

std::string NomeTravaZelvora() { return ComEscopo(kTravaZelvora); }
std::string NomeSinalReinicioZelvora() { return ComEscopo(kSinalReinicioZelvora); }

ResultadoInicio IniciarInstanciaUnica(ISistema& sistema, bool reiniciar, int esperaMs) {
    using Acao = ResultadoInicio::Acao;
    ResultadoInicio r;
    auto trava = sistema.Trava(NomeTravaZelvora());
    bool existia = false;
    std::string erro;
    if (!trava->Criar(existia, erro)) {
        r.acao = Acao::SairComAviso;
        r.mensagem = erro;
        return r;
    }
    DetentorTrava quem;
    const bool conhecido = existia && trava->Detentor(quem);
    if (conhecido) r.detentor = "pid " + std::to_string(quem.pid) + ", usuário " + quem.usuario;
    const auto recusar = [&](const std::string& texto) {
        r.acao = Acao::SairComAviso;
        r.mensagem = texto + (r.detentor.empty() ? "" : "\nZelvora em execução: " + r.detentor + ".");
        return std::move(r);
    };
    if (existia) {
        if (!reiniciar) {
            r.acao = Acao::SairCalado;
            return r;
        }
        // Its signal would not be seen: the running copy takes it only from its own user or root.
        if (conhecido && quem.outroUsuario)
            return recusar("O Zelvora está aberto por outro usuário: feche-o na sessão desse usuário e tente novamente.");
        switch (sistema.Sinalizar(NomeSinalReinicioZelvora(), erro)) {
            case ResultadoSinal::Enviado:
                break;
            case ResultadoSinal::NaoAberto:
                return recusar("Feche o Zelvora pela bandeja e tente novamente.");
            case ResultadoSinal::Falhou:
                return recusar(erro);
        }
    }
    if (!trava->Possuir(existia ? esperaMs : 0)) return recusar("O Zelvora ainda está encerrando. Tente novamente.");
    r.acao = Acao::Seguir;
    r.trava = std::move(trava);
    return r;
}

}  // namespace zv
