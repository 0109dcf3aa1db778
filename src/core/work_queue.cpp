/*
 * Collects work from posting threads under one mutex and hands it over in whole batches, with
 * m_wake_pending folding many posts into one wake-up.
 */
#include "core/work_queue.hpp"

namespace tolvane {

bool WorkQueue::post(Work&& work)
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return false;
    m_work.push_back(std::move(work));
    if (m_wake_pending)
        return false;
    m_wake_pending = true;
    return true;
}

void WorkQueue::wake_failed()
{
    std::lock_guard lock(m_mutex);
    m_wake_pending = false;
}

WorkQueue::Batch WorkQueue::drain()
{
    Batch batch;
    std::lock_guard lock(m_mutex);
    batch.swap(m_work);
    // Cleared under the same lock as the swap, so a post lands either in this batch or after it,
    // where it asks for a new wake-up.
    m_wake_pending = false;
    return batch;
}

void WorkQueue::close()
{
    Batch dropped;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        dropped.swap(m_work);
    }
    // The dropped work goes here, outside the lock: its promises' waiters
    // may post again.
}

bool WorkQueue::closed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

void run_batch(WorkQueue::Batch batch)
{
    for (auto& work : batch) {
        work();
        work = nullptr;
    }
}

} // namespace tolvane
