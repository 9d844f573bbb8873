#define PCRE2_CODE_UNIT_WIDTH 8
#include "common/regex.h"

#include <pcre2.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace zv {

namespace {

// The living reports, oldest first. Reports are delivered under the lock, so a report that
// ends waits for a delivery in progress and is never called after its end.
struct Relatos {
    std::mutex mtx;
    uint64_t proximo = 1;
    std::vector<std::pair<uint64_t, RelatoRegex::Receptor>> lista;
};

Relatos& OsRelatos() {
    static Relatos r;
    return r;
}

void Relatar(const std::string& finalidade, const std::string& erro) {
    Relatos& r = OsRelatos();
    std::lock_guard<std::mutex> g(r.mtx);
    if (r.lista.empty()) {
        std::fprintf(stderr, "expressão regular \"%s\": %s\n", finalidade.c_str(), erro.c_str());
        return;
    }
    r.lista.back().second(finalidade, erro);
}

std::string MensagemPcre(int codigo) {
    PCRE2_UCHAR buf[256];
    const int n = pcre2_get_error_message(codigo, buf, sizeof buf);
    if (n < 0) return "erro " + std::to_string(codigo);
    return std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

struct DadosCasamento {
    explicit DadosCasamento(const pcre2_code* code) : md(pcre2_match_data_create_from_pattern(code, nullptr)) {
        if (!md) throw std::bad_alloc();
    }
    ~DadosCasamento() { pcre2_match_data_free(md); }
    DadosCasamento(const DadosCasamento&) = delete;
    DadosCasamento& operator=(const DadosCasamento&) = delete;
    pcre2_match_data* md;
};

// Errors of pcre2_substitute that come from matching, not from the replacement text.
bool ErroDoCasamento(int rc) {
    return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
           rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_INTERNAL || rc == PCRE2_ERROR_RECURSELOOP;
}

}  // namespace

struct Regex::Impl {
    pcre2_code* code = nullptr;
    pcre2_match_context* contexto = nullptr;
    uint32_t grupos = 0;
    std::string finalidade;
    ~Impl() {
        if (contexto) pcre2_match_context_free(contexto);
        if (code) pcre2_code_free(code);
    }

    // Match at offset; fills c and returns true, false when there is no match. An error of
    // the match is reported and sets `falhou`.
    bool Casar(const std::string& texto, size_t inicio, uint32_t opcoes, Casamento& c, bool& falhou) const {
        falhou = false;
        DadosCasamento d(code);
        const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(texto.data()), texto.size(), inicio, opcoes,
                                   d.md, contexto);
        if (rc == PCRE2_ERROR_NOMATCH) return false;
        if (rc < 0) {
            Relatar(finalidade, MensagemPcre(rc));
            falhou = true;
            return false;
        }
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(d.md);
        c.inicio = ov[0];
        c.fim = ov[1];
        c.grupos.assign(grupos + 1, std::string());
        c.definido.assign(grupos + 1, false);
        for (uint32_t g = 0; g <= grupos && g < static_cast<uint32_t>(rc); ++g) {
            if (ov[2 * g] == PCRE2_UNSET) continue;
            c.grupos[g] = texto.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
            c.definido[g] = true;
        }
        return true;
    }
};

Regex::Regex(const std::string& padrao, bool ignorarCaixa) : Regex(Padrao{"", padrao.c_str(), ignorarCaixa}) {}

Regex::Regex(const Padrao& p, uint32_t limite) : impl_(std::make_unique<Impl>()) {
    const std::string padrao = p.texto;
    const bool ignorarCaixa = p.ignorarCaixa;
    impl_->finalidade = *p.finalidade ? p.finalidade : padrao;
    // MATCH_INVALID_UTF: a customer's text with a broken byte must not make matching fail.
    // UTF-8 without UCP: \d, \w, \s and \b are ASCII classes, as the ERP's patterns expect
    // ("Nº 12": the "º" is a non-word character).
    uint32_t opcoes = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (ignorarCaixa) opcoes |= PCRE2_CASELESS;
    int erro = 0;
    PCRE2_SIZE offset = 0;
    impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(padrao.data()), padrao.size(), opcoes, &erro, &offset,
                                nullptr);
    if (!impl_->code)
        throw std::invalid_argument("Expressão regular inválida: " + MensagemPcre(erro) + " (posição " +
                                    std::to_string(offset) + ")");
    // No JIT: with MATCH_INVALID_UTF the JIT of PCRE2 10.42 misreads \W on non-ASCII
    // characters ("º" stops being a non-word character). Our patterns are small.
    pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &impl_->grupos);
    impl_->contexto = pcre2_match_context_create(nullptr);
    if (!impl_->contexto) throw std::bad_alloc();
    pcre2_set_match_limit(impl_->contexto, limite);
    pcre2_set_depth_limit(impl_->contexto, limite);
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;

bool Regex::Casa(const std::string& texto) const { return Procurar(texto).has_value(); }

std::optional<Casamento> Regex::Procurar(const std::string& texto, size_t inicio) const {
    if (inicio > texto.size()) return std::nullopt;
    Casamento c;
    bool falhou = false;
    if (!impl_->Casar(texto, inicio, 0, c, falhou)) return std::nullopt;
    return c;
}

std::vector<Casamento> Regex::TodosCasamentos(const std::string& texto) const {
    std::vector<Casamento> r;
    size_t pos = 0;
    bool depoisDeVazio = false;
    while (pos <= texto.size()) {
        Casamento c;
        // After an empty match, look for a non-empty one at the same place before moving on.
        const uint32_t opcoes = depoisDeVazio ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
        bool falhou = false;
        if (!impl_->Casar(texto, pos, opcoes, c, falhou)) {
            if (falhou) return {};
            if (!depoisDeVazio) break;
            // Skip one whole character.
            ++pos;
            while (pos < texto.size() && (static_cast<unsigned char>(texto[pos]) & 0xC0) == 0x80) ++pos;
            depoisDeVazio = false;
            continue;
        }
        depoisDeVazio = c.fim == c.inicio;
        pos = c.fim;
        r.push_back(std::move(c));
    }
    return r;
}

std::string Regex::SubstituirTudo(const std::string& texto, const std::string& por) const {
    const uint32_t opcoes = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
    std::string saida(texto.size() + por.size() + 64, '\0');
    for (int tentativa = 0; tentativa < 2; ++tentativa) {
        PCRE2_SIZE tamanho = saida.size();
        const int rc = pcre2_substitute(impl_->code, reinterpret_cast<PCRE2_SPTR>(texto.data()), texto.size(), 0,
                                        opcoes, nullptr, impl_->contexto, reinterpret_cast<PCRE2_SPTR>(por.data()),
                                        por.size(), reinterpret_cast<PCRE2_UCHAR*>(saida.data()), &tamanho);
        if (rc >= 0) {
            saida.resize(tamanho);
            return saida;
        }
        if (ErroDoCasamento(rc)) {
            Relatar(impl_->finalidade, MensagemPcre(rc));
            return texto;
        }
        if (rc != PCRE2_ERROR_NOMEMORY) throw std::invalid_argument("Substituição inválida: " + MensagemPcre(rc));
        saida.assign(tamanho + 1, '\0');
    }
    throw std::runtime_error("Substituição: memória insuficiente");
}

RelatoRegex::RelatoRegex(Receptor receptor) {
    Relatos& r = OsRelatos();
    std::lock_guard<std::mutex> g(r.mtx);
    id_ = r.proximo++;
    r.lista.emplace_back(id_, std::move(receptor));
}

RelatoRegex::~RelatoRegex() {
    Relatos& r = OsRelatos();
    std::lock_guard<std::mutex> g(r.mtx);
    for (auto it = r.lista.begin(); it != r.lista.end(); ++it)
        if (it->first == id_) {
            r.lista.erase(it);
            break;
        }
}

}  // namespace zv
