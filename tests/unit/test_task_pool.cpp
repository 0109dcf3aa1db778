#include "core/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

using namespace tolvane;
using namespace std::chrono_literals;

TEST(TaskPool, DelayedTasksRunInDueOrderWithoutHoldingWorkers)
{
    TaskPool pool(1);
    std::promise<std::string> order;
    auto text = std::make_shared<std::string>();
    auto mutex = std::make_shared<std::mutex>();
    auto add = [=](char c) {
        std::lock_guard lock(*mutex);
        text->push_back(c);
    };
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
    TaskPool pool(1);
    std::promise<void> release;
    auto released = release.get_future().share();
    std::promise<Result<int>> slow_done;
    pool.spawn_blocking<int>(
        [released]() -> Result<int> {
            released.wait();
            return 7;
        },
        [&](Result<int> outcome) { slow_done.set_value(std::move(outcome)); });

    std::promise<void> ran;
    pool.spawn([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);

    std::promise<Result<int>> thrown;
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
    TaskPool pool(1);
    pool.spawn([] { throw std::runtime_error("task failure"); });
    std::promise<void> after;
    pool.spawn([&] { after.set_value(); });
    EXPECT_EQ(after.get_future().wait_for(5s), std::future_status::ready);
}

namespace {

// Set when the thread that ran a blocking job has really ended: thread-local
// objects are destroyed on the way out of the thread.
struct ThreadEndMarker {
    std::shared_ptr<std::atomic<bool>> ended;
    ~ThreadEndMarker()
    {
        if (ended)
            ended->store(true);
    }
};

} // namespace

TEST(TaskPool, StoppingJoinsBlockingThreadsThatAnsweredAndLetsAStuckOneGo)
{
    auto idle_thread_ended = std::make_shared<std::atomic<bool>>(false);
    std::promise<void> release;
    auto released = release.get_future().share();
    auto stuck_finished = std::make_shared<std::promise<void>>();
    auto stuck_finished_future = stuck_finished->get_future();
    {
        TaskPool pool(1);
        // One thread stays inside its job until the test releases it...
        std::promise<void> stuck_started;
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
        std::promise<void> answered;
        pool.spawn_blocking<int>(
            [idle_thread_ended]() -> Result<int> {
                thread_local ThreadEndMarker marker;
                marker.ended = idle_thread_ended;
                return 2;
            },
            [&answered](Result<int>) { answered.set_value(); });
        answered.get_future().wait();
    }
    // The pool is gone: the idle thread has ended, the stuck one was let go
    // and is still blocked.
    EXPECT_TRUE(idle_thread_ended->load());
    EXPECT_EQ(stuck_finished_future.wait_for(0s), std::future_status::timeout);
    release.set_value();
    EXPECT_EQ(stuck_finished_future.wait_for(5s), std::future_status::ready);
}
