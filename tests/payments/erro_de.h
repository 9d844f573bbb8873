#pragma once
// What a payment call throws, for the tests that check a refusal's words and class.
#include <exception>
#include <string>
#include <utility>

#include "payments/pagamentos_comum.h"

namespace zv::teste {

// The text of the error a call throws, and its class name; empty when it does not throw.
template <class F>
std::pair<std::string, std::string> ErroDe(F f) {
    try {
        f();
    } catch (const std::exception& e) {
        return {e.what(), NomeDoErro(e)};
    }
    return {};
}

}  // namespace zv::teste
