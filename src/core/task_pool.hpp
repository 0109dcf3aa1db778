#pragma once

#include "core/result.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace tolvane {

// The asynchronous task pool: a few workers for tasks, a timer for delayed
// continuations (a wait holds no thread), and separate threads for blocking
// work, so a slow OS call never starves the workers. Tasks are fire-and-forget:
// nothing awaits, cancels or limits them.
class TaskPool {
public:
    using Task = std::function<void()>;

    explicit TaskPool(unsigned workers = 0, unsigned max_blocking_threads = 64);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Runs the task on a worker.
    void spawn(Task task);
    // Runs the task on a worker once the delay has passed.
    void spawn_after(std::chrono::milliseconds delay, Task task);

    // Runs work on a blocking thread and hands its outcome to done, on a
    // worker. An exception leaving work, or a thread that cannot start, gives
    // an error result describing it instead.
    template <typename T>
    void spawn_blocking(std::function<Result<T>()> work, std::function<void(Result<T>)> done)
    {
        start_blocking([work = std::move(work), done = std::move(done)](Shared& shared,
                                                                        const std::string* failure) mutable {
            if (failure) {
                shared.push_task([done = std::move(done), text = *failure]() mutable { done(fail(text)); });
                return;
            }
            auto outcome = run_guarded<T>(work);
            // The work's captures go before anyone hears the outcome.
            work = nullptr;
            shared.push_task([done = std::move(done), outcome = std::move(outcome)]() mutable {
                done(std::move(outcome));
            });
        });
    }

    [[nodiscard]] unsigned worker_count() const { return static_cast<unsigned>(m_workers.size()); }

private:
    struct Shared;
    using BlockingJob = std::function<void(Shared&, const std::string* failure)>;

    template <typename T>
    static Result<T> run_guarded(std::function<Result<T>()>& work)
    {
        try {
            return work();
        } catch (const std::exception& error) {
            return fail(std::string("blocking task failed: ") + error.what());
        } catch (...) {
            return fail(std::string("blocking task failed"));
        }
    }

    // Runs job(shared, nullptr) on a blocking thread, or job(shared, &why)
    // on the caller when no blocking thread can be had.
    void start_blocking(BlockingJob job);

    struct Timed {
        std::chrono::steady_clock::time_point due;
        std::uint64_t sequence;
        Task task;
        bool operator>(const Timed& other) const
        {
            return due != other.due ? due > other.due : sequence > other.sequence;
        }
    };

    // State the blocking threads share with the pool. They keep it alive: a
    // thread still inside its job when the pool stops is let go (a download
    // may block in the OS for long and must not hold up exit), and anything
    // it queues afterwards is dropped.
    struct Shared {
        std::mutex mutex;
        std::condition_variable work_ready;
        std::condition_variable timer_changed;
        std::condition_variable blocking_ready;
        std::condition_variable blocking_left_job;
        std::deque<Task> tasks;
        std::priority_queue<Timed, std::vector<Timed>, std::greater<>> timers;
        std::deque<BlockingJob> blocking_jobs;
        std::uint64_t timer_sequence = 0;
        unsigned blocking_threads = 0;
        unsigned idle_blocking_threads = 0;
        // Blocking threads inside a job, and those that left their loop and
        // are still to be joined.
        std::vector<std::thread::id> busy_blocking;
        std::vector<std::thread::id> ended_blocking;
        unsigned max_blocking_threads = 64;
        bool stopping = false;

        void push_task(Task task);
    };

    static void worker_loop(Shared& shared);
    static void timer_loop(Shared& shared);
    static void blocking_loop(std::shared_ptr<Shared> shared);

    // Takes the threads that left their loop out of m_blocking; the caller
    // joins them without the lock. Called with the lock held.
    std::vector<std::thread> take_ended_blocking();

    std::shared_ptr<Shared> m_shared;
    std::vector<std::thread> m_workers;
    std::thread m_timer;
    // Every blocking thread not yet joined; guarded by m_shared->mutex.
    std::vector<std::thread> m_blocking;
};

} // namespace tolvane
