#include "shell/linha_comando.h"


namespace zv {

namespace {

// "-Mostrar", "/MOSTRAR" → "mostrar"; anything else → empty.
std::string Palavra(const std::string& a) {
    if (a.size() < 2 || (a[0] != '-' && a[0] != '/')) return {};
    std::string p = a.substr(1);
    if (a[0] == '-' && p[0] == '-') p.erase(0, 1);  // "--servico" as well
    std::string m;
    for (char c : p) m += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return m;
}

}  // namespace

LinhaComando LerLinhaComando(const std::vector<std::string>& args) {
    LinhaComando r;
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            r.ajuda = true;
            continue;
        }
        if (a == "--version") {
            r.versao = true;
            continue;
        }
        const std::string p = Palavra(a);
        if (p == "reiniciar") r.reiniciar = true;
        else if (p == "mostrar") r.mostrar = true;
        else if (p == "servico") r.servico = true;
        else if (p == "qr") r.qr = true;
        else if (r.erro.empty()) r.erro = "argumento desconhecido: " + a;
    }
    if (r.erro.empty() && r.servico && (r.reiniciar || r.mostrar))
        r.erro = "-servico roda sem janela: não se usa com -reiniciar nem com -mostrar";
    if (r.erro.empty() && r.qr && (r.servico || r.reiniciar || r.mostrar))
        r.erro = "-qr só mostra o QR Code no terminal: não se usa com -servico, -reiniciar nem -mostrar";
    return r;
}

std::string TextoUso() {
    return "uso: zelvora [-mostrar] [-reiniciar]\n"
           "     zelvora -servico\n"
           "     zelvora -qr\n"
           "     zelvora --help | --version\n"
           "\n"
           "  -mostrar    abre a janela ao iniciar (sem ela, só o ícone na bandeja)\n"
           "  -reiniciar  fecha o Zelvora que estiver rodando e assume o lugar dele\n"
           "  -servico    roda o atendimento sem janela (para systemd); para com SIGTERM\n"
           "  -qr         mostra no terminal o QR Code para conectar o WhatsApp da loja e\n"
           "              termina quando ele conecta (Ctrl+C também); o serviço pode seguir rodando\n"
           "\n"
           "As palavras também valem com \"/\" na frente e em qualquer caixa (/MOSTRAR).\n"
           "Pasta do programa (Banco.ini, Zelvora.ini, Logs/): ZELVORA_PASTA; sem ela, a do executável,\n"
           "ou ~/.local/share/Zelvora quando o Zelvora está instalado (como em /usr/bin).\n"
           "Um só Zelvora roda por computador, com janela ou como serviço.\n";
}

}  // namespace zv
