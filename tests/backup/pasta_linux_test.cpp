// Where an installed Cofrix keeps its files on Linux: HOME, XDG_DATA_HOME, a read-only program
// folder (a mounted tmpfs) and the folder's mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "backup/cofrix.h"
#include "tests/backup/apoio_cofrix.h"

using namespace zv;

namespace {

// An installed Cofrix (in /usr/bin, not writable by the desktop user) keeps its files in the
// user's own folder; a folder it may write, or COFRIX_PASTA, stays as it is.
TEST(CofrixPasta, InstaladoUsaAPastaDoUsuario) {
    cfxt::PastaPrograma pasta;
    cfxt::Tmpfs leitura(pasta / "bin", "size=64k", true);
    if (!leitura.Montado()) GTEST_SKIP() << "mounting a tmpfs needs root";
    ::setenv("HOME", (pasta / "casa").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(PastaCofrix(pasta / "bin/", nullptr), pasta / "casa/.local/share/Cofrix/");
    struct stat st {};
    ASSERT_EQ(::stat((pasta / "casa/.local/share/Cofrix").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ::setenv("XDG_DATA_HOME", (pasta / "dados").c_str(), 1);
    EXPECT_EQ(PastaCofrix(pasta / "bin/", nullptr), pasta / "dados/Cofrix/");
    EXPECT_EQ(PastaCofrix(pasta / "bin/", (pasta / "bin/").c_str()), pasta / "bin/");
    EXPECT_EQ(PastaCofrix(pasta.Caminho(), nullptr), pasta.Caminho());
}

}  // namespace
