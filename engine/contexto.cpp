#include "engine/contexto.h"

namespace zv {

std::string TVigiaWhats::Instancia() const {
    std::lock_guard<std::mutex> g(mtxJanela_);
    return FInstancia_;
}

void TVigiaWhats::DefinirInstancia(const std::string& s) {
    std::lock_guard<std::mutex> g(mtxJanela_);
    FInstancia_ = s;
}

std::string TVigiaWhats::WhatsEstado() const {
    std::lock_guard<std::mutex> g(mtxJanela_);
    return FWhatsEstado_;
}

void TVigiaWhats::DefinirWhatsEstado(const std::string& s) {
    std::lock_guard<std::mutex> g(mtxJanela_);
    FWhatsEstado_ = s;
}

TDateTime TVigiaWhats::UltimaMsgEm() const {
    std::lock_guard<std::mutex> g(mtxJanela_);
    return FUltimaMsgEm_;
}

void TVigiaWhats::DefinirUltimaMsgEm(TDateTime t) {
    std::lock_guard<std::mutex> g(mtxJanela_);
    FUltimaMsgEm_ = t;
}

std::string TVigiaWhats::MotivoQr() const {
    std::lock_guard<std::mutex> g(mtxJanela_);
    return FMotivoQr_;
}

void TVigiaWhats::DefinirMotivoQr(const std::string& s) {
    std::lock_guard<std::mutex> g(mtxJanela_);
    FMotivoQr_ = s;
}

}  // namespace zv
