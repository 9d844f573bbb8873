#pragma once
// JSON reading helpers and the one compact writer of the system. Member order is kept.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace zv {

using Json = nlohmann::ordered_json;

// Parses; false (and j untouched) when the text is not JSON. Invalid UTF-8 reads as U+FFFD.
bool TentarLerJson(const std::string& texto, Json& j);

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
std::string JsonCompacto(const Json& j);

}  // namespace zv
