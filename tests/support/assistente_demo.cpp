#include "tests/support/assistente_demo.h"

#include <atomic>
#include <optional>
#include <set>

#include "common/regex.h"
#include "common/texto.h"

namespace zv::teste {

namespace {

constexpr size_t kOpcoesMostradas = 3;

const char* const kNaoEntendi =
    "Desculpe, não entendi. Por aqui eu consigo: procurar um produto (me diga o nome dele), "
    "separar uma das opções que eu mostrar (diga o número dela, a quantidade, se vai retirar na loja ou "
    "receber em casa com endereço e bairro, seu nome e como vai pagar), ver como está um pedido seu, "
    "cancelar um pedido que a loja ainda não confirmou, ou chamar uma pessoa da loja.";

const char* const kMotivoPedido = "o cliente pediu para falar com uma pessoa";

std::atomic<int> g_id{1};

RespostaModelo Mensagem(const std::string& stop, Json conteudo) {
    Json m = {{"id", "msg_demo"}, {"type", "message"}, {"role", "assistant"}, {"model", "demo"},
              {"content", std::move(conteudo)}, {"stop_reason", stop}};
    return {200, m.dump()};
}

RespostaModelo Texto(const std::string& t) {
    return Mensagem("end_turn", Json::array({{{"type", "text"}, {"text", t}}}));
}

RespostaModelo Ferramenta(const std::string& nome, Json entrada) {
    return Mensagem("tool_use", Json::array({{{"type", "tool_use"},
                                               {"id", "toolu_demo_" + std::to_string(g_id++)},
                                               {"name", nome},
                                               {"input", std::move(entrada)}}}));
}

// The customer's words of a user turn, without the notes in brackets the engine adds.
std::string TextoDoCliente(const Json& turno) {
    std::string out;
    const Json* conteudo = JsonLista(turno, "content");
    if (!conteudo) return out;
    for (const Json& b : *conteudo) {
        if (JsonTexto(b, "type") != "text") continue;
        for (const std::string& linha : Dividir(Substituir(JsonTexto(b, "text"), "\r\n", "\n"), '\n')) {
            std::string l = Aparar(linha);
            if (l.empty() || l.front() == '[') continue;
            out += (out.empty() ? "" : " ") + l;
        }
    }
    return out;
}

// The tool-use block a result answers, found in the history.
const Json* ChamadaDaFerramenta(const Json& mensagens, const std::string& id) {
    for (const Json& turno : mensagens)
        if (const Json* c = JsonLista(turno, "content"))
            for (const Json& b : *c)
                if (JsonTexto(b, "type") == "tool_use" && JsonTexto(b, "id") == id) return &b;
    return nullptr;
}

std::string NomeDaFerramenta(const Json& mensagens, const std::string& id) {
    const Json* b = ChamadaDaFerramenta(mensagens, id);
    return b ? JsonTexto(*b, "name") : "";
}

// The latest thing the customer wrote (turns that carry only tool results are skipped).
std::string UltimoTextoDoCliente(const Json& mensagens) {
    for (auto it = mensagens.rbegin(); it != mensagens.rend(); ++it) {
        if (JsonTexto(*it, "role") != "user") continue;
        std::string t = TextoDoCliente(*it);
        if (!t.empty()) return t;
    }
    return "";
}

// --- reading the customer's words. Patterns run on the lower-cased text, which keeps the byte
// positions of the original, so what they find is cut from the customer's own spelling.

std::optional<std::string> Grupo(const Regex& re, const std::string& minusculo, const std::string& original) {
    auto c = re.Procurar(minusculo);
    if (!c || c->grupos.size() < 2 || c->grupos[1].empty()) return std::nullopt;
    size_t inicio = minusculo.find(c->grupos[1], c->inicio);
    std::string v = Aparar(original.substr(inicio, c->grupos[1].size()));
    if (v.empty()) return std::nullopt;
    return v;
}

bool Tem(const char* padrao, const std::string& minusculo) { return Regex(padrao).Casa(minusculo); }

// The order number a customer mentions: after "pedido", or any number of three or more digits.
int64_t NumeroDoPedido(const std::string& minusculo) {
    for (const char* p : {R"(pedido\D{0,12}?(\d{1,9})\b)", R"(\b(\d{3,9})\b)"})
        if (auto c = Regex(p).Procurar(minusculo)) return Int64Ou(c->grupos[1], 0);
    return 0;
}

bool PedePessoa(const std::string& m) {
    return Tem(R"(atendente|\bpessoa\b|humano|falar com (?:algu|o gerente|a gerente|o farmac|a farmac))", m);
}
bool PedeCancelar(const std::string& m) { return Tem(R"(cancel|desist)", m); }
bool PedeAlterar(const std::string& m) {
    return Tem(R"(pedido)", m) && Tem(R"(\b(?:alterar|mudar|trocar|acrescentar|adicionar|tirar)\b)", m);
}
bool PerguntaPedido(const std::string& m) {
    if (!Tem(R"(pedido)", m)) return false;
    return Tem(R"(como (?:est|t[aá]|anda|ficou)|status|situa|andamento|cad[eê]|chegou|saiu|onde|acompanh|previs|confirm|\b\d{3,9}\b)",
               m);
}
bool Agradece(const std::string& m) { return Tem(R"(obrigad|valeu|\btchau\b|\bat[eé] mais\b)", m); }

// "o segundo", "a primeira opção", "opção 3", "o último": 1-based position, 0 when none.
int Posicao(const std::string& m) {
    static const std::pair<const char*, int> ordinais[] = {{"primeir", 1}, {"segund", 2}, {"terceir", 3},
                                                           {"quart", 4},   {"quint", 5},  {"sext", 6}};
    for (auto [raiz, n] : ordinais)
        if (Regex(std::string(R"(\b)") + raiz + R"([oa]s?\b)").Casa(m)) return n;
    if (Tem(R"((?:^|\s)[uú]ltim[oa]\b)", m)) return static_cast<int>(kOpcoesMostradas);
    if (auto c = Regex(R"(\b(?:op(?:ç|c)(?:ã|a)o|n[uú]mero|item)\s*(\d)\b)").Procurar(m)) return c->grupos[1][0] - '0';
    return 0;
}

// "quero 2 do segundo", "duas caixas da primeira": 0 when not said.
int Quantidade(const std::string& m) {
    static const std::pair<const char*, int> palavras[] = {{"uma", 1},    {"um", 1},     {"duas", 2},
                                                           {"dois", 2},   {"tr[eê]s", 3}, {"quatro", 4},
                                                           {"cinco", 5}};
    const std::string unidade = R"((?:\s+(?:unidades?|caixas?|frascos?|cx|un))?\s+(?:d[oa]s?|de)\b)";
    const std::string verbo = R"(\b(?:quero|manda|mande|separa|separe|levar|levo|vou levar)\s+)";
    if (auto c = Regex(R"(\b(\d{1,2}))" + unidade).Procurar(m)) return IntOu(c->grupos[1], 0);
    if (auto c = Regex(verbo + R"((\d{1,2})\b)").Procurar(m)) return IntOu(c->grupos[1], 0);
    for (auto [palavra, n] : palavras)
        if (Regex(std::string(R"(\b)") + palavra + unidade).Casa(m) || Regex(verbo + palavra + R"(\b)").Casa(m))
            return n;
    return 0;
}

// What the customer said about an order, message by message; later messages win.
struct Escolha {
    int posicao = 0, quantidade = 0;
    std::optional<bool> entrega;
    std::string endereco, bairro, nome, pagamento;
    double troco = 0;
    std::string resto;  // the message without the address, neighbourhood and name it gave

    // True when the message said anything about the order.
    bool Ler(const std::string& original) {
        const std::string m = Minusculas(original);
        resto = original;
        bool algo = false;
        if (int p = Posicao(m)) posicao = p, algo = true;
        if (int q = Quantidade(m)) quantidade = q, algo = true;
        const bool querEntrega = Tem(R"(entreg|delivery|receber em casa|mandar? (?:aqui|em casa|pra casa))", m);
        const bool vaiRetirar = Tem(R"(retir|buscar na loja|pegar na loja|\bbusco\b|passo a[ií]|vou a[ií])", m);
        if (querEntrega != vaiRetirar) entrega = querEntrega, algo = true;
        const std::string fimDoEndereco =
            R"((?=\s*,?\s*(?:n[oa]\s+)?bairro\b|\s*,\s*(?:meu nome|me chamo|sou |pag|vou pagar|no pix|no cart|em dinheiro)|\s+e\s+pag|[.;!?]|$))";
        static const Regex reEndereco(R"((?:entreg\w*\s+(?:n[ao]|em|para)|endere(?:ç|c)o(?:\s*(?:é|e|:))?)\s+(.+?))" +
                                      fimDoEndereco);
        static const Regex reBairro(R"(\bbairro\s*(?:d[oae]\s+)?[:\-]?\s*([^,.;!?\n]+))");
        static const Regex reNome(R"((?:meu nome (?:é|e)|me chamo)\s+([^,.;!?\n]+))");
        static const Regex reTroco(R"(troco (?:para|pra|de)\s*(?:r\$\s*)?(\d+(?:[.,]\d{1,2})?))");
        for (auto [re, campo] : {std::pair{&reEndereco, &endereco}, {&reBairro, &bairro}, {&reNome, &nome}})
            if (auto v = Grupo(*re, m, original)) {
                *campo = *v;
                resto = Substituir(resto, *v, " ");
                algo = true;
            }
        if (Tem(R"(\blink\b)", m)) pagamento = "CARTAO_LINK", algo = true;  // a test card payment link
        else if (Tem(R"(\bpix\b)", m)) pagamento = "PIX", algo = true;
        else if (Tem(R"(cart(?:ã|a)o|d(?:é|e)bito|cr(?:é|e)dito)", m)) pagamento = "CARTAO", algo = true;
        else if (Tem(R"(dinheiro)", m)) pagamento = "DINHEIRO", algo = true;
        if (auto v = Grupo(reTroco, m, original)) {
            double d = 0;
            if (TentarNumero(Substituir(*v, ",", "."), d)) troco = d;
        }
        return algo;
    }
};

// Words that are not what the customer looks for: greetings, the way people ask, and the
// words of ordering, paying and delivering. Compared upper-cased without accents.
const std::set<std::string>& PalavrasVazias() {
    static const std::set<std::string> s = {
        "OI", "OLA", "OII", "BOM", "BOA", "DIA", "DIAS", "TARDE", "NOITE", "TUDO", "BEM", "VOCES", "VOCE", "VCS", "VC",
        "TEM", "TEMOS", "TENS", "TERIA", "TERIAM", "TER", "HA", "VENDE", "VENDEM", "GOSTARIA", "QUERIA", "QUERO",
        "PRECISO", "PRECISAVA", "PROCURO", "PROCURANDO", "SABER", "SE", "DE", "DO", "DA", "DOS", "DAS", "O", "A", "OS",
        "AS", "UM", "UMA", "UNS", "UMAS", "PARA", "PRA", "PRO", "POR", "FAVOR", "PF", "PFV", "POR", "AI", "AQUI",
        "AINDA", "ALGUM", "ALGUMA", "E", "EH", "COM", "ME", "MEU", "MINHA", "QUANTO", "QUANTA", "CUSTA", "QUAL",
        "QUAIS", "PRECO", "VALOR", "ESTOQUE", "LOJA", "NA", "NO", "NAS", "NOS", "EM", "ISSO", "ESSE", "ESSA", "TB",
        "TAMBEM", "VOU", "LEVAR", "RETIRAR", "RETIRO", "BUSCAR", "PEGAR", "PAGO", "PAGAR", "PAGAMENTO", "PIX",
        "CARTAO", "DINHEIRO", "ENTREGAR", "ENTREGA", "NOME", "SOU", "OK", "SIM", "NAO", "CERTO", "BELEZA", "AE",
        "EAI", "SERA", "QUE", "PODE", "SER", "ENTAO", "ASSIM", "AGORA", "HOJE", "ALGO", "ALGUEM", "COISA", "REMEDIO", "REMEDIOS", "PRODUTO", "PRODUTOS"};
    return s;
}

// The words of a message that name a product, in the customer's spelling.
std::string PalavrasDoProduto(const std::string& texto) {
    std::string out, palavra;
    auto fechar = [&] {
        if (palavra.empty()) return;
        std::string chave = SemAcentos(Maiusculas(palavra));
        bool soDigitos = SoDigitos(palavra) == palavra;
        if (!soDigitos && !PalavrasVazias().count(chave)) out += (out.empty() ? "" : " ") + palavra;
        palavra.clear();
    };
    for (char c : texto) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 128 && !std::isalnum(u) && c != '/' && c != '-') fechar();
        else palavra += c;
    }
    fechar();
    return out;
}

// The options last listed to the customer, and the customer's texts since then (or since the
// last order registered, which starts over).
struct Conversa {
    Json opcoes = Json::array();
    std::vector<std::string> textosDesdeAsOpcoes;
};

Conversa LerConversa(const Json& mensagens) {
    Conversa c;
    for (const Json& turno : mensagens) {
        const Json* conteudo = JsonLista(turno, "content");
        if (!conteudo) continue;
        if (JsonTexto(turno, "role") == "user") {
            std::string t = TextoDoCliente(turno);
            if (!t.empty()) c.textosDesdeAsOpcoes.push_back(t);
        }
        for (const Json& b : *conteudo) {
            if (JsonTexto(b, "type") != "tool_result" || JsonBool(b, "is_error")) continue;
            std::string nome = NomeDaFerramenta(mensagens, JsonTexto(b, "tool_use_id"));
            Json r;
            if (!TentarLerJson(JsonTexto(b, "content"), r) || !r.is_object()) continue;
            if (nome == "buscar_produtos" && JsonLista(r, "produtos") && !r["produtos"].empty()) {
                c.opcoes = Json::array();
                for (const Json& p : r["produtos"]) {
                    if (c.opcoes.size() >= kOpcoesMostradas) break;
                    c.opcoes.push_back(p);
                }
                c.textosDesdeAsOpcoes.clear();
            } else if (nome == "registrar_pedido" && JsonBool(r, "registrado")) {
                c.opcoes = Json::array();
                c.textosDesdeAsOpcoes.clear();
            }
        }
    }
    return c;
}

std::string JuntarLista(const std::vector<std::string>& partes) {
    std::string s;
    for (size_t i = 0; i < partes.size(); ++i)
        s += (i == 0 ? "" : i + 1 == partes.size() ? " e " : ", ") + partes[i];
    return s;
}

// The order the customer put together, or what is still missing for it.
RespostaModelo SepararOuPerguntar(const Conversa& c) {
    Escolha e;
    for (const std::string& t : c.textosDesdeAsOpcoes) e.Ler(t);
    if (e.posicao < 1 || e.posicao > static_cast<int>(c.opcoes.size()))
        return Texto("Qual das opções você quer? Responda com o número dela (de 1 a " +
                     std::to_string(c.opcoes.size()) + ").");
    const Json& p = c.opcoes[e.posicao - 1];
    const int quantidade = e.quantidade > 0 ? e.quantidade : 1;
    std::vector<std::string> falta;
    if (!e.entrega) falta.push_back("se vai retirar na loja ou receber em casa (com endereço e bairro)");
    if (e.entrega.value_or(false) && e.endereco.empty()) falta.push_back("o endereço da entrega (rua e número)");
    if (e.entrega.value_or(false) && e.bairro.empty()) falta.push_back("o bairro");
    if (e.nome.empty()) falta.push_back("seu nome");
    if (e.pagamento.empty()) falta.push_back("como vai pagar (Pix, cartão ou dinheiro)");
    if (!falta.empty()) {
        std::string anotado = std::to_string(quantidade) + " x " + JsonTexto(p, "descricao");
        if (e.entrega.value_or(false))
            anotado += e.bairro.empty() ? ", para entregar" : ", para entregar no bairro " + e.bairro;
        else if (e.entrega)
            anotado += ", para retirar na loja";
        return Texto("Anotei: " + anotado + ". Para registrar o pedido, me diga " + JuntarLista(falta) + ".");
    }
    const bool entrega = *e.entrega;
    Json entrada = {{"itens", Json::array({{{"codigo", JsonInt64(p, "codigo")}, {"quantidade", quantidade}}})},
                    {"nome_cliente", e.nome},
                    {"entrega", entrega},
                    {"endereco", entrega ? e.endereco : ""},
                    {"bairro", entrega ? e.bairro : ""},
                    {"referencia", ""},
                    {"forma_pagamento", e.pagamento},
                    {"troco_para", e.pagamento == "DINHEIRO" ? e.troco : 0.0},
                    {"observacao", ""}};
    return Ferramenta("registrar_pedido", std::move(entrada));
}

// --- answers to tool results

std::string Valor(const Json& r, const std::string& campo) {
    auto it = r.find(campo);
    if (it == r.end()) return "";
    if (it->is_number()) return FormatarReais(it->get<double>());
    return JsonTexto(r, campo);
}

std::string RespostaDaBusca(const Json& r, const Json& entrada) {
    const Json* produtos = JsonLista(r, "produtos");
    if (!produtos || produtos->empty())
        return "Não encontrei \"" + JsonTexto(entrada, "texto") +
               "\" aqui na loja. Pode me dizer o nome de outro jeito (ou o princípio ativo)?";
    std::string t = "Encontrei estas opções:\n";
    size_t n = 0;
    for (const Json& p : *produtos) {
        if (++n > kOpcoesMostradas) break;
        t += std::to_string(n) + ") " + JsonTexto(p, "descricao") + " - " + FormatarReais(JsonNumero(p, "preco")) +
             (JsonBool(p, "disponivel") ? "" : " (sem estoque)") + (JsonBool(p, "exige_receita") ? " (exige receita)" : "") +
             "\n";
    }
    t += "Quer que eu separe algum? É só dizer qual, a quantidade, se vai retirar na loja ou receber em casa e como vai pagar.";
    return t;
}

}  // namespace

std::string FrasePixDoPedido(const Json& r) {
    if (!r.contains("pix")) return "";
    // The tool says when the code goes out: with the reply (copy and paste), right after it
    // (the bank's test charge), or once the store confirms.
    const std::string pix = Minusculas(JsonTexto(r, "pix"));
    if (pix.find("copia e cola") != std::string::npos)
        return "Vou te mandar o código Pix copia e cola na próxima mensagem: é só copiar, pagar no app do banco e me "
               "mandar o comprovante. ";
    if (pix.find("em seguida") != std::string::npos)
        return "Vou te mandar a cobrança Pix de teste em seguida: é só pagar no app do banco que eu confirmo aqui. ";
    return "A loja te manda o Pix depois de confirmar o pedido. ";
}

namespace {

std::string RespostaDoPedido(const Json& r, const Json& entrada) {
    const bool entrega = JsonBool(entrada, "entrega");
    std::string t = "Pedido nº " + JsonTexto(r, "numero_pedido") + " registrado! ";
    if (const Json* itens = JsonLista(r, "itens"))
        for (const Json& i : *itens)
            t += JsonTexto(i, "quantidade") + " x " + JsonTexto(i, "descricao") + " (" +
                 FormatarReais(JsonNumero(i, "preco")) + "). ";
    if (entrega)
        t += "Entrega em " + JsonTexto(entrada, "endereco") + " - " + JsonTexto(entrada, "bairro") +
             ", taxa de entrega: " + Valor(r, "taxa_entrega") + ". ";
    t += "Total: " + Valor(r, "total_geral") + ". ";
    t += FrasePixDoPedido(r);
    t += entrega ? "Assim que a loja confirmar, o pedido sai para entrega." : "Assim que a loja confirmar, pode vir retirar.";
    return t;
}

std::string LinhaDoPedido(const Json& p) {
    return "Pedido " + JsonTexto(p, "numero_pedido") + " (feito em " + JsonTexto(p, "feito_em") +
           "): " + JsonTexto(p, "situacao") + ", total " + Valor(p, "total") + ".";
}

std::string RespostaDaConsulta(const Json& r, const std::string& pergunta) {
    const std::string m = Minusculas(pergunta);
    const int64_t numero = NumeroDoPedido(m);
    const Json* pedidos = JsonLista(r, "pedidos");
    if (!pedidos || pedidos->empty()) return "Não encontrei pedidos seus nos últimos 3 dias.";
    if (numero > 0) {
        for (const Json& p : *pedidos)
            if (JsonInt64(p, "numero_pedido") == numero) return LinhaDoPedido(p);
        return "Não encontrei o pedido " + std::to_string(numero) + " entre os seus pedidos dos últimos 3 dias.";
    }
    std::string t = "Seus pedidos dos últimos 3 dias:";
    for (const Json& p : *pedidos) t += "\n" + LinhaDoPedido(p);
    if (PedeCancelar(m)) t += "\nQual deles você quer cancelar? Me diga o número do pedido.";
    return t;
}

// A refusal is written for the model; the customer gets its first sentences, without the
// instructions to the model.
std::string RecusaParaOCliente(const std::string& recusa) {
    std::string t;
    for (const std::string& frase : Dividir(Substituir(Substituir(recusa, "\r\n", " "), ". ", ".\n"), '\n')) {
        std::string f = Aparar(frase);
        if (Regex(R"(^(?:Use|Pergunte|Avise|Explique|Ofere|Pe(?:ç|c)a|Informe|Mande|Se o cliente|Registre))").Casa(f))
            break;
        t += (t.empty() ? "" : " ") + f;
    }
    return t.empty() ? "Não consegui fazer isso por aqui." : t;
}

}  // namespace

RespostaModelo AssistenteDemo::Responder(const Json& pedido) {
    const Json* mensagens = JsonLista(pedido, "messages");
    if (!mensagens || mensagens->empty()) return Texto("Olá! Em que posso ajudar?");
    const Json& ultimo = mensagens->back();
    const std::string texto = UltimoTextoDoCliente(*mensagens);

    // Tool results: tell the customer what they say.
    if (const Json* c = JsonLista(ultimo, "content")) {
        for (const Json& b : *c) {
            if (JsonTexto(b, "type") != "tool_result") continue;
            const Json* chamada = ChamadaDaFerramenta(*mensagens, JsonTexto(b, "tool_use_id"));
            const std::string nome = chamada ? JsonTexto(*chamada, "name") : "";
            const Json entrada = chamada && chamada->contains("input") ? (*chamada)["input"] : Json::object();
            const std::string conteudo = JsonTexto(b, "content");
            Json r;
            const bool json = TentarLerJson(conteudo, r) && r.is_object();
            if (ComecaCom(conteudo, "Erro ao executar "))
                return Texto("Desculpe, tive um problema aqui e não consegui concluir. Se quiser, peça para falar com "
                             "uma pessoa da loja.");
            if (!json) {
                // the tool sends the conversation to a person: do so, and say it
                if (nome != "transferir_atendente" && conteudo.find("transferir_atendente") != std::string::npos)
                    return Ferramenta("transferir_atendente", {{"motivo", RecusaParaOCliente(conteudo)}});
                return Texto(RecusaParaOCliente(conteudo));
            }
            if (nome == "buscar_produtos") return Texto(RespostaDaBusca(r, entrada));
            if (nome == "registrar_pedido") return Texto(RespostaDoPedido(r, entrada));
            if (nome == "consultar_pedidos") return Texto(RespostaDaConsulta(r, texto));
            if (nome == "cancelar_pedido")
                return Texto("Pronto, o pedido " + JsonTexto(r, "numero_pedido") + " foi cancelado.");
            if (nome == "transferir_atendente") {
                // handed over after a tool's refusal: say why first
                const std::string motivo = JsonTexto(entrada, "motivo");
                return Texto((motivo == kMotivoPedido || motivo.empty() ? "Certo, já" : motivo + " Já") +
                             std::string(" chamei uma pessoa da loja para falar com você. É só aguardar um pouco."));
            }
            return Texto(conteudo);
        }
    }

    const std::string m = Minusculas(texto);
    if (texto.empty()) return Texto("Oi! Em que posso ajudar?");
    if (PedePessoa(m))
        return Ferramenta("transferir_atendente", {{"motivo", kMotivoPedido}});
    // Follow-up requests are answered by the follow-up tools and never turn into a new order.
    if (PedeCancelar(m)) {
        if (int64_t n = NumeroDoPedido(m))
            return Ferramenta("cancelar_pedido", {{"numero_pedido", n}, {"motivo", ""}});
        return Ferramenta("consultar_pedidos", Json::object());
    }
    if (PedeAlterar(m))
        return Texto("Alterar um pedido por aqui eu ainda não sei fazer. Posso cancelar o pedido (se a loja ainda não "
                     "confirmou) para você fazer outro, ou chamar uma pessoa da loja.");
    if (PerguntaPedido(m)) return Ferramenta("consultar_pedidos", Json::object());

    Conversa conversa = LerConversa(*mensagens);
    Escolha agora;
    const bool falouDoPedido = agora.Ler(texto);
    const std::string produto = PalavrasDoProduto(agora.resto);
    if (!conversa.opcoes.empty()) {
        Escolha ate;
        for (const std::string& t : conversa.textosDesdeAsOpcoes) ate.Ler(t);
        // a choice now, or the rest of an earlier choice
        if (agora.posicao > 0 || (ate.posicao > 0 && falouDoPedido && produto.empty()))
            return SepararOuPerguntar(conversa);
        if (produto.empty() && Tem(R"(\b(?:quero|vou levar|separa|pode separar|fechar)\b)", m))
            return SepararOuPerguntar(conversa);
    }
    if (!produto.empty()) return Ferramenta("buscar_produtos", {{"texto", produto}, {"categoria", "qualquer"}});
    if (Agradece(m)) return Texto("Por nada! Se precisar de mais alguma coisa, é só chamar.");
    if (Tem(R"(^\W*(?:oi+|ol[aá]|bom dia|boa tarde|boa noite|e a[ií])\b)", m))
        return Texto("Olá! Em que posso ajudar? Me diga o nome do produto que você procura.");
    return Texto(kNaoEntendi);
}

}  // namespace zv::teste
