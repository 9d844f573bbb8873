#include "common/json.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <vector>

#include "common/texto.h"

namespace zv {

namespace {

std::string NumeroJson(double v) {
    if (!std::isfinite(v)) return "null";
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

void Hex4(std::string& saida, uint32_t u) {
    static const char kHex[] = "0123456789abcdef";
    saida += "\\u";
    for (int s = 12; s >= 0; s -= 4) saida += kHex[(u >> s) & 0xF];
}

void EscreverString(std::string& saida, const std::string& s) {
    saida += '"';
    size_t i = 0;
    uint32_t cp = 0;
    while (i < s.size()) {
        LerCodigoUtf8(s, i, cp);  // an invalid byte comes back as U+FFFD
        if (cp == '"') {
            saida += "\\\"";
        } else if (cp == '\\') {
            saida += "\\\\";
        } else if (cp < 32 || (cp > 127 && cp <= 0xFFFF)) {
            Hex4(saida, cp);
        } else if (cp > 0xFFFF) {
            const uint32_t v = cp - 0x10000;
            Hex4(saida, 0xD800 + (v >> 10));
            Hex4(saida, 0xDC00 + (v & 0x3FF));
        } else {
            saida += static_cast<char>(cp);
        }
    }
    saida += '"';
}

void EscreverEscalar(std::string& saida, const Json& j) {
    switch (j.type()) {
        case Json::value_t::string:
            EscreverString(saida, j.get_ref<const std::string&>());
            break;
        case Json::value_t::boolean:
            saida += j.get<bool>() ? "true" : "false";
            break;
        case Json::value_t::number_integer:
            saida += std::to_string(j.get<int64_t>());
            break;
        case Json::value_t::number_unsigned:
            saida += std::to_string(j.get<uint64_t>());
            break;
        case Json::value_t::number_float:
            saida += NumeroJson(j.get<double>());
            break;
        default:  // null, binary, discarded
            saida += "null";
            break;
    }
}

// Arrays and objects open a frame on a heap stack instead of a call: the depth of a value
// costs memory, never stack.
void Escrever(std::string& saida, const Json& raiz) {
    struct Quadro {
        const Json* valor;
        Json::const_iterator it;
        bool primeiro;
    };
    std::vector<Quadro> pilha;
    auto abrir = [&](const Json& j) {
        if (j.is_object() || j.is_array()) {
            saida += j.is_object() ? '{' : '[';
            pilha.push_back({&j, j.cbegin(), true});
        } else {
            EscreverEscalar(saida, j);
        }
    };
    abrir(raiz);
    while (!pilha.empty()) {
        Quadro& q = pilha.back();
        if (q.it == q.valor->cend()) {
            saida += q.valor->is_object() ? '}' : ']';
            pilha.pop_back();
            continue;
        }
        if (!q.primeiro) saida += ',';
        q.primeiro = false;
        const Json::const_iterator atual = q.it++;
        if (q.valor->is_object()) {
            EscreverString(saida, atual.key());
            saida += ':';
        }
        abrir(*atual);  // may grow the stack: q is not used after this
    }
}

const Json* Membro(const Json* obj, const std::string& nome) {
    if (!obj || !obj->is_object()) return nullptr;
    const auto it = obj->find(nome);
    return it == obj->end() ? nullptr : &*it;
}

}  // namespace

bool JsonForaDosLimites(const std::string& texto, const LimitesJson& limites) {
    // Per open bracket: whether it is an object, whether a member/element is due (after the
    // bracket or a comma; it is counted on its first character), and how many were seen.
    struct Nivel {
        bool objeto;
        bool esperando;
        size_t itens;
    };
    std::vector<Nivel> pilha;
    pilha.reserve(static_cast<size_t>(std::clamp(limites.profundidade, 0, 1024)) + 1);
    size_t valores = 0;
    bool emTexto = false;
    bool escape = false;
    for (const char c : texto) {
        if (emTexto) {
            if (escape) escape = false;
            else if (c == '\\') escape = true;
            else if (c == '"') emTexto = false;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == ']' || c == '}') {
            if (!pilha.empty()) pilha.pop_back();
            continue;
        }
        if (c == ',') {
            if (!pilha.empty()) pilha.back().esperando = true;
            continue;
        }
        if (!pilha.empty() && pilha.back().esperando) {
            Nivel& n = pilha.back();
            n.esperando = false;
            ++n.itens;
            if ((n.objeto && n.itens > limites.membrosPorObjeto) || ++valores > limites.valores) return true;
        }
        if (c == '"') {
            emTexto = true;
        } else if (c == '[' || c == '{') {
            if (static_cast<int>(pilha.size()) >= limites.profundidade) return true;
            pilha.push_back({c == '{', true, 0});
        }
    }
    return false;
}

bool JsonFundoDemais(const std::string& texto, int limite) {
    LimitesJson l;
    l.profundidade = limite;
    l.membrosPorObjeto = SIZE_MAX;
    l.valores = SIZE_MAX;
    return JsonForaDosLimites(texto, l);
}

bool TentarLerJson(const std::string& texto, Json& j) {
    // Checked before parsing: a relay answer nested hundreds of thousands of levels deep would
    // otherwise be built in full and later overflow any recursive walk over it, and one with
    // hundreds of thousands of members would hold the thread for many seconds being built.
    if (JsonForaDosLimites(texto)) return false;
    Json lido = Json::parse(texto, nullptr, false);
    if (lido.is_discarded()) {
        // Bodies are read as UTF-8: a peer's stray Latin-1 byte becomes U+FFFD, as any UTF-8
        // decoder makes it, instead of losing the whole answer.
        const std::string valido = Utf8Valido(texto);
        if (valido == texto) return false;
        lido = Json::parse(valido, nullptr, false);
        if (lido.is_discarded()) return false;
    }
    j = std::move(lido);
    return true;
}

std::string JsonTexto(const Json* obj, const std::string& nome) {
    const Json* m = Membro(obj, nome);
    if (!m) return "";
    switch (m->type()) {
        case Json::value_t::string:
            return m->get<std::string>();
        case Json::value_t::boolean:
            return m->get<bool>() ? "true" : "false";
        case Json::value_t::number_integer:
            return std::to_string(m->get<int64_t>());
        case Json::value_t::number_unsigned:
            return std::to_string(m->get<uint64_t>());
        case Json::value_t::number_float: {
            const std::string s = NumeroJson(m->get<double>());
            return s == "null" ? "" : s;
        }
        default:
            return "";
    }
}

int64_t JsonInt64(const Json& obj, const std::string& nome) { return Int64Ou(JsonTexto(obj, nome), 0); }

double JsonNumero(const Json& obj, const std::string& nome) {
    double v = 0;
    return TentarNumero(JsonTexto(obj, nome), v) ? v : 0;
}

bool JsonBool(const Json& obj, const std::string& nome) {
    const Json* m = Membro(&obj, nome);
    if (!m) return false;
    if (m->is_boolean()) return m->get<bool>();
    const std::string t = JsonTexto(obj, nome);
    return t == "1" || IguaisSemCaixa(t, "true");
}

const Json* JsonObjeto(const Json& obj, const std::string& nome) {
    const Json* m = Membro(&obj, nome);
    return m && m->is_object() ? m : nullptr;
}

const Json* JsonLista(const Json& obj, const std::string& nome) {
    const Json* m = Membro(&obj, nome);
    return m && m->is_array() ? m : nullptr;
}

std::string JsonCompacto(const Json& j) {
    std::string saida;
    Escrever(saida, j);
    return saida;
}

}  // namespace zv
