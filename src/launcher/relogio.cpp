/*
 * Supplies a monotonic millisecond count, which wraps after about 49.7 days, and a sleep.
 */
#include "launcher/relogio.h"

#include <ctime>

uint32_t RelogioDoSistema::milissegundos()
{
    struct timespec agora{};
    ::clock_gettime(CLOCK_MONOTONIC, &agora);
    return static_cast<uint32_t>(uint64_t(agora.tv_sec) * 1000u + uint64_t(agora.tv_nsec) / 1000000u);
}

void RelogioDoSistema::dormir(int milissegundos)
{
    if (milissegundos <= 0)
        return;
    struct timespec espera{milissegundos / 1000, (milissegundos % 1000) * 1000000L};
    // A signal cuts nanosleep short and the remainder lands in espera, so the loop completes the
    // wait.
    while (::nanosleep(&espera, &espera) != 0) {
    }
}
