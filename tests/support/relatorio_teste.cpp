#include "tests/support/relatorio_teste.h"

namespace zvt {

void RelatorioGravado::Log(const std::string& s) {
    std::lock_guard<std::mutex> g(m_);
    logs_.push_back(s);
}

void RelatorioGravado::Status(const std::string& texto, bool ok) {
    std::lock_guard<std::mutex> g(m_);
    status_.emplace_back(texto, ok);
}

void RelatorioGravado::Aviso(const std::string& titulo, const std::string& texto) {
    std::lock_guard<std::mutex> g(m_);
    avisos_.emplace_back(titulo, texto);
}

bool RelatorioGravado::TemLog(const std::string& trecho) const {
    std::lock_guard<std::mutex> g(m_);
    for (const auto& l : logs_)
        if (l.find(trecho) != std::string::npos) return true;
    return false;
}

std::vector<std::string> RelatorioGravado::Logs() const {
    std::lock_guard<std::mutex> g(m_);
    return logs_;
}

std::vector<std::pair<std::string, bool>> RelatorioGravado::StatusRecebidos() const {
    std::lock_guard<std::mutex> g(m_);
    return status_;
}

std::vector<std::pair<std::string, std::string>> RelatorioGravado::Avisos() const {
    std::lock_guard<std::mutex> g(m_);
    return avisos_;
}

std::pair<std::string, bool> RelatorioGravado::UltimoStatus() const {
    std::lock_guard<std::mutex> g(m_);
    return status_.empty() ? std::pair<std::string, bool>{"", false} : status_.back();
}

}  // namespace zvt
