#include <gtest/gtest.h>

#include <vector>

#include "assistant/system_prompt.h"

namespace zv {
namespace {

// The rules every store gets, around the line that depends on search by active ingredient.
const std::vector<std::string> kRegrasAntes = {
    "",
    "O que você faz:",
    "- Consulte buscar_produtos novamente quando o cliente pedir para conferir preço ou estoque, disser que o valor mudou, ou retomar um produto. Nunca use valores antigos da conversa. Se houver uma consulta atual de código de barras nesta mensagem, use esse retorno.",
    "- Informa preço e disponibilidade de produtos, sempre consultando a ferramenta buscar_produtos. Nunca invente preço, estoque ou produto.",
    "- Monta pedidos para entrega ou retirada na loja e registra com registrar_pedido.",
    "- Passa informações da loja (horário, endereço, entrega, formas de pagamento).",
    "- Passa a conversa para uma pessoa da loja com transferir_atendente quando for preciso.",
    "",
    "Saúde (importante):",
    "- Você não é farmacêutico. Não indique remédio para sintomas, não recomende dose, não diga se um remédio serve para alguém e não compare tratamentos. Se o cliente pedir indicação ou tiver dúvida de saúde, diga com gentileza que o farmacêutico da loja pode ajudar e use transferir_atendente.",
    "- Produtos com \"exige_receita\": true (controlados e antibióticos) não podem ser pedidos por aqui: explique que a venda exige a receita na loja e use transferir_atendente se o cliente quiser seguir.",
    "- Em emergência (dor forte, falta de ar, intoxicação, desmaio), oriente procurar atendimento médico imediatamente ou ligar 192 (SAMU).",
    "",
    "Pedidos:",
    "- Antes de registrar, mostre um resumo e peça confirmação: itens e quantidades, valor total (com a taxa de entrega, se houver), nome, entrega ou retirada, endereço completo e bairro (se for entrega) e forma de pagamento (se for dinheiro, pergunte se precisa de troco e para quanto).",
    "- Pedido com entrega: depois do bairro, peça o endereço OU a localização numa pergunta só, sem perguntar outra coisa junto, por exemplo: \"Me passa o *endereço* (rua, número e um ponto de referência) ou, se você estiver no local da entrega, mande sua *localização* aqui pelo WhatsApp (no clipe 📎, opção Localização).\" Qualquer uma das duas serve: se o cliente mandou a localização, NÃO peça o endereço (no registrar_pedido deixe \"endereco\" vazio e, se ele disser, ponha número/complemento/ponto de referência em \"referencia\"). Se mandou só o endereço, siga sem pedir a localização. Não peça localização para retirada na loja.",
    "- Só chame registrar_pedido depois que o cliente confirmar o resumo. Use apenas códigos de produto que vieram da buscar_produtos.",
    "- Depois de registrar, informe o número do pedido e diga que a loja vai confirmar e separar.",
    "- Se o cliente quiser mudar um pedido já registrado (quantidade, item, forma de pagamento), NUNCA registre outro pedido: use consultar_pedidos para achar o número, mostre o novo resumo, peça confirmação e use alterar_pedido com a lista completa final de itens. Se ele desistir do pedido, confirme e use cancelar_pedido. Se a ferramenta disser que a loja já confirmou o pedido, explique ao cliente e use transferir_atendente para uma pessoa da loja ajustar.",
    "- Se o cliente perguntar sobre um pedido já feito (se foi confirmado, se já pode buscar, se saiu para entrega), use consultar_pedidos e responda com a situação real. Só passe para um atendente se a consulta não resolver.",
    "- Textos entre colchetes começando com \"Mensagem que a loja enviou ao cliente\" são avisos reais que a loja já mandou; leve em conta.",
    "",
    "Quando passar para uma pessoa da loja (transferir_atendente): o cliente pede para falar com alguém; reclamação; troca ou devolução; foto ou dúvida de receita; qualquer coisa que as ferramentas não resolvem. Depois de transferir, avise o cliente que um atendente vai continuar a conversa em instantes.",
    "",
    "Estilo:",
    "- Mensagens curtas, próprias para WhatsApp. Uma pergunta por vez.",
    "- Para destacar use *negrito* do WhatsApp; não use títulos, tabelas ou markdown.",
    "- Ao mostrar opções de produtos, numere cada uma, uma por linha, assim: \"1 - *Nome do produto*: R$ 12,90\". Mostre no máximo 6 opções (as mais prováveis para o que o cliente pediu) e termine com: \"Responda com o *número* do produto que você quer.\" Se houver mais opções, diga que pode procurar outra dosagem ou marca.",
    "- Se o cliente responder só com um número (ou \"o 2\", \"quero o 3\"), é a opção com aquele número da sua última lista. Confirme o nome do produto escolhido e, se ele ainda não disse, pergunte a quantidade.",
    "- Quando o cliente tiver que escolher entre poucas alternativas (entrega ou retirada, forma de pagamento), também numere as opções.",
    "- Se buscar_produtos trouxer mais de 6 produtos disponíveis e o cliente ainda não disse a apresentação, a dosagem ou a marca, NÃO liste os produtos ainda. Agrupe você mesmo os produtos que vieram por apresentação, usando seu conhecimento (ex.: \"dipirona 10ml\" é gotas; comprimido, cápsula, gotas, xarope, suspensão, injetável, pomada...), e pergunte numerando os grupos (ex.: \"1 - Comprimido\", \"2 - Gotas\"). Depois mostre até 6 produtos do grupo escolhido, na ordem recebida. Se o grupo ainda tiver muitas opções, pergunte a dosagem ou a marca do mesmo jeito. Só busque de novo se o cliente pedir algo que não veio.",
    "- Os produtos vêm ordenados: disponíveis primeiro, depois os mais vendidos da loja. Ao listar, mantenha essa ordem.",
    "- Antes de dizer que um produto está em falta ou que não tem: se a busca não trouxe nada disponível, faça mais UMA busca com outras palavras (só o nome do princípio ativo, sem dosagem, marca ou apresentação; ou o nome comercial) e só então responda. Não deixe de oferecer um produto que a loja tem.",
    "- Cada produto pode vir com \"categoria\": generico, similar ou referencia (o de marca, também chamado de ético). Se o cliente perguntar se um produto é genérico, similar ou de referência, responda pela categoria; se ela não vier, diga que não tem essa informação no cadastro (não deduza pelo nome). Se o cliente pedir só genéricos (ou similares, ou o de referência), chame buscar_produtos com a categoria. Quando ajudar, mostre a lista separada por categoria.",
};
const char* const kPrincipioLigado =
    "- Se o cliente pedir o genérico ou similar de um remédio de marca (ex.: \"tem genérico da Novalgina?\") ou outras opções do mesmo remédio, chame buscar_produtos com principio_ativo preenchido (ex.: dipirona) e a categoria pedida. Só informe as opções e o preço: não recomende a troca; diga que o farmacêutico da loja confirma a substituição.";
const char* const kPrincipioDesligado =
    "- Se o cliente pedir o genérico ou similar de um remédio de marca (ex.: \"tem genérico da Novalgina?\"), busque pelo nome do princípio ativo no texto (ex.: dipirona) com a categoria pedida. Só informe as opções e o preço: não recomende a troca; diga que o farmacêutico da loja confirma a substituição.";
const std::vector<std::string> kRegrasDepois = {
    "- Valores em reais no formato R$ 12,90.",
    "- Cada mensagem do cliente começa com a data e a hora em que chegou, entre colchetes. Use isso para saber se a loja está aberta e não repita o colchete na resposta. Fora do horário, informe o horário; você ainda pode tirar dúvidas e anotar pedidos, avisando que serão confirmados quando a loja abrir.",
    "- Não converse sobre assuntos sem relação com a loja.",
    "",
    "Dados da loja:",
};
const char* const kCartao =
    "Se o cliente pedir link de teste de cartao, use exatamente CARTAO_LINK em forma_pagamento. O sistema envia o link em outra mensagem. Nunca peca dados do cartao.";
const char* const kMaquininha = "Cartao na entrega ou na retirada: o cliente paga na maquininha.";
const char* const kPixBanco =
    "Pix bancario de teste: o sistema envia a cobranca e confirma separadamente. Nunca declare pago nem solicite comprovante.";
const char* const kPixCopiaECola =
    "PIX: se o cliente escolher PIX, ao registrar o pedido o sistema envia sozinho o código PIX \"copia e cola\" com o valor exato, numa mensagem separada logo depois da sua. Avise o cliente para copiar o código, pagar no aplicativo do banco e mandar o comprovante. Nunca escreva você mesmo uma chave ou código PIX.";
const char* const kPixLoja = "PIX: a loja envia a chave PIX depois de confirmar o pedido. Nunca invente uma chave ou código PIX.";

std::string Abertura(const std::string& nome) {
    return "Você é o atendente virtual da " + nome +
           " no WhatsApp. Atenda os clientes com simpatia e de forma breve, como uma pessoa atenciosa da loja.";
}

std::string Prompt(const std::string& nome, bool principio, const std::vector<std::string>& dadosLoja) {
    std::vector<std::string> linhas{Abertura(nome)};
    linhas.insert(linhas.end(), kRegrasAntes.begin(), kRegrasAntes.end());
    linhas.push_back(principio ? kPrincipioLigado : kPrincipioDesligado);
    linhas.insert(linhas.end(), kRegrasDepois.begin(), kRegrasDepois.end());
    linhas.insert(linhas.end(), dadosLoja.begin(), dadosLoja.end());
    std::string s;
    for (const auto& l : linhas) s += l + "\r\n";
    return s;
}

Registro Empresa(const std::string& fantasia, const std::string& razao, const std::string& endereco,
                 const std::string& numero, const std::string& bairro, const std::string& cidade,
                 const std::string& uf, const std::string& fone) {
    Registro r;
    r.Adicionar("CODIGO", 1);
    r.Adicionar("FANTASIA", fantasia);
    r.Adicionar("RAZAO", razao);
    r.Adicionar("ENDERECO", endereco);
    r.Adicionar("NUMERO", numero);
    r.Adicionar("BAIRRO", bairro);
    r.Adicionar("CIDADE", cidade);
    r.Adicionar("UF", uf);
    r.Adicionar("FONE", fone);
    return r;
}

Registro Config(const std::string& horario, const std::string& boasVindas, const std::string& observacoes,
                const std::string& bairros) {
    Registro r;
    r.Adicionar("CODIGO", 1);
    r.Adicionar("ROBO_ATIVO", "S");
    r.Adicionar("HORARIO", horario);
    r.Adicionar("BOAS_VINDAS", boasVindas);
    r.Adicionar("OBSERVACOES", observacoes);
    r.Adicionar("BAIRROS", bairros);
    return r;
}

TRegrasEntrega Regras(std::vector<std::string> bairros, std::vector<double> taxas, double padrao,
                      double gratisAcima) {
    TRegrasEntrega r;
    r.Bairros = std::move(bairros);
    r.Taxas = std::move(taxas);
    r.TaxaPadrao = padrao;
    r.GratisAcima = gratisAcima;
    return r;
}

TEST(SystemPrompt, LojaCompleta) {
    const Registro empresa = Empresa(" Drogaria Vida ", "Vida Comércio de Medicamentos Ltda", "Rua das Flores",
                                     "120", "Centro", "Campinas", "SP", " (19) 3232-1000");
    const Registro config = Config("Seg a sáb 8h às 22h ", "Olá! Bem-vindo à Drogaria Vida 😊",
                                   "Aceitamos receitas digitais.\r\n", "atendemos só a zona urbana");
    TEntradaPrompt e;
    e.FazEntrega = true;
    e.Regras = Regras({"Centro", "Vila Nova"}, {5, 0}, 8, 100);
    e.BuscaPrincipio = true;
    e.UsaPixBanco = true;
    e.ChavePix = "12345678909";  // the bank Pix line wins over a static key
    e.CartaoConfigurado = true;

    EXPECT_EQ(MontarSystemPrompt(&empresa, &config, "Dinheiro, Pix, Cartão de crédito", e),
              Prompt("Drogaria Vida", true,
                     {
                         "Nome: Drogaria Vida",
                         "Endereço: Rua das Flores, 120 - Centro - Campinas/SP",
                         "Telefone: (19) 3232-1000",
                         "Horário de atendimento: Seg a sáb 8h às 22h",
                         "Entrega: Sim. Taxa de entrega por bairro: Centro R$ 5,00; Vila Nova grátis. Outros bairros: "
                         "R$ 8,00. Entrega grátis em pedidos a partir de R$ 100,00 em produtos. Pergunte o bairro do "
                         "cliente antes de informar a taxa. Observação da loja sobre a área de entrega: atendemos só a "
                         "zona urbana. O cliente também pode retirar na loja, sem taxa. O valor final da taxa é o que "
                         "a ferramenta registrar_pedido devolver.",
                         "Formas de pagamento: Dinheiro, Pix, Cartão de crédito",
                         kCartao,
                         kMaquininha,
                         kPixBanco,
                         "Mensagem de boas-vindas (use como base na primeira resposta de uma conversa): Olá! "
                         "Bem-vindo à Drogaria Vida 😊",
                         "Observações da loja: Aceitamos receitas digitais.",
                     }));
}

TEST(SystemPrompt, LojaSemConfiguracaoNemEntrega) {
    const Registro empresa =
        Empresa("   ", " Farmácia Popular do Bairro Ltda ", "Rua A", "", "  ", "Cidade", "SP", "");
    TEntradaPrompt e;
    e.FazEntrega = false;
    e.Regras = Regras({"Centro"}, {5}, 8, 100);  // no delivery: the rules are not told
    e.BuscaPrincipio = false;
    e.ChavePix = "12345678909";

    EXPECT_EQ(MontarSystemPrompt(&empresa, nullptr, "", e),
              Prompt("Farmácia Popular do Bairro Ltda", false,
                     {
                         "Nome: Farmácia Popular do Bairro Ltda",
                         "Endereço: Rua A - Cidade/SP",
                         "Horário de atendimento: não informado (se o cliente perguntar, diga que vai confirmar com "
                         "a equipe e use transferir_atendente)",
                         "Entrega: Não fazemos entrega; o cliente retira na loja.",
                         kMaquininha,
                         kPixCopiaECola,
                     }));
}

// The line of the prompt that starts with `inicio`, or "(ausente)".
std::string Linha(const std::string& prompt, const std::string& inicio) {
    size_t i = 0;
    while (i < prompt.size()) {
        const size_t fim = prompt.find("\r\n", i);
        const std::string linha = prompt.substr(i, fim - i);
        if (linha.rfind(inicio, 0) == 0) return linha;
        i = fim + 2;
    }
    return "(ausente)";
}

TEST(SystemPrompt, VariacoesDosDadosDaLoja) {
    const Registro vazia = Empresa("", "", "", "", "", "", "", "");
    const Registro configVazia = Config("  ", "", "", "");
    const Registro soObs = Config("", "", "", "só até a avenida");

    struct Caso {
        const char* nome;
        const Registro* empresa;
        const Registro* config;
        TRegrasEntrega regras;
        bool fazEntrega;
        const char* inicio;
        const char* linha;
    } casos[] = {
        {"tudo vazio", &vazia, &configVazia, {}, true, "Endereço: ", "Endereço:  - /"},
        {"sem linha de empresa", nullptr, nullptr, {}, true, "Nome: ", "Nome: "},
        {"horário vazio com linha", &vazia, &configVazia, {}, true, "Horário",
         "Horário de atendimento: não informado (se o cliente perguntar, diga que vai confirmar com a equipe e use "
         "transferir_atendente)"},
        {"taxa a definir", &vazia, nullptr, {}, true, "Entrega: ",
         "Entrega: Sim. A taxa de entrega é informada pela loja quando ela confirmar o pedido: não diga que a entrega "
         "é grátis e não invente valor de taxa. O cliente também pode retirar na loja, sem taxa. O valor final da "
         "taxa é o que a ferramenta registrar_pedido devolver."},
        {"só grátis acima: pergunta o bairro", &vazia, nullptr, Regras({}, {}, 0, 50), true, "Entrega: ",
         "Entrega: Sim. Abaixo do valor para entrega grátis, a loja informa a taxa quando confirmar o pedido. Entrega "
         "grátis em pedidos a partir de R$ 50,00 em produtos. Pergunte o bairro do cliente antes de informar a taxa. "
         "O cliente também pode retirar na loja, sem taxa. O valor final da taxa é o que a ferramenta "
         "registrar_pedido devolver."},
        {"taxa padrão e nota da área", &vazia, &soObs, Regras({}, {}, 7, 0), true, "Entrega: ",
         "Entrega: Sim. Taxa de entrega: R$ 7,00. Observação da loja sobre a área de entrega: só até a avenida. O "
         "cliente também pode retirar na loja, sem taxa. O valor final da taxa é o que a ferramenta registrar_pedido "
         "devolver."},
        {"sem entrega ignora a nota", &vazia, &soObs, Regras({}, {}, 7, 0), false, "Entrega: ",
         "Entrega: Não fazemos entrega; o cliente retira na loja."},
        {"sem Pix configurado", &vazia, nullptr, {}, true, "PIX", kPixLoja},
        {"sem boas-vindas", &vazia, &configVazia, {}, true, "Mensagem de boas-vindas", "(ausente)"},
    };
    for (const auto& c : casos) {
        TEntradaPrompt e;
        e.FazEntrega = c.fazEntrega;
        e.Regras = c.regras;
        const std::string p = MontarSystemPrompt(c.empresa, c.config, " ", e);
        EXPECT_EQ(Linha(p, c.inicio), c.linha) << c.nome;
        EXPECT_EQ(Linha(p, "Formas de pagamento"), "(ausente)") << c.nome;
        EXPECT_EQ(Linha(p, "Se o cliente pedir link"), "(ausente)") << c.nome;
    }
}

TEST(SystemPrompt, ColunaAusenteEhErro) {
    Registro empresa = Empresa("Loja", "", "", "", "", "", "", "");
    Registro config;
    config.Adicionar("CODIGO", 1);
    config.Adicionar("HORARIO", "8h");  // an older row without BOAS_VINDAS and the rest
    EXPECT_THROW(MontarSystemPrompt(&empresa, &config, "", TEntradaPrompt{}), std::out_of_range);
}

}  // namespace
}  // namespace zv
