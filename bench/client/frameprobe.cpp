// The frame probe: preloaded into a measured program, it counts every heap
// allocation per thread (malloc, calloc, realloc, the aligned forms, operator new)
// and, apart, those of the program's own code (operator new, and the C forms called
// from the main executable), every buffer swap (eglSwapBuffers, glXSwapBuffers)
// with the time since the one before, and every draw call with the quads it draws
// (glDrawArrays), into the file named by VELMORA_FRAMEPROBE_FILE. Nothing of it is
// in the client's build.
#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <cstdlib>
#include <new>

#include "probe.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {

frameprobe::Counters* counters = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local frameprobe::ThreadSlot* slot = nullptr;

// The main executable's loaded segments: a C allocation called from there is the
// program's own.
uintptr_t programBegin = 0, programEnd = 0;

int findProgram(dl_phdr_info* info, size_t, void*)
{
    // The first object listed is the main program.
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        const uintptr_t end = begin + segment.p_memsz;
        if (programBegin == 0 || begin < programBegin)
            programBegin = begin;
        if (end > programEnd)
            programEnd = end;
    }
    return 1;
}

__attribute__((constructor)) void mapCounters()
{
    dl_iterate_phdr(findProgram, nullptr);
    const char* path = std::getenv(frameprobe::FileVariable);
    if (!path)
        return;
    const int fd = ::open(path, O_RDWR);
    if (fd < 0)
        return;
    void* shared = ::mmap(nullptr, sizeof(frameprobe::Counters), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (shared != MAP_FAILED)
        counters = static_cast<frameprobe::Counters*>(shared);
}

inline void countAllocation(bool own)
{
    if (!counters)
        return;
    if (!slot) {
        const int index = counters->usedSlots.fetch_add(1, std::memory_order_relaxed);
        if (index >= frameprobe::Slots)
            return; // more threads than slots: the rest go uncounted
        slot = &counters->threads[index];
        slot->tid.store(static_cast<int32_t>(::syscall(SYS_gettid)), std::memory_order_relaxed);
    }
    slot->allocations.fetch_add(1, std::memory_order_relaxed);
    if (own)
        slot->ownAllocations.fetch_add(1, std::memory_order_relaxed);
}

inline bool fromProgram(void* caller)
{
    const auto at = reinterpret_cast<uintptr_t>(caller);
    return at >= programBegin && at < programEnd;
}

#define COUNT_C_ALLOCATION() countAllocation(fromProgram(__builtin_return_address(0)))

void* newMemory(size_t size)
{
    countAllocation(true);
    if (size == 0)
        size = 1;
    void* p = __libc_malloc(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void* newAligned(size_t size, size_t alignment)
{
    countAllocation(true);
    if (size == 0)
        size = 1;
    void* p = __libc_memalign(alignment, size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

inline void countFrame()
{
    if (!counters)
        return;
    counters->frames.fetch_add(1, std::memory_order_relaxed);
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t ns = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    const int64_t last = counters->lastSwapNs.exchange(ns, std::memory_order_relaxed);
    if (last == 0)
        return;
    const int64_t bucket = (ns - last) / int64_t(frameprobe::IntervalBucketMs * 1e6);
    counters->swapIntervals[std::min<int64_t>(bucket, frameprobe::IntervalBuckets - 1)].fetch_add(
        1, std::memory_order_relaxed);
}

template <typename F>
F next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

void* malloc(size_t size)
{
    COUNT_C_ALLOCATION();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    COUNT_C_ALLOCATION();
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size)
{
    COUNT_C_ALLOCATION();
    return __libc_realloc(p, size);
}

void* memalign(size_t alignment, size_t size)
{
    COUNT_C_ALLOCATION();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    COUNT_C_ALLOCATION();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    COUNT_C_ALLOCATION();
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

unsigned eglSwapBuffers(void* display, void* surface)
{
    static const auto real = next<unsigned (*)(void*, void*)>("eglSwapBuffers");
    countFrame();
    return real(display, surface);
}

void glDrawArrays(unsigned mode, int first, int count)
{
    static const auto real = next<void (*)(unsigned, int, int)>("glDrawArrays");
    if (counters) {
        counters->drawCalls.fetch_add(1, std::memory_order_relaxed);
        const int quads = mode == 4 ? count / 6 : mode == 5 ? (count - 2) / 2 : 0; // triangles, strip
        if (quads > 0)
            counters->quads.fetch_add(static_cast<uint64_t>(quads), std::memory_order_relaxed);
    }
    real(mode, first, count);
}

void glXSwapBuffers(void* display, unsigned long drawable)
{
    static const auto real = next<void (*)(void*, unsigned long)>("glXSwapBuffers");
    countFrame();
    real(display, drawable);
}
}

// operator new and its forms: the program's own allocations. (delete needs no
// form of its own: the memory is the C library's.)
void* operator new(size_t size) { return newMemory(size); }
void* operator new[](size_t size) { return newMemory(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return newMemory(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(size_t size, std::align_val_t alignment) { return newAligned(size, size_t(alignment)); }
void* operator new[](size_t size, std::align_val_t alignment) { return newAligned(size, size_t(alignment)); }
