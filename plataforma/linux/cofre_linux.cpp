// Linux: the Secret Service of the user's D-Bus session (GNOME Keyring, KWallet, KeePassXC...),
// through libsecret. Items are matched by their attributes only, so those written by
// `secret-tool store` (which carry no schema name) are found.
#include <string.h>

#include <memory>

#include <libsecret/secret.h>

#include "plataforma/cofre.h"

namespace zv::so {

void ZerarMemoria(void* p, size_t n) { explicit_bzero(p, n); }

namespace {

const SecretSchema& EsquemaCredenciais() {
    static const SecretSchema esquema = [] {
        SecretSchema e{};
        e.name = "br.com.dravsoft.Zelvora.CartaoHomologacao";
        // secret-tool writes no schema name: match by the attributes alone.
        e.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        e.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
        e.attributes[1] = {"provedor", SECRET_SCHEMA_ATTRIBUTE_STRING};
        e.attributes[2] = {"cnpj", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return e;
    }();
    return esquema;
}

// A stuck service must not hold the engine's configuration load for long.
constexpr int kTempoLimiteMs = 10000;

struct LiberarObjeto {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct LiberarErro {
    void operator()(GError* e) const { g_error_free(e); }
};
struct LiberarTabela {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct LiberarLista {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct LiberarValor {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using Erro = std::unique_ptr<GError, LiberarErro>;

// No one answers for the service name on the bus (none installed, or it went away).
bool ServicoAusente(const GError* e) {
    return g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CLOSED);
}

[[noreturn]] void Falhar(GError* bruto) {
    Erro e(bruto);
    g_dbus_error_strip_remote_error(e.get());
    throw ErroCofre(std::string("Falha ao consultar o chaveiro de senhas da sessao: ") +
                          e->message);
}

}  // namespace

bool LerSegredoDoUsuario(const std::string& aplicacao, const std::string& provedor, const std::string& cnpj,
                         std::string& texto) {
    ZerarMemoria(texto.data(), texto.size());
    texto.clear();
    GError* bruto = nullptr;

    // Our own service object, not libsecret's shared one: nothing is kept between reads.
    std::unique_ptr<SecretService, LiberarObjeto> servico(
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr,
                                 &bruto));
    if (!servico) {
        // Only the session bus connection can fail here: no bus means no store.
        if (bruto->domain == G_IO_ERROR) {
            g_error_free(bruto);
            return false;
        }
        Falhar(bruto);
    }
    g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(servico.get()), kTempoLimiteMs);
    if (!secret_service_ensure_session_sync(servico.get(), nullptr, &bruto)) {
        if (ServicoAusente(bruto)) {
            g_error_free(bruto);
            return false;
        }
        Falhar(bruto);
    }

    std::unique_ptr<GHashTable, LiberarTabela> atributos(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(atributos.get(), const_cast<char*>("application"),
                        const_cast<char*>(aplicacao.c_str()));
    g_hash_table_insert(atributos.get(), const_cast<char*>("provedor"),
                        const_cast<char*>(provedor.c_str()));
    g_hash_table_insert(atributos.get(), const_cast<char*>("cnpj"),
                        const_cast<char*>(cnpj.c_str()));

    // Without SECRET_SEARCH_UNLOCK: a locked item comes back without its secret, no prompt.
    std::unique_ptr<GList, LiberarLista> itens(secret_service_search_sync(
        servico.get(), &EsquemaCredenciais(), atributos.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        &bruto));
    if (bruto) {
        if (ServicoAusente(bruto)) {
            g_error_free(bruto);
            return false;
        }
        Falhar(bruto);
    }
    if (!itens) return false;

    // Should the tool have left duplicates, the newest entry wins.
    std::unique_ptr<SecretValue, LiberarValor> valor;
    guint64 modificado = 0;
    bool bloqueado = false;
    for (GList* l = itens.get(); l; l = l->next) {
        SecretItem* item = SECRET_ITEM(l->data);
        std::unique_ptr<SecretValue, LiberarValor> v(secret_item_get_secret(item));
        if (!v) {
            bloqueado = bloqueado || secret_item_get_locked(item);
            continue;
        }
        const guint64 m = secret_item_get_modified(item);
        if (!valor || m > modificado) {
            valor = std::move(v);
            modificado = m;
        }
    }
    if (!valor) {
        throw ErroCofre(
            bloqueado ? "O chaveiro de senhas da sessao esta bloqueado; desbloqueie-o para ler "
                        "as credenciais de teste."
                      : "O chaveiro de senhas da sessao nao entregou as credenciais de teste.");
    }
    gsize tamanho = 0;
    const gchar* dados = secret_value_get(valor.get(), &tamanho);
    texto.assign(dados, tamanho);
    return true;
}

}  // namespace zv::so
