#pragma once
// Thin PCRE2 wrapper (UTF-8 mode; \d \w \s \b are ASCII classes). Patterns are compiled once and reused.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zv {

struct Casamento {
    size_t inicio = 0, fim = 0;        // byte offsets of the whole match
    std::vector<std::string> grupos;   // group 0 is the whole match; unset groups are ""
    std::vector<bool> definido;
};

class Regex {
public:
    // Throws std::invalid_argument with PCRE2's message when the pattern is bad.
    explicit Regex(const std::string& padrao, bool ignorarCaixa = false);
    ~Regex();
    Regex(Regex&&) noexcept;
    bool Casa(const std::string& texto) const;
    std::optional<Casamento> Procurar(const std::string& texto, size_t inicio = 0) const;
    std::vector<Casamento> TodosCasamentos(const std::string& texto) const;
    // "$1" or "${1}" in `por` stands for a group, "$$" for a dollar sign.
    std::string SubstituirTudo(const std::string& texto, const std::string& por) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zv
