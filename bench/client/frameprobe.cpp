// The frame probe: preloaded into a measured program, it counts every heap
// allocation per thread (malloc, calloc, realloc, the aligned forms, operator new)
// and, apart, those of the program's own code (operator new, and the C forms called
// from the main executable), every buffer swap (eglSwapBuffers, glXSwapBuffers)
// with the time since the one before, and every draw call with the quads it draws
// (glDrawArrays), into the file named by VELMORA_FRAMEPROBE_FILE. Nothing of it is
// in the client's build.
//
// To find where the own allocations of one thread come from, set
// VELMORA_FRAMEPROBE_TRACE to the thread's name (its first characters: "logic",
// "pool"; "main" is the main thread) and VELMORA_FRAMEPROBE_TRACE_FILE to a file
// name (each process writes NAME.<pid>): from VELMORA_FRAMEPROBE_TRACE_AFTER
// seconds after start (4 by default), for VELMORA_FRAMEPROBE_TRACE_FOR seconds (5),
// every own allocation of those threads writes a line there, "A <size> <return addresses>"
// in hex, after a first line "B <load address of the program> <its path>".
// bench/client/tracereport.py sums the lines into call stacks with their counts.
#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <execinfo.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <cstdlib>
#include <cstring>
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

// ---- Tracing the own allocations of chosen threads ----
int traceFd = -1;
char traceThread[16] = {};
int64_t traceFromNs = 0, traceUntilNs = 0;
uintptr_t programLoad = 0;
// 0 not decided yet, 1 traced, 2 not; and a guard against the tracer's own allocations.
__attribute__((tls_model("initial-exec"))) thread_local int traceState = 0;
__attribute__((tls_model("initial-exec"))) thread_local bool tracing = false;

int64_t monotonicNs()
{
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

char* putHex(char* out, uintptr_t value)
{
    char digits[2 * sizeof(uintptr_t)];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value & 15];
        value >>= 4;
    } while (value);
    while (n)
        *out++ = digits[--n];
    return out;
}

char* putDecimal(char* out, uintptr_t value)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (n)
        *out++ = digits[--n];
    return out;
}

int findProgramLoad(dl_phdr_info* info, size_t, void*)
{
    programLoad = info->dlpi_addr;
    return 1;
}

void openTrace()
{
    const char* thread = std::getenv("VELMORA_FRAMEPROBE_TRACE");
    const char* path = std::getenv("VELMORA_FRAMEPROBE_TRACE_FILE");
    if (!thread || !path || !*thread)
        return;
    std::strncpy(traceThread, thread, sizeof(traceThread) - 1);
    const char* after = std::getenv("VELMORA_FRAMEPROBE_TRACE_AFTER");
    traceFromNs = monotonicNs() + int64_t((after ? std::atof(after) : 4.0) * 1e9);
    const char* span = std::getenv("VELMORA_FRAMEPROBE_TRACE_FOR");
    traceUntilNs = traceFromNs + int64_t((span ? std::atof(span) : 5.0) * 1e9);
    dl_iterate_phdr(findProgramLoad, nullptr);
    // One file a process: the benchmark starts the hand-written loop after the client.
    char named[4096];
    char* end = named + std::min<size_t>(std::strlen(path), sizeof(named) - 24);
    std::memcpy(named, path, size_t(end - named));
    *end++ = '.';
    *putDecimal(end, uintptr_t(::getpid())) = 0;
    traceFd = ::open(named, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    if (traceFd < 0)
        return;
    char line[4200] = "B ";
    char* out = putHex(line + 2, programLoad);
    *out++ = ' ';
    const ssize_t n = ::readlink("/proc/self/exe", out, 4096);
    out += n > 0 ? n : 0;
    *out++ = '\n';
    (void)!::write(traceFd, line, size_t(out - line));
}

void traceAllocation(size_t size)
{
    if (traceFd < 0 || tracing || traceState == 2)
        return;
    const int64_t now = monotonicNs();
    if (now >= traceUntilNs) {
        traceState = 2;
        return;
    }
    if (traceState == 0) {
        if (now < traceFromNs)
            return;
        char name[17] = {};
        ::prctl(PR_GET_NAME, name, 0, 0, 0);
        const bool isMain = ::syscall(SYS_gettid) == ::getpid();
        const bool chosen = std::strcmp(traceThread, "main") == 0
                                ? isMain
                                : !isMain && std::strncmp(name, traceThread, std::strlen(traceThread)) == 0;
        traceState = chosen ? 1 : 2;
        if (traceState == 2)
            return;
    }
    tracing = true;
    void* frames[48];
    const int count = ::backtrace(frames, 48);
    char line[48 * 20 + 32] = "A ";
    char* out = putHex(line + 2, size);
    for (int i = 0; i < count; ++i) {
        *out++ = ' ';
        out = putHex(out, reinterpret_cast<uintptr_t>(frames[i]));
    }
    *out++ = '\n';
    (void)!::write(traceFd, line, size_t(out - line));
    tracing = false;
}

__attribute__((constructor)) void mapCounters()
{
    dl_iterate_phdr(findProgram, nullptr);
    openTrace();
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

inline void countAllocation(bool own, size_t size)
{
    if (own && traceFd >= 0)
        traceAllocation(size);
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

#define COUNT_C_ALLOCATION(size) countAllocation(fromProgram(__builtin_return_address(0)), size)

void* newMemory(size_t size)
{
    countAllocation(true, size);
    if (size == 0)
        size = 1;
    void* p = __libc_malloc(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void* newAligned(size_t size, size_t alignment)
{
    countAllocation(true, size);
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
    COUNT_C_ALLOCATION(size);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    COUNT_C_ALLOCATION(count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size)
{
    COUNT_C_ALLOCATION(size);
    return __libc_realloc(p, size);
}

void* memalign(size_t alignment, size_t size)
{
    COUNT_C_ALLOCATION(size);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    COUNT_C_ALLOCATION(size);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    COUNT_C_ALLOCATION(size);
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
