#pragma once
// One launcher at a time: an exclusive flock on a lock file named after the
// launcher's mutex, "BrevantZirevadiUnica", held until the process ends.
#include <string>

class InstanciaUnica
{
public:
    static constexpr const char* Nome = "BrevantZirevadiUnica";

    InstanciaUnica() = default;
    ~InstanciaUnica();
    InstanciaUnica(const InstanciaUnica&) = delete;
    InstanciaUnica& operator=(const InstanciaUnica&) = delete;

    // The folder of the lock file: $XDG_RUNTIME_DIR, or /tmp.
    static std::string pastaPadrao();
    // The lock file in that folder (per user under /tmp).
    static std::string arquivo(const std::string& pasta);

    // False only when another launcher holds the lock. A lock file that cannot be
    // made lets this launcher run, as a mutex that cannot be created would.
    bool adquirir(const std::string& pasta);

private:
    int m_fd = -1;
};
