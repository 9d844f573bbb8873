#include "tests/support/assistente_demo.h"

#include <atomic>

#include "common/texto.h"

namespace zv::teste {

namespace {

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

// The name of the tool a result answers, found in the history.
std::string NomeDaFerramenta(const Json& mensagens, const std::string& id) {
    for (const Json& turno : mensagens)
        if (const Json* c = JsonLista(turno, "content"))
            for (const Json& b : *c)
                if (JsonTexto(b, "type") == "tool_use" && JsonTexto(b, "id") == id) return JsonTexto(b, "name");
    return "";
}

// The last product list the search returned in this conversation.
Json UltimaBusca(const Json& mensagens) {
    Json ultima;
    for (const Json& turno : mensagens)
        if (const Json* c = JsonLista(turno, "content"))
            for (const Json& b : *c)
                if (JsonTexto(b, "type") == "tool_result" &&
                    NomeDaFerramenta(mensagens, JsonTexto(b, "tool_use_id")) == "buscar_produtos") {
                    Json r;
                    if (TentarLerJson(JsonTexto(b, "content"), r) && JsonLista(r, "produtos") &&
                        !r["produtos"].empty())
                        ultima = r;
                }
    return ultima;
}

std::string RespostaDaBusca(const Json& r) {
    const Json* produtos = JsonLista(r, "produtos");
    if (!produtos || produtos->empty())
        return "Não encontrei esse produto aqui na loja. Pode me dizer o nome de outro jeito?";
    std::string t = "Encontrei estas opções:\n";
    int n = 0;
    for (const Json& p : *produtos) {
        if (++n > 3) break;
        t += std::to_string(n) + ") " + JsonTexto(p, "descricao") + " - " + FormatarReais(JsonNumero(p, "preco")) +
             (JsonBool(p, "disponivel") ? "" : " (sem estoque)") + (JsonBool(p, "exige_receita") ? " (exige receita)" : "") +
             "\n";
    }
    t += "Quer que eu separe algum? É só dizer a quantidade, se vai retirar na loja e como vai pagar.";
    return t;
}

std::string RespostaDoPedido(const Json& r) {
    if (!JsonBool(r, "registrado")) return "Não consegui registrar: " + JsonTexto(r, "mensagem");
    std::string t = "Pedido nº " + JsonTexto(r, "numero_pedido") + " registrado! ";
    if (const Json* itens = JsonLista(r, "itens"))
        for (const Json& i : *itens)
            t += JsonTexto(i, "quantidade") + " x " + JsonTexto(i, "descricao") + " (" +
                 FormatarReais(JsonNumero(i, "preco")) + "). ";
    t += "Total: " + FormatarReais(JsonNumero(r, "total_geral")) + ". ";
    if (r.contains("pix")) t += "Vou te mandar o código Pix copia e cola na próxima mensagem: é só copiar, pagar no app do banco e me mandar o comprovante. ";
    t += "Assim que a loja confirmar, pode vir retirar.";
    return t;
}

// "meu nome é Maria Souza, ..." gives "Maria Souza".
std::string NomeInformado(const std::string& texto) {
    std::string t = Minusculas(texto);
    size_t p = t.find("meu nome é ");
    if (p == std::string::npos) return "";
    std::string resto = texto.substr(p + std::string("meu nome é ").size());
    size_t fim = resto.find_first_of(",.;!");
    return Aparar(fim == std::string::npos ? resto : resto.substr(0, fim));
}

int QuantidadePedida(const std::string& texto) {
    std::string t = Minusculas(texto);
    for (auto [palavra, n] : std::initializer_list<std::pair<const char*, int>>{{"duas", 2}, {"dois", 2}, {"três", 3}, {"tres", 3}})
        if (t.find(palavra) != std::string::npos) return n;
    for (size_t i = 0; i < t.size(); ++i)
        if (std::isdigit(static_cast<unsigned char>(t[i])) && (i + 1 >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i + 1]))) &&
            (i == 0 || !std::isdigit(static_cast<unsigned char>(t[i - 1]))))
            return t[i] - '0' > 0 ? t[i] - '0' : 1;
    return 1;
}

}  // namespace

RespostaModelo AssistenteDemo::Responder(const Json& pedido) {
    const Json* mensagens = JsonLista(pedido, "messages");
    if (!mensagens || mensagens->empty()) return Texto("Olá! Em que posso ajudar?");
    const Json& ultimo = mensagens->back();

    // Tool results: tell the customer what they say.
    if (const Json* c = JsonLista(ultimo, "content")) {
        for (const Json& b : *c) {
            if (JsonTexto(b, "type") != "tool_result") continue;
            std::string nome = NomeDaFerramenta(*mensagens, JsonTexto(b, "tool_use_id"));
            std::string conteudo = JsonTexto(b, "content");
            Json r;
            bool json = TentarLerJson(conteudo, r) && r.is_object();
            if (JsonBool(b, "is_error") || !json) return Texto(conteudo);
            if (nome == "buscar_produtos") return Texto(RespostaDaBusca(r));
            if (nome == "registrar_pedido") return Texto(RespostaDoPedido(r));
            if (nome == "transferir_atendente") return Texto("Certo, já chamei uma pessoa da loja para falar com você.");
            return Texto(conteudo);
        }
    }

    std::string texto = TextoDoCliente(ultimo);
    std::string t = Minusculas(texto);
    if (t.find("atendente") != std::string::npos || t.find("pessoa") != std::string::npos ||
        t.find("humano") != std::string::npos)
        return Ferramenta("transferir_atendente", {{"motivo", "o cliente pediu para falar com uma pessoa"}});

    Json busca = UltimaBusca(*mensagens);
    bool querComprar = t.find("quero") != std::string::npos || t.find("pode separar") != std::string::npos ||
                       t.find("vou levar") != std::string::npos || t.find("fechar") != std::string::npos;
    if (querComprar && !busca.is_null()) {
        const Json& p = busca["produtos"][0];
        bool pix = t.find("pix") != std::string::npos;
        bool link = t.find("link") != std::string::npos;  // a test card payment link
        Json itens = Json::array({{{"codigo", JsonInt64(p, "codigo")}, {"quantidade", QuantidadePedida(texto)}}});
        Json entrada = {{"itens", itens},
                        {"nome_cliente", NomeInformado(texto).empty() ? "Cliente" : NomeInformado(texto)},
                        {"entrega", false},
                        {"endereco", ""},
                        {"bairro", ""},
                        {"referencia", ""},
                        {"forma_pagamento", link ? "CARTAO_LINK" : pix ? "PIX" : "DINHEIRO"},
                        {"troco_para", 0},
                        {"observacao", ""}};
        return Ferramenta("registrar_pedido", std::move(entrada));
    }
    if (texto.empty()) return Texto("Oi! Em que posso ajudar?");
    return Ferramenta("buscar_produtos", {{"texto", texto}, {"categoria", "qualquer"}});
}

}  // namespace zv::teste
