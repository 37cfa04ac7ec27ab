/*
 * Runs queued work on a fixed set of threads that share one mutex-guarded ring. Handing in a task
 * adds an entry and wakes one worker, which takes the oldest entry and runs it with the mutex
 * released. An owned task is deleted after its run; a recurring one stays with its owner, who
 * learns of the end through an atomic flag. Shutdown drains the queue first, then stops and joins
 * the workers.
 */
#include "core/threadpool.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>

#include "core/logger.h"
#include "core/stdext/threadid.h"

int computeThreadPoolSize(unsigned hardwareThreads)
{
    // An unreported count reads as 0 and ends at the lower bound like 1 or 2.
    const auto reported = static_cast<int8_t>(hardwareThreads);
    const auto workers = static_cast<int8_t>(reported - 1);
    // 8 hardware threads give 7 workers, and 32 give 31, cut to 12.
    return std::clamp<int>(workers, 2, 12);
}

namespace {
std::atomic<ThreadPool::WorkerStartHook> s_workerStartHook{nullptr};
// The hook this worker thread last ran.
thread_local ThreadPool::WorkerStartHook t_workerHookRun = nullptr;
} // namespace

void ThreadPool::setWorkerStartHook(WorkerStartHook hook) { s_workerStartHook.store(hook, std::memory_order_release); }

void ThreadPool::runWorkerStartHook()
{
    const WorkerStartHook hook = s_workerStartHook.load(std::memory_order_acquire);
    if (hook && hook != t_workerHookRun) {
        // Recorded before the call, so a hook that throws is not tried again by this thread before
        // every task.
        t_workerHookRun = hook;
        try {
            hook();
        } catch (const std::exception& e) {
            g_logger.error("Thread pool worker start failed: {}", e.what());
        }
    }
}

ThreadPool::ThreadPool(int workers)
{
    // The constructing thread (the main thread during static construction) takes its
    // small id before any worker can, so it keeps id 0.
    (void)stdext::get_thread_id();

    // At least one worker, even for zero or less: without one, queued tasks would never run and
    // waitForTasks would block for good.
    m_workers.reserve(static_cast<size_t>(std::max(workers, 1)));
    for (int i = 0; i < std::max(workers, 1); ++i) {
        m_workers.emplace_back([this] { workerLoop(); });
        // Named so that per-thread figures (top -H, /proc/<pid>/task) tell them apart.
        pthread_setname_np(m_workers.back().native_handle(), ("pool " + std::to_string(i)).c_str());
    }
}

ThreadPool::~ThreadPool() { destroy(); }

void ThreadPool::push(std::unique_ptr<TaskBase> task)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            throw std::runtime_error("thread pool is stopped");
        enqueue(Queued{task.get(), nullptr});
        // Ownership is given up only once the queue holds the pointer; if growing the ring throws,
        // the task is still deleted here.
        task.release();
    }
    m_taskReady.notify_one();
}

void ThreadPool::post(RecurringTask& task)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            throw std::runtime_error("thread pool is stopped");
        // Reset before the entry is queued and under the mutex, so no worker can finish the run
        // before its flag is cleared. A refused post leaves the flag alone, and wait does not
        // block on it.
        task.m_error = nullptr;
        task.m_done.store(false, std::memory_order_relaxed);
        enqueue(Queued{nullptr, &task});
    }
    m_taskReady.notify_one();
}

void ThreadPool::enqueue(const Queued& entry)
{
    if (m_queueSize == m_queue.size()) {
        // Full: unroll the ring into a larger one.
        std::vector<Queued> larger(std::max<size_t>(16, m_queue.size() * 2));
        for (size_t i = 0; i < m_queueSize; ++i)
            larger[i] = m_queue[(m_queueHead + i) % m_queue.size()];
        m_queue.swap(larger);
        m_queueHead = 0;
    }
    // With 16 slots, the head at 14 and 3 entries queued, the new one goes to slot 17 % 16 = 1.
    m_queue[(m_queueHead + m_queueSize) % m_queue.size()] = entry;
    ++m_queueSize;
}

ThreadPool::Queued ThreadPool::dequeue()
{
    // The queue must not be empty; the caller checks this under the same lock.
    const Queued entry = m_queue[m_queueHead];
    m_queueHead = (m_queueHead + 1) % m_queue.size();
    --m_queueSize;
    return entry;
}

void ThreadPool::RecurringTask::run()
{
    try {
        m_work();
    } catch (...) {
        m_error = std::current_exception();
    }
    // The release store pairs with the acquire in wait, so a waiter that sees the flag set also
    // sees m_error.
    m_done.store(true, std::memory_order_release);
    m_done.notify_all();
}

void ThreadPool::RecurringTask::wait()
{
    m_done.wait(false, std::memory_order_acquire);
    if (m_error) {
        // Taken out of the task first, so the failure is thrown once and a second wait returns
        // normally.
        std::exception_ptr error = std::move(m_error);
        m_error = nullptr;
        std::rethrow_exception(error);
    }
}

void ThreadPool::workerLoop()
{
    // Take the small id at start so the workers' ids are fixed for their lifetime.
    (void)stdext::get_thread_id();
    runWorkerStartHook();

    std::unique_lock lock(m_mutex);
    for (;;) {
        m_taskReady.wait(lock, [this] { return m_stopping || !queueEmpty(); });
        if (queueEmpty())
            return; // stopping, and nothing left to run

        const Queued entry = dequeue();
        std::unique_ptr<TaskBase> task(entry.owned);
        // Counted under the same lock as the dequeue, so a waiter cannot see an empty queue and no
        // running task while this one is in hand.
        ++m_running;
        lock.unlock();

        // Its destructor ends each round: it retakes the lock that the next wait needs and wakes
        // the idle waiters after the last task.
        struct Finish
        {
            ThreadPool* pool;
            std::unique_lock<std::mutex>& lock;
            std::unique_ptr<TaskBase>& task;
            ~Finish()
            {
                task.reset(); // release what the task captured before reporting idle
                lock.lock();
                if (--pool->m_running == 0 && pool->queueEmpty())
                    pool->m_idle.notify_all();
            }
        } finish{this, lock, task};
        runWorkerStartHook();
        if (task)
            task->run();
        else
            entry.recurring->run();
    }
}

void ThreadPool::waitForTasks()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return queueEmpty() && m_running == 0; });
}

void ThreadPool::destroy()
{
    {
        std::unique_lock lock(m_mutex);
        if (m_destroyed)
            return;
        m_destroyed = true;
        // The wait releases the mutex, so tasks still running can hand in more work; it is
        // accepted and run until m_stopping is set.
        m_idle.wait(lock, [this] { return queueEmpty() && m_running == 0; });
        m_stopping = true;
    }
    m_taskReady.notify_all();
    for (auto& worker : m_workers) {
        if (worker.joinable())
            worker.join();
    }
}

void ThreadPool::reportDetachedFailure(const std::exception& e)
{
    g_logger.error("Thread pool task failed: {}", e.what());
}

unsigned availableHardwareThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Process id 0 means the calling thread.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
    return std::thread::hardware_concurrency();
}

std::unique_ptr<ThreadPool> g_threadPool =
    std::make_unique<ThreadPool>(computeThreadPoolSize(availableHardwareThreads()));

void destroyThreadPool()
{
    if (g_threadPool) {
        // Called before reset, which clears the pointer ahead of deleting the pool: tasks still
        // draining can go on using g_threadPool.
        g_threadPool->destroy();
        g_threadPool.reset();
    }
}
