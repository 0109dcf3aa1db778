#include "core/task_pool.hpp"

#include <algorithm>
#include <system_error>

namespace tolvane {

namespace {

// Idle blocking threads end after this long, so a burst of OCR calls does not
// leave threads behind for the rest of the run.
constexpr auto BLOCKING_IDLE_TIMEOUT = std::chrono::seconds(10);

// How long a stopping pool waits for blocking threads to leave their jobs.
// A job that has answered is gone within microseconds; one still blocked in
// the OS (a download) is let go after this, so exit never waits for it.
constexpr auto BLOCKING_STOP_GRACE = std::chrono::milliseconds(500);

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
    std::deque<BlockingJob> dropped_jobs;
    std::vector<std::thread> blocking;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
        dropped.swap(m_shared->tasks);
        dropped_timers.swap(m_shared->timers);
        dropped_jobs.swap(m_shared->blocking_jobs);
        blocking.swap(m_blocking);
    }
    m_shared->work_ready.notify_all();
    m_shared->timer_changed.notify_all();
    m_shared->blocking_ready.notify_all();
    // The last reference to the pool's owner may be dropped by a task on one
    // of our own threads; that thread cannot join itself and is let go (it
    // holds the shared state and finds the pool stopping).
    const auto self = std::this_thread::get_id();
    for (auto& worker : m_workers) {
        if (worker.get_id() == self)
            worker.detach();
        else
            worker.join();
    }
    m_timer.join();
    // Blocking threads leave as soon as they see the pool stopping and are
    // joined, so none of them is still ending while the process exits (under
    // Wine, a thread ending during the exit has been seen to take the whole
    // process down). A thread still inside its job after the grace is let go.
    std::vector<std::thread::id> busy;
    {
        std::unique_lock lock(m_shared->mutex);
        m_shared->blocking_left_job.wait_for(lock, BLOCKING_STOP_GRACE, [&] {
            return std::ranges::all_of(m_shared->busy_blocking, [&](auto id) { return id == self; });
        });
        busy = m_shared->busy_blocking;
    }
    for (auto& thread : blocking) {
        if (thread.get_id() == self || std::ranges::find(busy, thread.get_id()) != busy.end())
            thread.detach();
        else
            thread.join();
    }
    // Dropped tasks and jobs are destroyed here, outside the lock: their
    // responders may post to the event loop.
}

std::vector<std::thread> TaskPool::take_ended_blocking()
{
    std::vector<std::thread> ended;
    auto& ids = m_shared->ended_blocking;
    for (auto it = m_blocking.begin(); it != m_blocking.end() && !ids.empty();) {
        if (auto id = std::ranges::find(ids, it->get_id()); id != ids.end()) {
            ids.erase(id);
            ended.push_back(std::move(*it));
            it = m_blocking.erase(it);
        } else {
            ++it;
        }
    }
    return ended;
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
    std::vector<std::thread> ended;
    std::unique_lock lock(m_shared->mutex);
    if (m_shared->stopping)
        return;
    m_shared->blocking_jobs.push_back(std::move(job));
    // Threads that ended after being idle too long are joined here, outside
    // the lock, so their handles do not pile up.
    ended = take_ended_blocking();
    if (m_shared->idle_blocking_threads > 0) {
        lock.unlock();
        m_shared->blocking_ready.notify_one();
    } else if (m_shared->blocking_threads < m_shared->max_blocking_threads) {
        // Started under the lock, so the thread is in m_blocking before it
        // can take a job or end.
        try {
            m_blocking.emplace_back(blocking_loop, m_shared);
            ++m_shared->blocking_threads;
        } catch (const std::system_error& error) {
            if (m_shared->blocking_threads == 0) {
                // No thread will ever take the job: it fails on the caller.
                BlockingJob orphan = std::move(m_shared->blocking_jobs.back());
                m_shared->blocking_jobs.pop_back();
                lock.unlock();
                std::string why = std::string("no thread for blocking work: ") + error.what();
                orphan(*m_shared, &why);
            }
            // Otherwise a running thread takes the job later.
        }
    }
    // At the limit the job stays queued: the next thread to finish takes it.
    if (lock.owns_lock())
        lock.unlock();
    for (auto& thread : ended)
        thread.join();
}

void TaskPool::blocking_loop(std::shared_ptr<Shared> shared)
{
    const auto self = std::this_thread::get_id();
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
                shared->ended_blocking.push_back(self);
                return;
            }
        }
        BlockingJob job = std::move(shared->blocking_jobs.front());
        shared->blocking_jobs.pop_front();
        shared->busy_blocking.push_back(self);
        lock.unlock();
        job(*shared, nullptr);
        // Still counted as busy while the job's captures are destroyed: they
        // may hold the last reference to the pool's owner.
        job = nullptr;
        lock.lock();
        std::erase(shared->busy_blocking, self);
        shared->blocking_left_job.notify_all();
    }
}

} // namespace tolvane
