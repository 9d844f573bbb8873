#include "backup/instancia_unica.h"

#include "plataforma/plataforma.h"

namespace zv {

namespace {

// The system's named lock (plataforma/), taken without waiting.
class TravaDoSistema : public ITravaInstancia {
public:
    explicit TravaDoSistema(const std::string& nome) : trava_(SistemaAtual().Trava(nome)) {}

    bool Adquirir() override {
        if (possuida_) return true;
        bool jaExistia = false;
        std::string erro;
        if (!trava_->Criar(jaExistia, erro) || jaExistia) return false;
        possuida_ = trava_->Possuir(0);
        return possuida_;
    }

    void Liberar() override {
        trava_->Liberar();
        possuida_ = false;
    }

private:
    std::unique_ptr<ITravaNomeada> trava_;
    bool possuida_ = false;
};

}  // namespace

std::unique_ptr<ITravaInstancia> CriarTravaInstancia(const std::string& nome) {
    return std::make_unique<TravaDoSistema>(nome);
}

}  // namespace zv
