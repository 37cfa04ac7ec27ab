// The frame probe: preloaded into a measured program, it counts every heap
// allocation per thread (malloc, calloc, realloc, the aligned forms; operator new
// goes through malloc) and every buffer swap (eglSwapBuffers, glXSwapBuffers) into
// the file named by VELMORA_FRAMEPROBE_FILE. Nothing of it is in the client's build.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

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

__attribute__((constructor)) void mapCounters()
{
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

inline void countAllocation()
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
}

inline void countFrame()
{
    if (counters)
        counters->frames.fetch_add(1, std::memory_order_relaxed);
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
    countAllocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    countAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size)
{
    countAllocation();
    return __libc_realloc(p, size);
}

void* memalign(size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    countAllocation();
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

void glXSwapBuffers(void* display, unsigned long drawable)
{
    static const auto real = next<void (*)(void*, unsigned long)>("glXSwapBuffers");
    countFrame();
    real(display, drawable);
}
}
