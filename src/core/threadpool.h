#pragma once
// The process's one pool of worker threads: a fixed set of workers taking tasks
// from one queue in the order they were handed in. Tasks may be handed in from any
// thread; `destroy` must not be called from one of the pool's own workers.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

// The number of workers for a machine with the given hardware thread count (0 when
// the system does not report it): the count less one, clamped to 2..12, computed on
// a signed 8-bit value.
int computeThreadPoolSize(unsigned hardwareThreads);

// The hardware threads the calling thread may run on (its CPU affinity; the
// machine's count where that cannot be read): a process confined to some of the
// machine's cores starts no more workers than those cores can take, where the
// machine's count had them wake beside the threads already filling every core.
unsigned availableHardwareThreads();

class ThreadPool
{
public:
    explicit ThreadPool(int workers);
    ~ThreadPool();

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues `task`; its result, or the exception it throws, is stored in the future.
    template<typename F>
    auto submit(F&& task) -> std::future<std::invoke_result_t<std::decay_t<F>>>
    {
        using Result = std::invoke_result_t<std::decay_t<F>>;
        std::packaged_task<Result()> packaged(std::forward<F>(task));
        std::future<Result> future = packaged.get_future();
        push(std::make_unique<Task<std::packaged_task<Result()>>>(std::move(packaged)));
        return future;
    }

    // Queues `task` without a result; a standard exception it throws is logged.
    template<typename F>
    void detach(F&& task)
    {
        push(std::make_unique<DetachedTask<std::decay_t<F>>>(std::forward<F>(task)));
    }

    // A task its owner hands in again and again (a frame's drawing): queuing it and
    // waiting for it allocate nothing. One run at a time; the owner keeps it until
    // the run it handed in last has ended.
    class RecurringTask
    {
    public:
        explicit RecurringTask(std::function<void()> work) : m_work(std::move(work)) {}
        RecurringTask(const RecurringTask&) = delete;
        RecurringTask& operator=(const RecurringTask&) = delete;

        // Waits for the run handed in last (at once when none is pending) and throws
        // what it threw.
        void wait();
        bool isPending() const { return !m_done.load(std::memory_order_acquire); }

    private:
        friend class ThreadPool;
        void run();

        std::function<void()> m_work;
        std::exception_ptr m_error;
        std::atomic<bool> m_done{true};
    };

    // Queues a run of `task`, which must not be pending.
    void post(RecurringTask& task);

    // Blocks until no task is queued or running.
    void waitForTasks();

    // Waits until no task is queued or running, then stops and joins the workers.
    // Idempotent; tasks handed in afterwards are refused (std::runtime_error).
    void destroy();

    int getThreadCount() const { return static_cast<int>(m_workers.size()); }

    // A function every worker of every pool runs once on its own thread: at the
    // worker's start, or, for workers already running when it is set, before the
    // next task they take. The crash handler gives each thread its signal stack
    // this way; the pool is built during static construction, before the handler.
    // Null removes it. Any thread.
    using WorkerStartHook = void (*)();
    static void setWorkerStartHook(WorkerStartHook hook);

private:
    struct TaskBase
    {
        virtual ~TaskBase() = default;
        virtual void run() = 0;
    };
    template<typename F>
    struct Task final : TaskBase
    {
        explicit Task(F&& f) : fn(std::move(f)) {}
        void run() override { fn(); }
        F fn;
    };
    template<typename F>
    struct DetachedTask final : TaskBase
    {
        template<typename G>
        explicit DetachedTask(G&& g) : fn(std::forward<G>(g)) {}
        void run() override
        {
            try {
                fn();
            } catch (const std::exception& e) {
                reportDetachedFailure(e);
            }
        }
        F fn;
    };

    static void reportDetachedFailure(const std::exception& e);
    static void runWorkerStartHook();
    void push(std::unique_ptr<TaskBase> task);
    void workerLoop();

    // A queued task: owned (run once, then deleted) or a recurring one of its owner.
    struct Queued
    {
        TaskBase* owned = nullptr;
        RecurringTask* recurring = nullptr;
    };
    // The queue is a ring that grows only when full: a steady flow of tasks moves no
    // memory. Under the mutex.
    void enqueue(const Queued& entry);
    Queued dequeue();
    bool queueEmpty() const { return m_queueSize == 0; }

    std::mutex m_mutex;
    std::condition_variable m_taskReady;
    std::condition_variable m_idle;
    std::vector<Queued> m_queue;
    size_t m_queueHead = 0;
    size_t m_queueSize = 0;
    std::vector<std::thread> m_workers;
    int m_running = 0;
    bool m_stopping = false;
    bool m_destroyed = false;
};

// Created during static construction with computeThreadPoolSize(availableHardwareThreads())
// workers; cleared by destroyThreadPool in the application's teardown.
extern std::unique_ptr<ThreadPool> g_threadPool;

// Waits for the pool's work, joins its workers and clears g_threadPool.
void destroyThreadPool();
