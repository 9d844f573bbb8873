#include "engine/fila_regras.h"

#include <algorithm>
#include <stdexcept>

#include "common/regex.h"
#include "common/texto.h"

namespace zv {

TMensagemFila LerMensagemFila(const Json& elemento) {
    if (!elemento.is_object()) throw std::runtime_error("Mensagem da fila não é um objeto JSON: " + JsonCompacto(elemento).substr(0, 100));
    TMensagemFila m;
    m.id = JsonInt64(elemento, "id");
    m.remoteJid = JsonTexto(elemento, "remote_jid");
    m.telefone = JsonTexto(elemento, "telefone");
    m.nome = JsonTexto(elemento, "nome");
    m.tipo = JsonTexto(elemento, "tipo");
    m.texto = JsonTexto(elemento, "texto");
    m.msgId = JsonTexto(elemento, "msg_id");
    m.recebidoEm = JsonTexto(elemento, "recebido_em");
    m.fromMe = JsonBool(elemento, "from_me");
    return m;
}

// Possessive throughout: what one part takes no later part could use instead (digits, point,
// blanks and comma never overlap, and "." stops at the same line break however many blanks
// came before it), so giving back never changes the result; it only made a long run of blanks
// before a second line cost seconds.
const Padrao kPadraoLocalizacao{
    "localização", R"(^\s*+(-?+\d{1,3}+(?:\.\d++)?+)\s*+,\s*+(-?+\d{1,3}+(?:\.\d++)?+)\s*+(.*+)$)"};

std::optional<TLocalizacaoLida> LerLocalizacao(const std::string& texto) {
    static const Regex padrao(kPadraoLocalizacao);
    auto c = padrao.Procurar(texto);
    if (!c) return std::nullopt;
    return TLocalizacaoLida{c->grupos[1], c->grupos[2], Aparar(c->grupos[3])};
}

std::string SemColchetes(const std::string& texto) {
    std::string r = texto;
    for (char& ch : r) {
        if (ch == '[') ch = '(';
        else if (ch == ']') ch = ')';
    }
    return r;
}

TParte ConverterParte(const std::string& tipo, const std::string& textoCliente) {
    TParte p;
    // Inside the system's own notes the customer's words are neutralised as well.
    const std::string texto = tipo == "texto" ? textoCliente : SemColchetes(textoCliente);
    if (tipo == "texto") {
        p.texto = texto;
        p.paraIA = SemColchetes(texto);
        return p;
    } else if (tipo == "audio") {
        p.texto = kMarcaAudio;
    } else if (tipo == "imagem" || tipo == "documento" || tipo == "video") {
        p.texto = "[O cliente enviou um arquivo (" + tipo + ")" + (texto.empty() ? "" : " com o texto: " + texto) +
                  ". Você não consegue ver arquivos.]";
    } else if (tipo == "localizacao") {
        if (auto loc = LerLocalizacao(texto)) {
            p.texto = "[O cliente enviou a localização pelo WhatsApp" +
                      (loc->lugar.empty() ? std::string() : " (" + loc->lugar + ")") +
                      ". Ela já foi anotada no pedido para o entregador; não precisa pedir de novo.]";
            p.localizacao = loc->latitude + "," + loc->longitude;
        } else {
            p.texto = "[O cliente enviou a localização: " + texto + "]";
        }
    } else if (!texto.empty()) {
        p.texto = textoCliente;
        p.paraIA = texto;
        return p;
    } else {
        p.texto = "[O cliente enviou uma mensagem que você não consegue ler (" + SemColchetes(tipo) + ").]";
    }
    p.paraIA = p.texto;
    return p;
}

std::string TextoRecebidoParaLog(const std::string& tipo, const std::string& texto) {
    std::string t = CopiarUtf8(texto, 0, kMaxTextoRecebidoLog);
    if (t.size() < texto.size()) t += "...";
    return tipo == "texto" ? t : "(" + tipo + ") " + t;
}

size_t CaracteresDoLote(const TPendente& lote) {
    size_t n = 0;
    for (const auto& p : lote.Partes) n += TamanhoUtf8(p);
    return n;
}

bool LoteSemEspaco(const TPendente& lote, size_t caracteres) {
    if (lote.Partes.empty()) return false;
    return lote.Partes.size() >= kMaxPartesLote || CaracteresDoLote(lote) + caracteres > kMaxCaracteresLote;
}

bool LoteDevido(const TPendente& lote, TDateTime agora, int segundosSilencio) {
    return SegundosEntre(agora, lote.Ultima) >= segundosSilencio ||
           SegundosEntre(agora, lote.Primeira) >= kIdadeMaximaLoteSeg || lote.Partes.size() >= kMaxPartesLote;
}

bool MensagemAntiga(TDateTime agora, TDateTime recebido) {
    return agora > 0 && recebido > 0 && MinutosEntre(agora, recebido) > 30;
}

int64_t PosicaoSegura(int64_t ultimoId, const std::vector<int64_t>& primeirosIds) {
    int64_t p = ultimoId;
    for (int64_t primeiro : primeirosIds)
        if (primeiro > 0) p = std::min(p, primeiro - 1);
    return p;
}

std::optional<int64_t> LerPosicaoFila(const std::string& texto) {
    const std::string t = Aparar(texto);
    if (t.empty()) return 0;
    int64_t v = 0;
    if (!TentarInt64(t, v) || v < 0 || v > kMaiorIdFila) return std::nullopt;
    return v;
}

}  // namespace zv
