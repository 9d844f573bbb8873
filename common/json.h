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

// Parses; false (and j untouched) when the text is not JSON or nests arrays and objects more
// than kProfundidadeMaximaJson levels deep. Invalid UTF-8 reads as U+FFFD.
bool TentarLerJson(const std::string& texto, Json& j);
// True when the arrays and objects of a JSON text nest more than limite levels deep (only the
// brackets outside strings count; the text need not be valid JSON).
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
