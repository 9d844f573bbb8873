#pragma once
// Thin PCRE2 wrapper (UTF-8 mode; \d \w \s \b are ASCII classes). Patterns are compiled once and reused.
//
// A match never raises: when PCRE2 gives up on one (its backtracking limits, memory), the
// pattern's purpose and PCRE2's message go to the error report below, and the call answers as
// if nothing matched. A customer's text must not be able to stop whoever reads it.
#include <cstdint>
#include <functional>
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

// A pattern with the purpose it is reported by (never the text it was matched against).
struct Padrao {
    const char* finalidade;
    const char* texto;
    bool ignorarCaixa = false;
};

// Backtracking steps one match may take (PCRE2's match limit, also used as its depth limit).
// Far above what a pattern without nested repetition needs on any message; past it the text
// is a trap, not a message.
constexpr uint32_t kLimiteCasamentoRegex = 1000000;

class Regex {
public:
    // Throws std::invalid_argument with PCRE2's message when the pattern is bad.
    explicit Regex(const std::string& padrao, bool ignorarCaixa = false);
    // `limite`: backtracking steps of one match; tests lower it to show that a pattern does not
    // backtrack over the text.
    explicit Regex(const Padrao& padrao, uint32_t limite = kLimiteCasamentoRegex);
    ~Regex();
    Regex(Regex&&) noexcept;
    bool Casa(const std::string& texto) const;
    std::optional<Casamento> Procurar(const std::string& texto, size_t inicio = 0) const;
    // Empty when a match failed on the way.
    std::vector<Casamento> TodosCasamentos(const std::string& texto) const;
    // "$1" or "${1}" in `por` stands for a group, "$$" for a dollar sign. A match that failed
    // leaves the text as it was; a bad `por` throws std::invalid_argument.
    std::string SubstituirTudo(const std::string& texto, const std::string& por) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Receives the matches that PCRE2 gave up on: the pattern's purpose (its text when it has
// none) and PCRE2's message. While one lives, it gets every report of the process; the newest
// one alive wins. Reports arrive from any thread, one at a time; the receiver must not match
// patterns itself, and what it throws reaches the caller of the match. Without any, reports go
// to standard error.
class RelatoRegex {
public:
    using Receptor = std::function<void(const std::string& finalidade, const std::string& erro)>;
    explicit RelatoRegex(Receptor receptor);
    ~RelatoRegex();  // once it returns, the receiver is never called again
    RelatoRegex(const RelatoRegex&) = delete;
    RelatoRegex& operator=(const RelatoRegex&) = delete;

private:
    uint64_t id_;
};

}  // namespace zv
