#pragma once
// A failure that comes back on every pass (a database that is down, every 12 s) must not fill
// the day's log: the same text is let through at most once a minute, and the next time it
// passes it says how often it came back in between. A pure rule: the caller gives the time.
#include <map>
#include <string>

#include "common/datahora.h"

namespace zv {

class TLimiteRepeticao {
public:
    explicit TLimiteRepeticao(int segundos = 60) : segundos_(segundos) {}
    // The line to log for `texto` at `agora`, or empty when the same text was let through less
    // than the limit ago. A line let through after held-back ones ends with
    // " (repetido N vezes desde hh:nn:ss)", the time it was last let through.
    std::string Filtrar(const std::string& texto, TDateTime agora);

private:
    struct Visto {
        TDateTime em = 0;
        int retidas = 0;
    };
    int segundos_;
    std::map<std::string, Visto> vistos_;
};

}  // namespace zv
