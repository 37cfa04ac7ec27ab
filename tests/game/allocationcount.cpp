#include "allocationcount.h"

#include <cstdlib>
#include <new>

namespace {
thread_local uint64_t t_allocations = 0;
} // namespace

// The replacements pair malloc with free, which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    ++t_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace testalloc {

uint64_t threadCount() { return t_allocations; }

} // namespace testalloc
