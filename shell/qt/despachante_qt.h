#pragma once
// The engine's closures delivered on the window's thread, in the order queued, never waited for.
#include <QObject>

#include "engine/motor.h"

namespace zv {

class DespachanteQt : public IDespachante {
public:
    // Made on the window's thread: closures run there.
    DespachanteQt();
    ~DespachanteQt() override;  // what is still queued is dropped
    void Enfileirar(std::function<void()> f) override;

private:
    QObject* receptor_;
};

}  // namespace zv
