#include "shell/inicio.h"

#include <cstdlib>

namespace zv {

namespace {

std::string ComEscopo(const char* nome) {
    const char* e = std::getenv("ZELVORA_TRAVA");
    return e && *e ? std::string(nome) + "_" + e : std::string(nome);
}

}  // namespace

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
    if (existia) {
        if (!reiniciar) {
            r.acao = Acao::SairCalado;
            return r;
        }
        switch (sistema.Sinalizar(NomeSinalReinicioZelvora(), erro)) {
            case ResultadoSinal::Enviado:
                break;
            case ResultadoSinal::NaoAberto:
                r.acao = Acao::SairComAviso;
                r.mensagem = "Feche o Zelvora pela bandeja e tente novamente.";
                return r;
            case ResultadoSinal::Falhou:
                r.acao = Acao::SairComAviso;
                r.mensagem = erro;
                return r;
        }
    }
    if (!trava->Possuir(existia ? esperaMs : 0)) {
        r.acao = Acao::SairComAviso;
        r.mensagem = "O Zelvora ainda está encerrando. Tente novamente.";
        return r;
    }
    r.acao = Acao::Seguir;
    r.trava = std::move(trava);
    return r;
}

}  // namespace zv
