#include "core/threadpool.h"

#include <pthread.h>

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
        m_queue.push_back(std::move(task));
    }
    m_taskReady.notify_one();
}

void ThreadPool::workerLoop()
{
    // Take the small id at start so the workers' ids are fixed for their lifetime.
    (void)stdext::get_thread_id();
    runWorkerStartHook();

    std::unique_lock lock(m_mutex);
    for (;;) {
        m_taskReady.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty())
            return; // stopping, and nothing left to run

        std::unique_ptr<TaskBase> task = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_running;
        lock.unlock();

        struct Finish
        {
            ThreadPool* pool;
            std::unique_lock<std::mutex>& lock;
            std::unique_ptr<TaskBase>& task;
            ~Finish()
            {
                task.reset(); // release what the task captured before reporting idle
                lock.lock();
                if (--pool->m_running == 0 && pool->m_queue.empty())
                    pool->m_idle.notify_all();
            }
        } finish{this, lock, task};
        runWorkerStartHook();
        task->run();
    }
}

void ThreadPool::waitForTasks()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && m_running == 0; });
}

void ThreadPool::destroy()
{
    {
        std::unique_lock lock(m_mutex);
        if (m_destroyed)
            return;
        m_destroyed = true;
        m_idle.wait(lock, [this] { return m_queue.empty() && m_running == 0; });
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

std::unique_ptr<ThreadPool> g_threadPool =
    std::make_unique<ThreadPool>(computeThreadPoolSize(std::thread::hardware_concurrency()));

void destroyThreadPool()
{
    if (g_threadPool) {
        g_threadPool->destroy();
        g_threadPool.reset();
    }
}
