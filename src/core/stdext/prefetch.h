#pragma once
// Asks the processor to bring an object into the cache ahead of its use: for loops
// that follow pointers to objects scattered in memory, where each read would
// otherwise wait for memory in turn.
#include <cstddef>

namespace stdext {

// Every cache line of the object's bytes.
inline void prefetchObject(const void* object, size_t bytes)
{
    const auto* p = static_cast<const char*>(object);
    for (size_t offset = 0; offset < bytes; offset += 64)
        __builtin_prefetch(p + offset);
}

} // namespace stdext
