#pragma once
// The counters the frame probe (libvelmora_frameprobe.so, loaded with LD_PRELOAD)
// keeps in a file shared with the benchmark: the swapped frames of the process and
// the heap allocations of each of its threads, by kernel thread id. Written with
// relaxed atomics by the probed process, read at any time by the benchmark.
#include <atomic>
#include <cstdint>

namespace frameprobe {

constexpr int Slots = 512;
constexpr int IntervalBuckets = 4 * 100 + 1;
constexpr double IntervalBucketMs = 0.25;

struct ThreadSlot
{
    std::atomic<int32_t> tid;
    // Every allocation, and those of the program's own code: operator new, and
    // malloc called from the main executable (not from the graphics driver or
    // the system's libraries).
    std::atomic<uint64_t> allocations;
    std::atomic<uint64_t> ownAllocations;
};

struct Counters
{
    std::atomic<uint64_t> frames;
    // glDrawArrays: the calls, and the quads they draw (six vertices of triangles,
    // or a strip of four).
    std::atomic<uint64_t> drawCalls;
    std::atomic<uint64_t> quads;
    // The time between one buffer swap and the next, in quarter milliseconds (the
    // last bucket holds every longer one), and the clock of the last swap.
    std::atomic<uint64_t> swapIntervals[IntervalBuckets];
    std::atomic<int64_t> lastSwapNs;
    std::atomic<int32_t> usedSlots;
    ThreadSlot threads[Slots];
};

// The environment variable naming the counters' file.
constexpr const char* FileVariable = "VELMORA_FRAMEPROBE_FILE";

} // namespace frameprobe
