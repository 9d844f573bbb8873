// A Windows program started from the Start menu, autostart or the installer has no service
// manager listening: its state goes to the window and the day log only.
#include "plataforma/plataforma.h"

namespace zv {

namespace {

class TSemSupervisor final : public ISupervisor {
public:
    void Pronto() override {}
    void Situacao(const std::string&) override {}
    void Vivo() override {}
    bool VigiaLigada() const override { return false; }
};

}  // namespace

ISupervisor& SupervisorAtual() {
    static TSemSupervisor s;
    return s;
}

}  // namespace zv
