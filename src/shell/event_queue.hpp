#pragma once

#include "core/work_queue.hpp"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tolvane {

// A minimal event loop for shells without a GUI toolkit (tolvane-cmd, unit
// tests): work posted from any thread runs on the thread inside run_until.
// Its wake-up is a condition variable.
class EventQueue {
public:
    void post(std::function<void()> work)
    {
        if (m_work.post(std::move(work)))
            wake();
    }

    // Runs posted work on this thread until done() holds once the queue is
    // empty.
    void run_until(const std::function<bool()>& done)
    {
        m_owner = std::this_thread::get_id();
        while (!done()) {
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [&] { return m_woken; });
                m_woken = false;
            }
            // Work posted by the batch joins the next one before done() is
            // asked again.
            for (auto batch = m_work.drain(); !batch.empty(); batch = m_work.drain())
                run_batch(std::move(batch));
        }
    }

    // Makes run_until look at its condition again.
    void wake()
    {
        {
            std::lock_guard lock(m_mutex);
            m_woken = true;
        }
        m_ready.notify_all();
    }

    // Drops queued work and refuses new work: the loop is gone.
    void close() { m_work.close(); }

    [[nodiscard]] bool is_owner() const { return m_owner == std::this_thread::get_id(); }
    [[nodiscard]] bool closed() const { return m_work.closed(); }

private:
    WorkQueue m_work;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    bool m_woken = false;
    std::thread::id m_owner;
};

} // namespace tolvane
