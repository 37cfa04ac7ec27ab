#include "core/stdext/threadid.h"

#include <atomic>

namespace stdext {

namespace {
std::atomic<uint16_t> g_lastThreadId{invalid_thread_id};
thread_local uint16_t t_threadId = invalid_thread_id;

// The main thread runs static construction; asking here fixes its id to 0 before
// any pool worker can ask.
const uint16_t s_mainThreadId = get_thread_id();
} // namespace

uint16_t get_thread_id()
{
    if (t_threadId == invalid_thread_id)
        t_threadId = static_cast<uint16_t>(g_lastThreadId.fetch_add(1, std::memory_order_relaxed) + 1);
    return t_threadId;
}

} // namespace stdext
