#include "common/json.h"

#include <charconv>
#include <cmath>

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

void Escrever(std::string& saida, const Json& j) {
    switch (j.type()) {
        case Json::value_t::object: {
            saida += '{';
            bool primeiro = true;
            for (auto it = j.begin(); it != j.end(); ++it) {
                if (!primeiro) saida += ',';
                primeiro = false;
                EscreverString(saida, it.key());
                saida += ':';
                Escrever(saida, it.value());
            }
            saida += '}';
            break;
        }
        case Json::value_t::array: {
            saida += '[';
            bool primeiro = true;
            for (const auto& e : j) {
                if (!primeiro) saida += ',';
                primeiro = false;
                Escrever(saida, e);
            }
            saida += ']';
            break;
        }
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

const Json* Membro(const Json* obj, const std::string& nome) {
    if (!obj || !obj->is_object()) return nullptr;
    const auto it = obj->find(nome);
    return it == obj->end() ? nullptr : &*it;
}

}  // namespace

bool TentarLerJson(const std::string& texto, Json& j) {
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
