// Cofrix test pieces that need the local Firebird server or a Linux system: restoring a
// backup, a mounted tmpfs, running a command.
#include "tests/backup/apoio_cofrix.h"

#include <firebird/Interface.h>
#include <ibase.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/banco.h"
#include "tests/support/banco_teste.h"

namespace fs = std::filesystem;

namespace cfxt {

namespace {

using namespace Firebird;

void Restaurar(const std::string& fbk, const std::string& banco) {
    const zvt::Servidor s = zvt::ServidorLocal();
    IMaster* master = zvt::Biblioteca()->Master();
    IUtil* util = master->getUtilInterface();
    ThrowStatusWrapper st(master->getStatus());
    try {
        IXpbBuilder* a = util->getXpbBuilder(&st, IXpbBuilder::SPB_ATTACH, nullptr, 0);
        a->insertString(&st, isc_spb_user_name, "SYSDBA");
        a->insertString(&st, isc_spb_password, s.senha.c_str());
        const std::string mgr = s.host + "/" + s.porta + ":service_mgr";
        IService* svc = master->getDispatcher()->attachServiceManager(&st, mgr.c_str(), a->getBufferLength(&st),
                                                                      a->getBuffer(&st));
        a->dispose();
        IXpbBuilder* b = util->getXpbBuilder(&st, IXpbBuilder::SPB_START, nullptr, 0);
        b->insertTag(&st, isc_action_svc_restore);
        b->insertString(&st, isc_spb_bkp_file, fbk.c_str());
        b->insertString(&st, isc_spb_dbname, banco.c_str());
        b->insertInt(&st, isc_spb_options, isc_spb_res_create);
        svc->start(&st, b->getBufferLength(&st), b->getBuffer(&st));
        b->dispose();
        const unsigned char itens[] = {isc_info_svc_line};
        unsigned char buf[16000];
        for (;;) {
            svc->query(&st, 0, nullptr, sizeof itens, itens, sizeof buf, buf);
            if (buf[0] != isc_info_svc_line || (buf[1] | (buf[2] << 8)) == 0) break;
        }
        svc->detach(&st);
    } catch (const FbException& e) {
        char m[2048];
        util->formatStatus(m, sizeof m, e.getStatus());
        st.dispose();
        throw std::runtime_error(m);
    }
    st.dispose();
}

}  // namespace

std::string RestaurarELer(const std::string& fbk, const std::string& pastaBanco) {
    static int n = 0;
    const std::string banco = pastaBanco + "/restaurado" + std::to_string(++n) + ".fdb";
    // Backups are the owner's only and so out of reach of a server run as its own user: it
    // reads a copy beside the test database.
    const std::string entrada = pastaBanco + "/entrada" + std::to_string(n) + ".fbk";
    fs::copy_file(fbk, entrada, fs::copy_options::overwrite_existing);
    fs::permissions(entrada, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::others_read);
    Restaurar(entrada, banco);
    const zvt::Servidor s = zvt::ServidorLocal();
    zv::ParametrosConexao p;
    p.servidor = s.host;
    p.porta = s.porta;
    p.banco = banco;
    p.senha = s.senha;
    zv::Conexao con(zvt::Biblioteca(), p);
    return con.Escalar("SELECT NOME FROM CLIENTE_TESTE WHERE ID = 1").ComoTexto();
}

Tmpfs::Tmpfs(std::string pasta, const std::string& opcoes, bool somenteLeitura) : pasta_(std::move(pasta)) {
    fs::create_directories(pasta_);
    montado_ = ::mount("tmpfs", pasta_.c_str(), "tmpfs", somenteLeitura ? MS_RDONLY : 0, opcoes.c_str()) == 0;
    if (montado_ && !somenteLeitura) ::chmod(pasta_.c_str(), 0777);
}

Tmpfs::~Tmpfs() {
    if (montado_) ::umount2(pasta_.c_str(), MNT_DETACH);
}

void Tmpfs::Encher() {
    std::FILE* f = std::fopen((pasta_ + "/enchimento").c_str(), "wb");
    if (!f) return;
    std::vector<char> bloco(4096, 'x');
    while (std::fwrite(bloco.data(), 1, bloco.size(), f) == bloco.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
}

int Rodar(const std::string& comando, std::string* saida) {
    FILE* f = ::popen(comando.c_str(), "r");
    if (!f) return -1;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        if (saida) saida->append(buf, n);
    const int st = ::pclose(f);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace cfxt
