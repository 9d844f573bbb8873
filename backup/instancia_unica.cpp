#include "backup/instancia_unica.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace zv {

namespace {

class TravaSocketAbstrato : public ITravaInstancia {
public:
    explicit TravaSocketAbstrato(std::string nome) : nome_(std::move(nome)) {}
    ~TravaSocketAbstrato() override { Liberar(); }

    bool Adquirir() override {
        if (fd_ >= 0) return true;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // A leading NUL puts the name in the abstract namespace: no file, gone with the process.
        const size_t n = std::min(nome_.size(), sizeof a.sun_path - 1);
        std::memcpy(a.sun_path + 1, nome_.data(), n);
        const socklen_t tam = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), tam) != 0) {
            ::close(fd);
            return false;
        }
        fd_ = fd;
        return true;
    }

    void Liberar() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    std::string nome_;
    int fd_ = -1;
};

}  // namespace

std::unique_ptr<ITravaInstancia> CriarTravaInstancia(const std::string& nome) {
    return std::make_unique<TravaSocketAbstrato>(nome);
}

}  // namespace zv
