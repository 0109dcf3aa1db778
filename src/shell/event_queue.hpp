#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tolvane {

// A minimal event loop for shells without a GUI toolkit (tolvane-cmd, unit
// tests): work posted from any thread runs on the thread inside run_until.
class EventQueue {
public:
    void post(std::function<void()> work)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_closed)
                return;
            m_queue.push_back(std::move(work));
        }
        m_ready.notify_all();
    }

    // Runs posted work on this thread until done() holds after a piece of work.
    void run_until(const std::function<bool()>& done)
    {
        m_owner = std::this_thread::get_id();
        std::unique_lock lock(m_mutex);
        while (!done()) {
            m_ready.wait(lock, [&] { return !m_queue.empty() || m_wake; });
            m_wake = false;
            while (!m_queue.empty()) {
                auto work = std::move(m_queue.front());
                m_queue.pop_front();
                lock.unlock();
                work();
                work = nullptr;
                lock.lock();
            }
        }
    }

    // Makes run_until look at its condition again.
    void wake()
    {
        {
            std::lock_guard lock(m_mutex);
            m_wake = true;
        }
        m_ready.notify_all();
    }

    // Drops queued work and refuses new work: the loop is gone.
    void close()
    {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            dropped.swap(m_queue);
        }
    }

    [[nodiscard]] bool is_owner() const { return m_owner == std::this_thread::get_id(); }
    [[nodiscard]] bool closed() const
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_queue;
    bool m_wake = false;
    bool m_closed = false;
    std::thread::id m_owner;
};

} // namespace tolvane
