#include "launcher/instancia.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

InstanciaUnica::~InstanciaUnica()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::string InstanciaUnica::pastaPadrao()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info{};
    if (runtime && *runtime && ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode))
        return runtime;
    return "/tmp";
}

std::string InstanciaUnica::arquivo(const std::string& pasta)
{
    // /tmp is shared by every user: each gets a name of its own there.
    if (pasta == "/tmp")
        return pasta + "/" + Nome + "-" + std::to_string(::getuid()) + ".lock";
    return pasta + "/" + Nome + ".lock";
}

bool InstanciaUnica::adquirir(const std::string& pasta)
{
    if (m_fd >= 0)
        return true;
    // No link followed and no handle passed on to the client.
    const int fd = ::open(arquivo(pasta).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return true;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        const bool outro = errno == EWOULDBLOCK;
        ::close(fd);
        return !outro;
    }
    m_fd = fd;
    return true;
}
