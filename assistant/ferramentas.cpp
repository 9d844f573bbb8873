#include "assistant/ferramentas.h"

#include <stdexcept>

namespace zv {

namespace {

// Blanks here are layout only: what is sent is the serialisation of the parsed array.
constexpr const char* kCatalogo = R"json([
  {
    "name": "buscar_produtos",
    "description": "Busca produtos da loja pelo nome, princípio ativo ou código de barras e devolve o preço atual, se está disponível, se exige receita e a categoria (genérico, similar ou referência/ético). Use sempre antes de informar preço ou disponibilidade. Procure pelas palavras principais (ex.: losartana 50, dipirona gotas). Devolve até 30 produtos (com estoque e mais vendidos primeiro) e o total encontrado.",
    "strict": true,
    "input_schema": {
      "type": "object",
      "properties": {
        "texto": {"type": "string", "description": "O que procurar: nome, princípio ativo, dosagem ou código de barras"},
        "categoria": {
          "type": "string",
          "description": "Só produtos desta categoria (use quando o cliente pedir genérico, similar ou o de referência/marca/ético); qualquer = todas",
          "enum": ["qualquer", "generico", "similar", "referencia"]
        }
      },
      "required": ["texto", "categoria"],
      "additionalProperties": false
    }
  },
  {
    "name": "registrar_pedido",
    "description": "Registra o pedido do cliente para a loja confirmar e separar. Só use depois que o cliente confirmou o resumo do pedido.",
    "strict": true,
    "input_schema": {
      "type": "object",
      "properties": {
        "itens": {
          "type": "array",
          "items": {
            "type": "object",
            "properties": {
              "codigo": {"type": "integer", "description": "código do produto vindo da buscar_produtos"},
              "quantidade": {"type": "integer"}
            },
            "required": ["codigo", "quantidade"],
            "additionalProperties": false
          }
        },
        "nome_cliente": {"type": "string"},
        "entrega": {"type": "boolean", "description": "true = entregar no endereço; false = o cliente retira na loja"},
        "endereco": {"type": "string", "description": "rua, número e complemento (vazio se for retirada)"},
        "bairro": {"type": "string", "description": "bairro da entrega (vazio se for retirada)"},
        "referencia": {"type": "string", "description": "ponto de referência (pode ser vazio)"},
        "forma_pagamento": {"type": "string"},
        "troco_para": {"type": "number", "description": "valor para troco quando paga em dinheiro; 0 se não precisa"},
        "observacao": {"type": "string", "description": "observação do cliente (pode ser vazio)"}
      },
      "required": [
        "itens",
        "nome_cliente",
        "entrega",
        "endereco",
        "bairro",
        "referencia",
        "forma_pagamento",
        "troco_para",
        "observacao"
      ],
      "additionalProperties": false
    }
  },
  {
    "name": "consultar_pedidos",
    "description": "Mostra os pedidos que este cliente fez pelo WhatsApp nos últimos 3 dias e a situação real de cada um na loja (aguardando confirmação, confirmado e sendo separado, saiu para entrega, entregue, cancelado). Use quando o cliente perguntar sobre um pedido já feito.",
    "strict": true,
    "input_schema": {"type": "object", "properties": {}, "required": [], "additionalProperties": false}
  },
  {
    "name": "alterar_pedido",
    "description": "Altera um pedido JÁ REGISTRADO que ainda aguarda a loja confirmar: troca os itens/quantidades e, se pedido, a forma de pagamento. Mantém o mesmo número; preço, estoque e taxa de entrega são recalculados. Mande a lista COMPLETA de itens que o pedido deve ter depois da alteração. Só use depois que o cliente confirmou o novo resumo.",
    "strict": true,
    "input_schema": {
      "type": "object",
      "properties": {
        "numero_pedido": {"type": "integer"},
        "itens": {
          "type": "array",
          "items": {
            "type": "object",
            "properties": {
              "codigo": {"type": "integer", "description": "código do produto vindo da buscar_produtos ou do pedido"},
              "quantidade": {"type": "integer"}
            },
            "required": ["codigo", "quantidade"],
            "additionalProperties": false
          }
        },
        "forma_pagamento": {"type": "string", "description": "nova forma de pagamento; vazio para manter a atual"},
        "troco_para": {"type": "number", "description": "troco para quanto, se a nova forma for dinheiro; 0 se não precisa ou se mantém o pagamento"}
      },
      "required": ["numero_pedido", "itens", "forma_pagamento", "troco_para"],
      "additionalProperties": false
    }
  },
  {
    "name": "cancelar_pedido",
    "description": "Cancela um pedido JÁ REGISTRADO que ainda aguarda a loja confirmar, quando o cliente desiste. Confirme com o cliente antes de cancelar.",
    "strict": true,
    "input_schema": {
      "type": "object",
      "properties": {
        "numero_pedido": {"type": "integer"},
        "motivo": {"type": "string", "description": "motivo dito pelo cliente (pode ser vazio)"}
      },
      "required": ["numero_pedido", "motivo"],
      "additionalProperties": false
    }
  },
  {
    "name": "transferir_atendente",
    "description": "Passa a conversa para uma pessoa da loja. O robô para de responder este cliente por um tempo.",
    "strict": true,
    "input_schema": {
      "type": "object",
      "properties": {
        "motivo": {"type": "string", "description": "resumo curto do motivo e do que o cliente precisa"}
      },
      "required": ["motivo"],
      "additionalProperties": false
    }
  }
])json";

// The extra property of buscar_produtos when search by active ingredient is on.
constexpr const char* kPrincipioAtivo = R"json({"type": "string", "description": "Princípio ativo (ex.: dipirona) para trazer todos os produtos com ele no cadastro, mesmo com outro nome comercial - use quando o cliente pedir o genérico/similar de um remédio de marca ou outras opções do mesmo remédio. Vazio quando não precisar"})json";

[[noreturn]] void Invalida() { throw std::runtime_error("Definição das ferramentas inválida"); }

}  // namespace

Json CarregarFerramentas(bool buscaPrincipio) {
    Json ferramentas;
    if (!TentarLerJson(kCatalogo, ferramentas) || !ferramentas.is_array()) Invalida();
    if (buscaPrincipio) {
        Json prop;
        if (!TentarLerJson(kPrincipioAtivo, prop) || !prop.is_object()) Invalida();
        Json& busca = ferramentas.at(0);
        if (busca.value("name", "") != "buscar_produtos") Invalida();
        Json& esquema = busca["input_schema"];
        esquema["properties"]["principio_ativo"] = std::move(prop);
        esquema["required"].push_back("principio_ativo");
    }
    return ferramentas;
}

}  // namespace zv
