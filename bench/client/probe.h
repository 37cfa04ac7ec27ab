#pragma once
// The counters the frame probe (libvelmora_frameprobe.so, loaded with LD_PRELOAD)
// keeps in a file shared with the benchmark: the swapped frames of the process and
// the heap allocations of each of its threads, by kernel thread id. Written with
// relaxed atomics by the probed process, read at any time by the benchmark.
#include <atomic>
#include <cstdint>

namespace frameprobe {

constexpr int Slots = 512;

struct ThreadSlot
{
    std::atomic<int32_t> tid;
    std::atomic<uint64_t> allocations;
};

struct Counters
{
    std::atomic<uint64_t> frames;
    std::atomic<int32_t> usedSlots;
    ThreadSlot threads[Slots];
};

// The environment variable naming the counters' file.
constexpr const char* FileVariable = "VELMORA_FRAMEPROBE_FILE";

} // namespace frameprobe
