#pragma once

// Work handed to an event loop from any thread. The queue only keeps the
// work; each event loop supplies its own wake-up (a posted window message, an
// idle source, a condition variable) and asks for one only when post says so.

#include <deque>
#include <functional>
#include <mutex>

namespace tolvane {

class WorkQueue {
public:
    using Work = std::function<void()>;
    using Batch = std::deque<Work>;

    // Any thread: queues work. True when it is the first since the last
    // drain, so the caller must wake the loop; later posts ride on that
    // wake-up. Once closed the answer is false and the work stays with the
    // caller, who drops it outside any lock it holds: dropping may break a
    // promise whose waiter posts again.
    [[nodiscard]] bool post(Work&& work);

    // The wake-up the last post asked for could not be delivered: the next
    // post asks again.
    void wake_failed();

    // Loop thread: takes everything queued so far; the next post wakes again.
    [[nodiscard]] Batch drain();

    // Drops the queued work and refuses later posts: the loop is gone.
    // Dropping breaks the promises of callers waiting on the loop, so they
    // get an error instead of hanging.
    void close();
    [[nodiscard]] bool closed() const;

private:
    mutable std::mutex m_mutex;
    Batch m_work;
    bool m_wake_pending = false;
    bool m_closed = false;
};

// Runs a drained batch in order. Each piece is destroyed before the next one
// runs, so what it captured goes as soon as it is done.
void run_batch(WorkQueue::Batch batch);

} // namespace tolvane
