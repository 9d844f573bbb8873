#pragma once
// One Cofrix per computer: a named lock that every user's session sees and that the system
// releases when the holder dies, so a crashed Cofrix never blocks the next start.
#include <memory>
#include <string>

namespace zv {

class ITravaInstancia {
public:
    virtual ~ITravaInstancia() = default;
    // False when another process (or another holder in this one) has the name.
    virtual bool Adquirir() = 0;
    virtual void Liberar() = 0;
};

// The system's named lock (ISistema::Trava): an abstract unix socket on Linux, a named mutex
// in the global namespace on Windows.
std::unique_ptr<ITravaInstancia> CriarTravaInstancia(const std::string& nome);

constexpr const char* kNomeTravaCofrix = "DravSoft_Cofrix_Unico";

}  // namespace zv
