// Dispatcher hand-over cost: adding events and running them in the next pass.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "core/eventdispatcher.h"

// Counts allocations of the measuring thread while a dispatcher benchmark runs, to
// show that an added event costs one allocation (the event with its control block)
// and nothing else once the vectors have grown. Other benchmarks of this program
// only pay the test of the flag.
namespace {
thread_local bool t_counting = false;
thread_local uint64_t t_allocations = 0;
}

// The replacements below pair malloc with free, which GCC cannot see through when
// it inlines them next to new-expressions of this file.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    if (t_counting)
        ++t_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// One producer (the polling thread itself): add `batch` events, then one poll.
void BM_AddPoll_OneProducer(benchmark::State& state)
{
    const auto batch = static_cast<int>(state.range(0));
    EventDispatcher dispatcher;
    dispatcher.init();
    uint64_t counter = 0;
    // Warm up so vectors reach their working capacity.
    for (int i = 0; i < 4; ++i) {
        for (int n = 0; n < batch; ++n)
            dispatcher.addEvent([&counter] { ++counter; });
        dispatcher.poll();
    }
    t_counting = true;
    const uint64_t allocationsBefore = t_allocations;
    for (auto _ : state) {
        for (int n = 0; n < batch; ++n)
            dispatcher.addEvent([&counter] { ++counter; });
        dispatcher.poll();
    }
    t_counting = false;
    const double events = double(state.iterations()) * batch;
    benchmark::DoNotOptimize(counter);
    state.counters["ns_per_event"] =
        benchmark::Counter(events, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_event"] = double(t_allocations - allocationsBefore) / events;
    state.SetItemsProcessed(int64_t(events));
}
BENCHMARK(BM_AddPoll_OneProducer)->Arg(1)->Arg(64)->Arg(1024);

// Eight producer threads add while the consumer polls until all have run.
void BM_AddPoll_EightProducers(benchmark::State& state)
{
    constexpr int Producers = 8;
    const auto perProducer = static_cast<int>(state.range(0));
    EventDispatcher dispatcher;
    dispatcher.init();
    for (auto _ : state) {
        uint64_t consumed = 0;
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int p = 0; p < Producers; ++p) {
            threads.emplace_back([&] {
                ++ready;
                while (!go.load(std::memory_order_acquire)) {
                }
                for (int n = 0; n < perProducer; ++n)
                    dispatcher.addEvent([&consumed] { ++consumed; });
            });
        }
        while (ready.load() < Producers) {
        }
        go.store(true, std::memory_order_release);
        while (consumed < uint64_t(Producers) * perProducer)
            dispatcher.poll();
        for (auto& t : threads)
            t.join();
    }
    const double events = double(state.iterations()) * Producers * perProducer;
    state.counters["ns_per_event"] =
        benchmark::Counter(events, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(events));
}
BENCHMARK(BM_AddPoll_EightProducers)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);

// The floor under add+poll: creating, running and releasing one shared event
// (a script-visible object, so its weak self-reference is set up too).
void BM_SharedEventAlone(benchmark::State& state)
{
    uint64_t counter = 0;
    for (auto _ : state) {
        auto event = std::make_shared<Event>("Event", [&counter] { ++counter; });
        EventPtr queued = event; // the queue's copy
        event.reset();           // the caller lets go
        queued->execute();
    }
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_SharedEventAlone);

// A poll with nothing to do (the per-pass floor of each loop).
void BM_EmptyPoll(benchmark::State& state)
{
    EventDispatcher dispatcher;
    dispatcher.init();
    for (auto _ : state)
        dispatcher.poll();
}
BENCHMARK(BM_EmptyPoll);

} // namespace
