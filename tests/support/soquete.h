#pragma once
// TCP on 127.0.0.1 by hand, for tests of protocol edge cases that no HTTP server library lets
// happen (a refused port, raw request bytes, a body without a length). One implementation per
// system: linux/soquete_linux.cpp, windows/soquete_windows.cpp (Winsock).
#include <cstddef>
#include <cstdint>
#include <string>

namespace zvt {

// A connection's handle; -1 for none.
using Soquete = std::intptr_t;

class SoqueteLocal {
public:
    // Bound to a free port of 127.0.0.1; listening when fila > 0 (else connecting is refused).
    explicit SoqueteLocal(int fila);
    ~SoqueteLocal();
    SoqueteLocal(const SoqueteLocal&) = delete;
    SoqueteLocal& operator=(const SoqueteLocal&) = delete;

    int Porta() const { return porta_; }
    // The next connection; -1 once Fechar was called.
    Soquete Aceitar();
    // Wakes a thread waiting in Aceitar; nothing more is accepted.
    void Fechar();

private:
    Soquete s_ = -1;
    int porta_ = 0;
};

// Bytes received (0 when the peer closed), or -1.
long long Receber(Soquete c, char* dados, std::size_t n);
// Sends all of it (a peer that went away is a false, never a signal).
bool EnviarTudo(Soquete c, const std::string& dados);
void FecharConexao(Soquete c);

}  // namespace zvt
