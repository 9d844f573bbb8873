#include "backup/servico_backup.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <stdexcept>
#include <vector>

#include "common/banco.h"
#include "common/texto.h"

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

std::shared_ptr<BibliotecaFirebird> CarregarCliente(const std::string& caminho) {
    if (!caminho.empty()) return BibliotecaFirebird::Carregar(caminho);
    std::string erro;
    for (const char* nome : kBibliotecasSistema) {
        try {
            return BibliotecaFirebird::Carregar(nome);
        } catch (const std::exception& e) {
            if (erro.empty()) erro = e.what();
        }
    }
    throw std::runtime_error(erro);
}

// Releases what the OO API handed out, also when an error unwinds.
template <class T>
struct Liberar {
    T* p = nullptr;
    ~Liberar() {
        if (p) p->dispose();
    }
};

// Hands each line of one answer to progresso; true once the server sent the empty line that
// closes its output (isc_info_end only closes this answer).
bool LerLinhas(const std::vector<unsigned char>& buf, const std::function<void(const std::string&)>& progresso) {
    size_t i = 0;
    bool leuLinha = false;
    while (i < buf.size()) {
        const unsigned char tag = buf[i++];
        if (tag == isc_info_end) return !leuLinha;
        if (tag == isc_info_data_not_ready || tag == isc_info_truncated) return false;
        if (tag != isc_info_svc_line || i + 2 > buf.size()) return true;
        const size_t len = buf[i] | (static_cast<size_t>(buf[i + 1]) << 8);
        i += 2;
        if (len == 0) return true;
        if (i + len > buf.size()) return true;
        std::string linha(reinterpret_cast<const char*>(buf.data() + i), len);
        i += len;
        leuLinha = true;
        while (!linha.empty() && (linha.back() == ' ' || linha.back() == '\n' || linha.back() == '\r')) linha.pop_back();
        if (progresso) progresso(linha);
    }
    return false;
}

class ServicoFirebird : public IServicoBackup {
public:
    void Executar(const PedidoBackup& p, const std::function<void(const std::string&)>& progresso) override {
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

            iniciar.p = util->getXpbBuilder(&st, IXpbBuilder::SPB_START, nullptr, 0);
            iniciar.p->insertTag(&st, isc_action_svc_backup);
            iniciar.p->insertString(&st, isc_spb_dbname, p.banco.c_str());
            iniciar.p->insertString(&st, isc_spb_bkp_file, p.arquivo.c_str());
            iniciar.p->insertTag(&st, isc_spb_verbose);
            svc->start(&st, iniciar.p->getBufferLength(&st), iniciar.p->getBuffer(&st));

            // One line per query until the server sends an empty one: the backup has ended.
            // A failure of the backup comes back as the error of a query.
            const unsigned char itens[] = {isc_info_svc_line};
            std::vector<unsigned char> buf(32000);  // the wire protocol counts it in 16 bits
            for (bool fim = false; !fim;) {
                svc->query(&st, 0, nullptr, sizeof itens, itens, static_cast<unsigned>(buf.size()), buf.data());
                fim = LerLinhas(buf, progresso);
            }
            svc->detach(&st);
            svc = nullptr;
            st.dispose();
        } catch (const FbException& e) {
            const std::string msg = MensagemFirebird(util, e.getStatus());
            Soltar(master, svc);
            st.dispose();
            throw std::runtime_error(msg);
        } catch (...) {
            Soltar(master, svc);
            st.dispose();
            throw;
        }
    }

private:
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

std::shared_ptr<IServicoBackup> CriarServicoBackupFirebird() { return std::make_shared<ServicoFirebird>(); }

}  // namespace zv
