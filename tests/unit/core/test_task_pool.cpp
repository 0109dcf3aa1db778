#include "core/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <filesystem>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#endif

using namespace tolvane;
using namespace std::chrono_literals;

TEST(TaskPool, DelayedTasksRunInDueOrderWithoutHoldingWorkers)
{
    // Promises go before the pool throughout: its threads may still be
    // inside set_value when a wait returns, and the pool joins them.
    std::promise<std::string> order;
    auto text = std::make_shared<std::string>();
    auto mutex = std::make_shared<std::mutex>();
    auto add = [=](char c) {
        std::lock_guard lock(*mutex);
        text->push_back(c);
    };
    TaskPool pool(1);
    pool.spawn_after(120ms, [&, add] {
        add('c');
        order.set_value(*text);
    });
    pool.spawn_after(60ms, [add] { add('b'); });
    // The one worker is free while the timers wait.
    pool.spawn([add] { add('a'); });
    EXPECT_EQ(order.get_future().get(), "abc");
}

TEST(TaskPool, BlockingWorkDoesNotStarveWorkersAndFailuresBecomeErrors)
{
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<Result<int>> slow_done;
    std::promise<void> ran;
    std::promise<Result<int>> thrown;
    TaskPool pool(1);
    pool.spawn_blocking<int>(
        [released]() -> Result<int> {
            released.wait();
            return 7;
        },
        [&](Result<int> outcome) { slow_done.set_value(std::move(outcome)); });

    pool.spawn([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);

    pool.spawn_blocking<int>([]() -> Result<int> { throw std::runtime_error("boom"); },
                             [&](Result<int> outcome) { thrown.set_value(std::move(outcome)); });
    auto failed = thrown.get_future().get();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "blocking task failed: boom");

    release.set_value();
    auto slow = slow_done.get_future().get();
    ASSERT_TRUE(slow);
    EXPECT_EQ(*slow, 7);
}

TEST(TaskPool, AThrowingTaskDoesNotTakeAWorkerDown)
{
    std::promise<void> after;
    TaskPool pool(1);
    pool.spawn([] { throw std::runtime_error("task failure"); });
    pool.spawn([&] { after.set_value(); });
    EXPECT_EQ(after.get_future().wait_for(5s), std::future_status::ready);
}

namespace {

// Asks the OS, after the fact, whether a thread has ended: it is gone from
// the process, not merely done with its work.
class ThreadEndProbe {
public:
    // Called on the thread to watch.
    void watch_this_thread()
    {
#ifdef _WIN32
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &m_thread, SYNCHRONIZE, FALSE, 0);
#else
        m_thread = static_cast<pid_t>(syscall(SYS_gettid));
#endif
    }
    [[nodiscard]] bool ended() const
    {
#ifdef _WIN32
        return m_thread && WaitForSingleObject(m_thread, 0) == WAIT_OBJECT_0;
#else
        return m_thread != 0 && !std::filesystem::exists("/proc/self/task/" + std::to_string(m_thread));
#endif
    }
    ~ThreadEndProbe()
    {
#ifdef _WIN32
        if (m_thread)
            CloseHandle(m_thread);
#endif
    }

private:
#ifdef _WIN32
    HANDLE m_thread = nullptr;
#else
    pid_t m_thread = 0;
#endif
};

} // namespace

TEST(TaskPool, StoppingJoinsBlockingThreadsThatAnsweredAndLetsAStuckOneGo)
{
    ThreadEndProbe answered_thread;
    std::promise<void> release;
    auto released = release.get_future().share();
    auto stuck_finished = std::make_shared<std::promise<void>>();
    auto stuck_finished_future = stuck_finished->get_future();
    std::promise<void> stuck_started;
    std::promise<void> answered;
    {
        TaskPool pool(1);
        // One thread stays inside its job until the test releases it...
        pool.spawn_blocking<int>(
            [&stuck_started, released, stuck_finished]() -> Result<int> {
                stuck_started.set_value();
                released.wait();
                stuck_finished->set_value();
                return 1;
            },
            [](Result<int>) {});
        stuck_started.get_future().wait();
        // ...so this job gets a second thread, which answers and goes idle.
        pool.spawn_blocking<int>(
            [&answered_thread]() -> Result<int> {
                answered_thread.watch_this_thread();
                return 2;
            },
            [&answered](Result<int>) { answered.set_value(); });
        answered.get_future().wait();
    }
    // The pool is gone: the thread that answered has ended, the stuck one was
    // let go and is still blocked.
    EXPECT_TRUE(answered_thread.ended());
    EXPECT_EQ(stuck_finished_future.wait_for(0s), std::future_status::timeout);
    release.set_value();
    EXPECT_EQ(stuck_finished_future.wait_for(5s), std::future_status::ready);
}
