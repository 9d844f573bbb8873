#include "shell/qt/despachante_qt.h"

#include <QMetaObject>

namespace zv {

DespachanteQt::DespachanteQt() : receptor_(new QObject) {}

DespachanteQt::~DespachanteQt() { delete receptor_; }

void DespachanteQt::Enfileirar(std::function<void()> f) {
    // A queued call is an event posted to the receiver's thread: events posted to one object
    // arrive in the order posted, and the poster never waits.
    QMetaObject::invokeMethod(
        receptor_,
        [f = std::move(f)] {
            try {
                f();
            } catch (...) {
                // one failing handler must not cost the following ones
            }
        },
        Qt::QueuedConnection);
}

}  // namespace zv
