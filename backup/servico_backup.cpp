#include "backup/servico_backup.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <stdexcept>
#include <vector>

#include "backup/sinais.h"
#include "common/banco.h"
#include "common/explicar_banco.h"
#include "common/texto.h"
#include "plataforma/so.h"

using namespace Firebird;

namespace zv {

namespace {

std::string MensagemFirebird(IUtil* util, IStatus* st) {
    std::vector<char> buf(4096, 0);
    util->formatStatus(buf.data(), static_cast<unsigned>(buf.size()), st);
    std::string m(buf.data());
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r' || m.back() == ' ')) m.pop_back();
    // One log line per error: the server's "\n-" continuation lines are joined.
    return Substituir(m, "\n", " ");
}

// The status code that tells what to fix: the first one of the codes explained to the store,
// else the first of all (the server puts a general code before the one that says why).
int CodigoStatus(IStatus* st) {
    const intptr_t* v = st->getErrors();
    int primeiro = 0;
    for (int i = 0; v && v[i] != isc_arg_end && i < 40;) {
        const intptr_t tipo = v[i];
        if (tipo == isc_arg_gds) {
            const int codigo = static_cast<int>(v[i + 1]);
            if (CodigoExplicado(codigo)) return codigo;
            if (!primeiro) primeiro = codigo;
        }
        // every argument is a pair, but a counted string, which takes three places
        i += tipo == isc_arg_cstring ? 3 : 2;
    }
    return primeiro;
}

std::shared_ptr<BibliotecaFirebird> CarregarCliente(const std::string& caminho) {
    if (!caminho.empty()) return BibliotecaFirebird::Carregar(caminho);
    // None lies beside the program: the system's own. The loader's own words ("Module not
    // found") do not say which library was missing nor what to install.
    std::string tentadas;
    for (const std::string& nome : so::BibliotecasFirebirdDoSistema()) {
        try {
            return BibliotecaFirebird::Carregar(nome);
        } catch (const ErroBibliotecaOutraArquitetura& e) {
            tentadas += (tentadas.empty() ? "" : "; ") + nome + " " + e.what();
        } catch (const std::exception& e) {
            tentadas += (tentadas.empty() ? "" : "; ") + nome + ": não instalada neste computador (" + e.what() + ")";
        }
    }
    throw std::runtime_error("nenhum cliente do Firebird ao lado do programa nem no sistema: " + tentadas + "; " +
                             so::DicaClienteFirebird());
}

// Releases what the OO API handed out, also when an error unwinds.
template <class T>
struct Liberar {
    T* p = nullptr;
    ~Liberar() {
        if (p) p->dispose();
    }
};

class ServicoFirebird : public IServicoBackup {
public:
    void Executar(const PedidoBackup& p, const ReceberDados& dados, const ReceberLinha& progresso) override {
        auto lib = CarregarCliente(p.biblioteca);
        IMaster* master = lib->Master();
        IUtil* util = master->getUtilInterface();
        IProvider* prov = master->getDispatcher();
        ThrowStatusWrapper st(master->getStatus());
        IService* svc = nullptr;
        Liberar<IXpbBuilder> anexar, iniciar;
        try {
            anexar.p = util->getXpbBuilder(&st, IXpbBuilder::SPB_ATTACH, nullptr, 0);
            anexar.p->insertString(&st, isc_spb_user_name, p.usuario.c_str());
            anexar.p->insertString(&st, isc_spb_password, p.senha.c_str());
            const std::string mgr = TextoServiceManager(p.host, p.porta);
            svc = prov->attachServiceManager(&st, mgr.c_str(), anexar.p->getBufferLength(&st),
                                             anexar.p->getBuffer(&st));
            // The client library has just put its own SIGTERM/SIGINT handlers in place.
            TomarSinaisEncerrar();

            // "stdout": the server sends the backup over this connection instead of writing a
            // file. Verbose output cannot go with it (the server refuses both at once), so
            // the progress lines are Cofrix's own count of what arrived.
            iniciar.p = util->getXpbBuilder(&st, IXpbBuilder::SPB_START, nullptr, 0);
            iniciar.p->insertTag(&st, isc_action_svc_backup);
            iniciar.p->insertString(&st, isc_spb_dbname, p.banco.c_str());
            iniciar.p->insertString(&st, isc_spb_bkp_file, "stdout");
            svc->start(&st, iniciar.p->getBufferLength(&st), iniciar.p->getBuffer(&st));

            size_t total = 0, proximoAviso = 0;
            const ReceberDados receber = [&](const char* d, size_t n) {
                if (total == 0 && progresso) progresso("Recebendo o backup do servidor...");
                dados(d, n);
                total += n;
                if (total >= proximoAviso + kPassoProgresso) {
                    proximoAviso = total - total % kPassoProgresso;
                    if (progresso) progresso(std::to_string(total >> 20) + " MB recebidos");
                }
            };
            // Queried until an answer brings nothing and promises nothing: the backup has
            // ended. A failure of the backup comes back as the error of a query.
            const unsigned char itens[] = {isc_info_svc_to_eof};
            // The wire protocol counts it in 16 bits; a full-size buffer streams a backup about
            // 1.5 times faster than 32000 bytes (10 MB: 1.7 s against 2.6 s on loopback).
            std::vector<unsigned char> buf(65000);
            for (bool mais = true; mais;) {
                svc->query(&st, 0, nullptr, sizeof itens, itens, static_cast<unsigned>(buf.size()), buf.data());
                mais = LerRespostaServico(buf.data(), buf.size(), receber, progresso);
            }
            if (progresso && total > 0) progresso("Backup recebido: " + std::to_string(total) + " bytes");
            svc->detach(&st);
            svc = nullptr;
            st.dispose();
        } catch (const FbException& e) {
            const std::string msg = MensagemFirebird(util, e.getStatus());
            const int codigo = CodigoStatus(e.getStatus());
            Soltar(master, svc);
            st.dispose();
            throw ErroBanco(msg, codigo);
        } catch (...) {
            Soltar(master, svc);
            st.dispose();
            throw;
        }
    }

private:
    // Detaching from a running backup makes the server stop it.
    static void Soltar(IMaster* master, IService* svc) {
        if (!svc) return;
        CheckStatusWrapper cs(master->getStatus());
        svc->detach(&cs);
        if (cs.getState() & IStatus::STATE_ERRORS) svc->release();
        cs.dispose();
    }
};

}  // namespace

std::string TextoServiceManager(const std::string& host, int porta) {
    const bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
    return (ipv6 ? "[" + host + "]" : host) + "/" + std::to_string(porta) + ":service_mgr";
}

bool LerRespostaServico(const unsigned char* buf, size_t tamanho, const ReceberDados& dados,
                        const ReceberLinha& linhas) {
    bool mais = false;
    size_t i = 0;
    while (i < tamanho) {
        const unsigned char item = buf[i++];
        switch (item) {
            case isc_info_end:
                return mais;
            case isc_info_truncated:
            case isc_info_data_not_ready:
            case isc_info_svc_timeout:
                mais = true;
                break;
            case isc_info_svc_to_eof:
            case isc_info_svc_line: {
                if (i + 2 > tamanho) throw std::runtime_error("Resposta do servidor cortada");
                const size_t n = buf[i] | (static_cast<size_t>(buf[i + 1]) << 8);
                i += 2;
                if (i + n > tamanho) throw std::runtime_error("Resposta do servidor cortada");
                if (n > 0) {
                    mais = true;
                    if (item == isc_info_svc_to_eof) {
                        dados(reinterpret_cast<const char*>(buf + i), n);
                    } else if (linhas) {
                        std::string linha(reinterpret_cast<const char*>(buf + i), n);
                        while (!linha.empty() && (linha.back() == ' ' || linha.back() == '\n' || linha.back() == '\r'))
                            linha.pop_back();
                        linhas(linha);
                    }
                }
                i += n;
                break;
            }
            default:
                throw std::runtime_error("Resposta inesperada do servidor (item " + std::to_string(item) + ")");
        }
    }
    return mais;
}

std::shared_ptr<IServicoBackup> CriarServicoBackupFirebird() { return std::make_shared<ServicoFirebird>(); }

}  // namespace zv
