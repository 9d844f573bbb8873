#include "assistant/numeracao.h"

#include <stdexcept>

#include "assistant/pedidos_regras.h"
#include "common/texto.h"

namespace zv {

namespace {

// Firebird status codes of a lost race on NUMERADOR.
constexpr int kIscDeadlock = 335544336;
constexpr int kIscLockConflict = 335544345;
constexpr int kIscNoDup = 335544349;
constexpr int kIscUniqueKeyViolation = 335544665;

bool Identificador(const std::string& s) {
    if (s.empty() || s.size() > 63) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool letra = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digito = c >= '0' && c <= '9';
        if (!(letra || (i > 0 && (digito || c == '$')))) return false;
    }
    return true;
}

bool CorridaPerdida(const ErroBanco& e) {
    const int c = e.CodigoSql();
    return c == kIscDeadlock || c == kIscLockConflict || c == kIscNoDup || c == kIscUniqueKeyViolation;
}

std::string X(const char* coluna) {
    return std::string("RIGHT(REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(COALESCE(") + coluna +
           ", ''), ' ', ''), '-', ''), '(', ''), ')', ''), '.', ''), 8)";
}

}  // namespace

int64_t ProximoNumero(Transacao& tr, const std::string& tabela, const std::string& chave) {
    if (!Identificador(tabela) || !Identificador(chave))
        throw std::invalid_argument("ProximoNumero: nome de tabela ou coluna inválido");
    Resultado r = tr.Abrir("SELECT SEQUENCIA FROM NUMERADOR WHERE TABELA = :T WITH LOCK", {{"T", tabela}});
    const bool existe = !r.Vazio();
    int64_t n = existe && !r.Campo("SEQUENCIA").EhNulo() ? r.Campo("SEQUENCIA").ComoInt64() + 1 : 0;
    const int64_t m = tr.Escalar("SELECT COALESCE(MAX(" + chave + "), 0) FROM " + tabela).ComoInt64();
    if (m >= n) n = m + 1;
    if (existe)
        tr.Executar("UPDATE NUMERADOR SET SEQUENCIA = :S WHERE TABELA = :T", {{"S", n}, {"T", tabela}});
    else
        tr.Executar("INSERT INTO NUMERADOR (TABELA, SEQUENCIA) VALUES (:T, :S)", {{"T", tabela}, {"S", n}});
    return n;
}

int64_t ProximoNumero(Conexao& con, const std::string& tabela, const std::string& chave) {
    for (int tentativa = 1;; ++tentativa) {
        try {
            Transacao tr = con.Iniciar();
            const int64_t n = ProximoNumero(tr, tabela, chave);
            tr.Confirmar();
            return n;
        } catch (const ErroBanco& e) {
            // The transaction was rolled back when it left scope; start over on a lost race.
            if (tentativa >= 5 || !CorridaPerdida(e)) throw;
        }
    }
}

int64_t ObterCliente(TAmbiente& ctx, const std::string& telefone, const std::string& nome, const std::string& endereco,
                     const std::string& bairro) {
    Conexao& con = ctx.Con();
    const std::string chave = ChaveTelefone(telefone);
    if (chave.size() == 8) {
        // The last 8 digits narrow the search; the whole number decides, so a customer in
        // another area code never gets someone else's record.
        Resultado r = con.Abrir("SELECT CODIGO, WHATSAPP, CELULAR1, FONE1 FROM PESSOA WHERE CLI = 'S' AND ATIVO = 'S' "
                                "AND (" + X("WHATSAPP") + " = :F OR " + X("CELULAR1") + " = :F OR " + X("FONE1") +
                                    " = :F) ORDER BY CODIGO DESC",
                                {{"F", chave}});
        for (; !r.Fim(); r.Proximo()) {
            for (const char* coluna : {"WHATSAPP", "CELULAR1", "FONE1"}) {
                const Valor v = r.Campo(coluna);
                if (!v.EhNulo() && MesmoTelefone(v.ComoTexto(), telefone)) return r.Campo("CODIGO").ComoInt64();
            }
        }
    }

    const int64_t c = ProximoNumero(con, "PESSOA", "CODIGO");
    const std::string nomeMaiusc = CopiarUtf8(MaiusculasAZ(nome), 0, 100);
    const std::string cel = DigitosTelefoneCliente(telefone).substr(0, 14);
    con.Executar(
        "INSERT INTO PESSOA (CODIGO, TIPO, RAZAO, FANTASIA, EMPRESA, CNPJ, IE, FORN, FUN, CLI, FAB, TRAN, ADM, "
        "ATIVO, DT_CADASTRO, CELULAR1, WHATSAPP, ENDERECO, BAIRRO, MUNICIPIO, UF, CODMUN, LIMITE, ISENTO, "
        "REGIME_TRIBUTARIO, SALARIO, CCF, SPC, FATURA, CHEQUE) VALUES (:COD, :TIPO, :NOME, :NOME2, :EMP, '', '', "
        "'N', 'N', 'S', 'N', 'N', 'N', 'S', CURRENT_DATE, :CEL, :CEL2, :END, :BAIRRO, :MUN, :UF, :CODMUN, 0, '2', "
        "'SIMPLES', 0, 'N', 'N', 'N', 'N')",
        {{"COD", c},
         {"TIPO", "FÍSICA"},
         {"NOME", nomeMaiusc},
         {"NOME2", nomeMaiusc},
         {"EMP", ctx.Cfg().FEmpresaCodigo},
         {"CEL", cel},
         {"CEL2", cel},
         {"END", CopiarUtf8(MaiusculasAZ(endereco), 0, 80)},
         {"BAIRRO", CopiarUtf8(MaiusculasAZ(bairro), 0, 35)},
         {"MUN", CopiarUtf8(ctx.Cfg().FCidade, 0, 35)},
         {"UF", CopiarUtf8(ctx.Cfg().FUF, 0, 2)},
         {"CODMUN", ctx.Cfg().FIdCidade}});
    ctx.Log("   cliente novo cadastrado: " + std::to_string(c) + " - " + nome);
    return c;
}

int64_t EntregadorADefinir(TAmbiente& ctx) {
    Conexao& con = ctx.Con();
    const Valor v =
        con.Escalar("SELECT FIRST 1 CODIGO FROM ENTREGADOR WHERE UPPER(TRIM(NOME)) = 'A DEFINIR' ORDER BY CODIGO");
    if (!v.EhNulo()) return v.ComoInt64();
    const int64_t c = ProximoNumero(con, "ENTREGADOR", "CODIGO");
    con.Executar("INSERT INTO ENTREGADOR (CODIGO, NOME) VALUES (:C, 'A DEFINIR')", {{"C", c}});
    ctx.Log("   entregador \"A DEFINIR\" criado (código " + std::to_string(c) + ")");
    return c;
}

}  // namespace zv
