/*
 * Replaces the global operator new so that each call adds one to a counter of the calling thread;
 * in address sanitizer builds the counter stays at zero.
 */
#include "allocationcount.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_COUNT_ALLOCATIONS 0
#else
#define VELMORA_COUNT_ALLOCATIONS 1
#endif

namespace {
thread_local uint64_t t_allocations = 0;
} // namespace

#if VELMORA_COUNT_ALLOCATIONS

// The replacements pair malloc with free, which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    ++t_allocations;
    // malloc may return null for zero bytes, which would look like exhausted memory here, so one
    // byte is requested.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace testalloc {

bool counting() { return VELMORA_COUNT_ALLOCATIONS != 0; }

uint64_t threadCount() { return t_allocations; }

} // namespace testalloc
