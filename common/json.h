#pragma once
// JSON reading helpers and the one compact writer of the system. Member order is kept.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace zv {

using Json = nlohmann::ordered_json;

// Deepest nesting of arrays and objects an outside body may have. Nothing we talk to nests
// more than a handful of levels; a body nested deeper is read as unreadable, like any other.
inline constexpr int kProfundidadeMaximaJson = 64;
// Members of one object: Json keeps members in order and finds a key by walking them, so an
// object of n members costs n*n/2 key comparisons to build (160,000 members held the engine
// 35 s). Nothing we read has more than a few dozen. Together with kValoresMaximosJson this
// keeps the worst text well under a second to read (bench_json).
inline constexpr size_t kMembrosMaximosJson = 256;
// Values (members and elements, at any depth) of one text: bounds the memory and time a body
// turns into (a 64 MiB array of zeros became 1.1 GB). A relay poll of a thousand messages holds
// about 10,000.
inline constexpr size_t kValoresMaximosJson = 250000;

struct LimitesJson {
    int profundidade = kProfundidadeMaximaJson;
    size_t membrosPorObjeto = kMembrosMaximosJson;
    size_t valores = kValoresMaximosJson;
};

// Parses; false (and j untouched) when the text is not JSON or passes a limit of LimitesJson
// (checked before parsing, by JsonForaDosLimites). Invalid UTF-8 reads as U+FFFD.
bool TentarLerJson(const std::string& texto, Json& j);
// True when a JSON text passes a limit: arrays and objects nested deeper than `profundidade`,
// an object with more than `membrosPorObjeto` members, or more than `valores` values in all.
// Only brackets and commas outside strings count; the text need not be valid JSON. One pass,
// no allocation per value.
bool JsonForaDosLimites(const std::string& texto, const LimitesJson& limites = {});
// The depth limit alone.
bool JsonFundoDemais(const std::string& texto, int limite = kProfundidadeMaximaJson);

// A member's text: a string's content, a number's or boolean's text (a float in its shortest
// form: "12.5", and "12" for 12.0); empty for objects and arrays, and when the object
// is absent (null or not an object), the member is missing or is JSON null.
std::string JsonTexto(const Json* obj, const std::string& nome);
inline std::string JsonTexto(const Json& obj, const std::string& nome) { return JsonTexto(&obj, nome); }
int64_t JsonInt64(const Json& obj, const std::string& nome);
double JsonNumero(const Json& obj, const std::string& nome);
bool JsonBool(const Json& obj, const std::string& nome);
// Member that is an object/array, or nullptr.
const Json* JsonObjeto(const Json& obj, const std::string& nome);
const Json* JsonLista(const Json& obj, const std::string& nome);

// One line, pure ASCII: every character below 32 or above 127 as a \u escape
// (code points above U+FFFF as surrogate pairs). Numbers as the value holds them.
// Any depth is written without recursion, so no value can exhaust the stack.
std::string JsonCompacto(const Json& j);

}  // namespace zv
