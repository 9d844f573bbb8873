#include "assistant/despacho.h"

#include <stdexcept>

#include "assistant/busca_produtos.h"
#include "assistant/pedidos.h"
#include "common/texto.h"

namespace zv {

std::string ExecutarFerramenta(TAmbiente& ctx, TTurno& turno, const std::string& nome, const Json* entrada, bool& erro) {
    erro = false;
    std::string resultado;
    bool falhou = false;
    std::string falha;
    try {
        if (!entrada || !entrada->is_object()) throw std::runtime_error("entrada vazia");
        const Json& e = *entrada;
        if (nome == "buscar_produtos") {
            resultado = BuscarProdutos(ctx, e);
        } else if (nome == "registrar_pedido") {
            resultado = RegistrarPedido(ctx, turno, e, erro);
        } else if (nome == "transferir_atendente") {
            resultado = TransferirAtendente(ctx, turno, e);
        } else if (nome == "consultar_pedidos") {
            resultado = ConsultarPedidos(ctx, turno);
        } else if (nome == "alterar_pedido") {
            resultado = AlterarPedido(ctx, turno, e, erro);
        } else if (nome == "cancelar_pedido") {
            resultado = CancelarPedido(ctx, turno, e);
        } else {
            erro = true;
            resultado = "Ferramenta desconhecida: " + nome;
        }
    } catch (const std::exception& ex) {
        falhou = true;
        falha = ex.what();
    } catch (...) {
        falhou = true;
        falha = "erro desconhecido";
    }
    if (falhou) {
        erro = true;
        resultado = "Erro ao executar " + nome + ": " + falha;
        ctx.Log("ERRO ferramenta " + nome + ": " + falha);
    }
    ctx.Log("   [" + nome + "] " + CopiarUtf8(resultado, 0, 160));
    return resultado;
}

}  // namespace zv
