#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/logger.h"
#include "core/stdext/threadid.h"
#include "core/threadpool.h"

namespace {

TEST(ThreadPoolSizeTest, HardwareThreadsLessOneClampedToTwoToTwelve)
{
    struct Case
    {
        unsigned hardware;
        int workers;
    };
    const Case cases[] = {
        {0, 2}, // not reported
        {1, 2}, {2, 2}, {3, 2}, {4, 3}, {8, 7}, {13, 12}, {32, 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(computeThreadPoolSize(c.hardware), c.workers) << c.hardware << " hardware threads";
}

// A thread confined to some cores counts those cores, not the machine's.
TEST(ThreadPoolSizeTest, AvailableHardwareThreadsFollowTheAffinity)
{
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
    EXPECT_EQ(availableHardwareThreads(), static_cast<unsigned>(CPU_COUNT(&before)));
    int first = 0;
    while (!CPU_ISSET(first, &before))
        ++first;
    std::thread confined([first] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
        EXPECT_EQ(availableHardwareThreads(), 1u);
    });
    confined.join();
}

TEST(ThreadPoolGlobalTest, BuiltDuringStaticConstructionAndMainKeepsIdZero)
{
    ASSERT_TRUE(g_threadPool);
    EXPECT_EQ(g_threadPool->getThreadCount(), computeThreadPoolSize(availableHardwareThreads()));
    EXPECT_EQ(stdext::get_thread_id(), 0);

    // Every worker has an id of its own, none of them the main thread's.
    const int workers = g_threadPool->getThreadCount();
    std::mutex mutex;
    std::set<uint16_t> ids;
    std::atomic<int> arrived{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<std::future<void>> tasks;
    for (int i = 0; i < workers; ++i) {
        tasks.push_back(g_threadPool->submit([&] {
            {
                std::lock_guard lock(mutex);
                ids.insert(stdext::get_thread_id());
            }
            ++arrived;
            released.wait(); // keeps every worker busy until all have reported
        }));
    }
    while (arrived.load() < workers)
        std::this_thread::yield();
    release.set_value();
    for (auto& t : tasks)
        t.get();
    EXPECT_EQ(ids.size(), size_t(workers));
    EXPECT_EQ(ids.count(0), 0u);
}

TEST(ThreadPoolTest, OneWorkerRunsTasksInSubmissionOrder)
{
    ThreadPool pool(1);
    std::vector<int> order;
    std::vector<std::future<void>> futures;
    for (int i = 0; i < 100; ++i)
        futures.push_back(pool.submit([&order, i] { order.push_back(i); }));
    for (auto& f : futures)
        f.get();
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(ThreadPoolTest, FutureCarriesResultOrException)
{
    ThreadPool pool(2);
    auto value = pool.submit([] { return 42; });
    auto failure = pool.submit([]() -> int { throw std::runtime_error("task failed"); });
    EXPECT_EQ(value.get(), 42);
    EXPECT_THROW(failure.get(), std::runtime_error);

    // A finished task's future is ready without waiting.
    auto ready = pool.submit([] {});
    pool.waitForTasks();
    EXPECT_EQ(ready.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

TEST(ThreadPoolTest, ARecurringTaskRunsEachTimeItIsPostedInTurnWithTheOthers)
{
    // Forty rounds take the queue's ring round several times.
    ThreadPool pool(1);
    std::vector<int> order;
    ThreadPool::RecurringTask recurring([&] { order.push_back(-1); });
    for (int round = 0; round < 40; ++round) {
        auto before = pool.submit([&order, round] { order.push_back(round); });
        pool.post(recurring);
        recurring.wait();
        EXPECT_FALSE(recurring.isPending());
        before.get();
        ASSERT_EQ(order.size(), size_t(2 * round + 2));
        EXPECT_EQ(order[2 * round], round) << "queued before it, run before it";
        EXPECT_EQ(order[2 * round + 1], -1);
    }

    // A failure reaches the wait once; the next run is clean.
    bool fail = true;
    ThreadPool::RecurringTask failing([&] {
        if (fail)
            throw std::runtime_error("draw failed");
    });
    pool.post(failing);
    EXPECT_THROW(failing.wait(), std::runtime_error);
    EXPECT_NO_THROW(failing.wait());
    fail = false;
    pool.post(failing);
    EXPECT_NO_THROW(failing.wait());
}

TEST(ThreadPoolTest, DetachedTaskRunsAndItsFailureIsLogged)
{
    ThreadPool pool(2);
    std::atomic<int> runs{0};
    pool.detach([&runs] { ++runs; });
    pool.detach([] { throw std::runtime_error("detached failed"); });
    pool.waitForTasks();
    EXPECT_EQ(runs.load(), 1);
    const auto history = g_logger.getHistory();
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back().text, "Thread pool task failed: detached failed");
    EXPECT_EQ(history.back().level, Fw::LogError);
}

TEST(ThreadPoolTest, OneLongTaskLeavesTheOtherWorkerForTheRest)
{
    // Like the logic loop, which holds one worker for the whole run.
    ThreadPool pool(2);
    std::promise<void> stop;
    auto longTask = pool.submit([stopped = stop.get_future()]() mutable { stopped.wait(); });
    std::vector<int> order;
    std::vector<std::future<void>> draws;
    for (int i = 0; i < 3; ++i)
        draws.push_back(pool.submit([&order, i] { order.push_back(i); }));
    for (auto& d : draws)
        d.get(); // completes while the long task still runs
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_NE(longTask.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    stop.set_value();
    longTask.get();
}

TEST(ThreadPoolTest, DestroyWaitsForQueuedRunningAndFollowUpTasks)
{
    ThreadPool pool(3);
    std::atomic<int> done{0};
    for (int i = 0; i < 50; ++i) {
        pool.detach([&pool, &done, i] {
            if (i % 10 == 0)
                pool.detach([&done] { ++done; }); // handed in while destroy waits
            ++done;
        });
    }
    pool.destroy();
    EXPECT_EQ(done.load(), 55);
    EXPECT_THROW(pool.submit([] {}), std::runtime_error);
    pool.destroy(); // idempotent
}

std::mutex s_hookMutex;
std::map<std::thread::id, int> s_hookRuns;
thread_local bool t_hooked = false;

void recordWorkerStart()
{
    t_hooked = true;
    std::lock_guard lock(s_hookMutex);
    ++s_hookRuns[std::this_thread::get_id()];
}

TEST(ThreadPoolTest, WorkerStartHookRunsOnceOnEveryWorkerBeforeItsTasks)
{
    // The global pool's workers start during static construction; under load one may
    // reach its start only now. Hold every one of them in a task at once, so each has
    // started before the hook is set and only this test's pools can run it.
    const int globalWorkers = g_threadPool->getThreadCount();
    std::atomic<int> arrived{0};
    std::vector<std::future<void>> started;
    for (int i = 0; i < globalWorkers; ++i)
        started.push_back(g_threadPool->submit([&arrived, globalWorkers] {
            ++arrived;
            while (arrived.load() < globalWorkers)
                std::this_thread::yield();
        }));
    for (auto& s : started)
        s.get();

    // A worker already running when the hook is set, as the global pool's are.
    ThreadPool before(1);
    EXPECT_FALSE(before.submit([] { return t_hooked; }).get());

    ThreadPool::setWorkerStartHook(&recordWorkerStart);
    ThreadPool after(2);
    std::vector<std::future<bool>> hooked;
    for (int i = 0; i < 20; ++i) {
        hooked.push_back(before.submit([] { return t_hooked; }));
        hooked.push_back(after.submit([] { return t_hooked; }));
    }
    for (auto& result : hooked)
        EXPECT_TRUE(result.get());
    before.destroy();
    after.destroy();
    ThreadPool::setWorkerStartHook(nullptr);

    std::lock_guard lock(s_hookMutex);
    EXPECT_EQ(s_hookRuns.size(), 3u) << "the running worker and both new ones";
    for (const auto& [thread, runs] : s_hookRuns)
        EXPECT_EQ(runs, 1);
}

TEST(ThreadPoolTest, DestroyThreadPoolClearsTheGlobal)
{
    auto saved = std::move(g_threadPool);
    g_threadPool = std::make_unique<ThreadPool>(2);
    std::atomic<int> done{0};
    for (int i = 0; i < 10; ++i)
        g_threadPool->detach([&done] { ++done; });
    destroyThreadPool();
    EXPECT_EQ(done.load(), 10);
    EXPECT_FALSE(g_threadPool);
    destroyThreadPool(); // nothing left to destroy
    g_threadPool = std::move(saved);
}

} // namespace
