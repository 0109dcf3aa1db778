#include "core/task_pool.hpp"

#include <algorithm>
#include <system_error>

namespace tolvane {

namespace {

// Idle blocking threads end after this long, so a burst of OCR calls does not
// leave threads behind for the rest of the run.
constexpr auto BLOCKING_IDLE_TIMEOUT = std::chrono::seconds(10);

void run_task(TaskPool::Task& task) noexcept
{
    // A task must not take a worker down: whatever escapes is dropped, and the
    // task's responder, destroyed unanswered, tells its page.
    try {
        task();
    } catch (...) {
    }
}

} // namespace

TaskPool::TaskPool(unsigned workers, unsigned max_blocking_threads) : m_shared(std::make_shared<Shared>())
{
    m_shared->max_blocking_threads = std::max(1u, max_blocking_threads);
    if (workers == 0)
        workers = std::max(2u, std::thread::hardware_concurrency());
    m_workers.reserve(workers);
    for (unsigned i = 0; i < workers; ++i)
        m_workers.emplace_back([shared = m_shared] { worker_loop(*shared); });
    m_timer = std::thread([shared = m_shared] { timer_loop(*shared); });
}

TaskPool::~TaskPool()
{
    std::deque<Task> dropped;
    std::priority_queue<Timed, std::vector<Timed>, std::greater<>> dropped_timers;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
        dropped.swap(m_shared->tasks);
        dropped_timers.swap(m_shared->timers);
    }
    m_shared->work_ready.notify_all();
    m_shared->timer_changed.notify_all();
    m_shared->blocking_ready.notify_all();
    // The last reference to the pool's owner may be dropped by a task on one
    // of our own workers; that worker cannot join itself and is let go (it
    // holds the shared state and finds the pool stopping).
    for (auto& worker : m_workers) {
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else
            worker.join();
    }
    m_timer.join();
    // Dropped tasks are destroyed here, outside the lock: their responders
    // may post to the event loop.
}

void TaskPool::Shared::push_task(Task task)
{
    {
        std::lock_guard lock(mutex);
        if (stopping)
            return;
        tasks.push_back(std::move(task));
    }
    work_ready.notify_one();
}

void TaskPool::spawn(Task task) { m_shared->push_task(std::move(task)); }

void TaskPool::spawn_after(std::chrono::milliseconds delay, Task task)
{
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->stopping)
            return;
        m_shared->timers.push(
            Timed { std::chrono::steady_clock::now() + delay, m_shared->timer_sequence++, std::move(task) });
    }
    m_shared->timer_changed.notify_one();
}

void TaskPool::worker_loop(Shared& shared)
{
    std::unique_lock lock(shared.mutex);
    for (;;) {
        shared.work_ready.wait(lock, [&] { return shared.stopping || !shared.tasks.empty(); });
        if (shared.stopping)
            return;
        Task task = std::move(shared.tasks.front());
        shared.tasks.pop_front();
        lock.unlock();
        run_task(task);
        task = nullptr;
        lock.lock();
    }
}

void TaskPool::timer_loop(Shared& shared)
{
    std::unique_lock lock(shared.mutex);
    for (;;) {
        if (shared.stopping)
            return;
        if (shared.timers.empty()) {
            shared.timer_changed.wait(lock);
            continue;
        }
        auto due = shared.timers.top().due;
        if (std::chrono::steady_clock::now() < due) {
            shared.timer_changed.wait_until(lock, due);
            continue;
        }
        // priority_queue::top is const; the task is moved out before pop.
        Task task = std::move(const_cast<Timed&>(shared.timers.top()).task);
        shared.timers.pop();
        shared.tasks.push_back(std::move(task));
        shared.work_ready.notify_one();
    }
}

void TaskPool::start_blocking(BlockingJob job)
{
    std::unique_lock lock(m_shared->mutex);
    if (m_shared->stopping)
        return;
    m_shared->blocking_jobs.push_back(std::move(job));
    if (m_shared->idle_blocking_threads > 0) {
        lock.unlock();
        m_shared->blocking_ready.notify_one();
        return;
    }
    if (m_shared->blocking_threads >= m_shared->max_blocking_threads)
        return; // queued: the next thread to finish picks it up
    ++m_shared->blocking_threads;
    lock.unlock();
    try {
        std::thread(blocking_loop, m_shared).detach();
    } catch (const std::system_error& error) {
        lock.lock();
        --m_shared->blocking_threads;
        if (m_shared->blocking_threads > 0)
            return; // a running thread will take the job later
        BlockingJob orphan = std::move(m_shared->blocking_jobs.back());
        m_shared->blocking_jobs.pop_back();
        lock.unlock();
        std::string why = std::string("no thread for blocking work: ") + error.what();
        orphan(*m_shared, &why);
    }
}

void TaskPool::blocking_loop(std::shared_ptr<Shared> shared)
{
    std::unique_lock lock(shared->mutex);
    for (;;) {
        if (shared->blocking_jobs.empty()) {
            ++shared->idle_blocking_threads;
            bool woke = shared->blocking_ready.wait_for(lock, BLOCKING_IDLE_TIMEOUT, [&] {
                return shared->stopping || !shared->blocking_jobs.empty();
            });
            --shared->idle_blocking_threads;
            if (!woke || shared->blocking_jobs.empty()) {
                --shared->blocking_threads;
                return;
            }
        }
        BlockingJob job = std::move(shared->blocking_jobs.front());
        shared->blocking_jobs.pop_front();
        lock.unlock();
        job(*shared, nullptr);
        job = nullptr;
        lock.lock();
    }
}

} // namespace tolvane
