#pragma once
// A one-byte lock for very short critical sections (a dispatcher slot, a draw
// pool's hand-over). Waiters spin reading the byte, so the cache line is not
// bounced by writes while the holder works. Usable from any thread.
#include <atomic>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

class SpinLock
{
public:
    SpinLock() = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void lock() noexcept
    {
        while (m_state.exchange(1, std::memory_order_acquire) != 0) {
            while (m_state.load(std::memory_order_relaxed) != 0)
                pause();
        }
    }

    bool try_lock() noexcept { return m_state.exchange(1, std::memory_order_acquire) == 0; }

    void unlock() noexcept { m_state.store(0, std::memory_order_release); }

private:
    static void pause() noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    std::atomic<uint8_t> m_state{0};
};

static_assert(sizeof(SpinLock) == 1, "the lock is one byte");
