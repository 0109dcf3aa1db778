#include "core/work_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace tolvane;

TEST(WorkQueue, OnlyTheFirstPostSinceADrainWakesTheLoop)
{
    WorkQueue queue;
    std::vector<int> ran;
    auto note = [&](int n) { return [&ran, n] { ran.push_back(n); }; };

    EXPECT_TRUE(queue.post(note(1)));
    EXPECT_FALSE(queue.post(note(2)));
    run_batch(queue.drain());
    EXPECT_EQ(ran, (std::vector<int> { 1, 2 }));
    EXPECT_TRUE(queue.drain().empty());

    // After a drain the next post wakes again, and so does the one after a
    // wake-up that could not be delivered.
    EXPECT_TRUE(queue.post(note(3)));
    queue.wake_failed();
    EXPECT_TRUE(queue.post(note(4)));
    run_batch(queue.drain());
    EXPECT_EQ(ran, (std::vector<int> { 1, 2, 3, 4 }));
}

TEST(WorkQueue, CloseDropsPendingWorkAndRefusesLaterPosts)
{
    WorkQueue queue;
    std::promise<int> pending;
    auto answer = pending.get_future();
    EXPECT_TRUE(
        queue.post([promise = std::make_shared<std::promise<int>>(std::move(pending))] { promise->set_value(1); }));
    queue.close();
    EXPECT_TRUE(queue.closed());
    // The waiter learns the loop is gone instead of hanging.
    EXPECT_THROW(answer.get(), std::future_error);

    bool ran = false;
    EXPECT_FALSE(queue.post([&] { ran = true; }));
    run_batch(queue.drain());
    EXPECT_FALSE(ran);
}

TEST(WorkQueue, ConcurrentPostsAreAllDrainedExactlyOnce)
{
    constexpr int THREADS = 4;
    constexpr int POSTS = 2000;
    WorkQueue queue;
    std::vector<int> counts(THREADS * POSTS);
    std::atomic<int> wakes { 0 };
    std::vector<std::thread> posters;
    for (int t = 0; t < THREADS; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < POSTS; ++i) {
                if (queue.post([&counts, slot = t * POSTS + i] { ++counts[static_cast<std::size_t>(slot)]; }))
                    ++wakes;
            }
        });
    }
    // This thread is the loop: it drains while the posters run.
    int drains = 0;
    for (int done = 0; done < THREADS * POSTS;) {
        auto batch = queue.drain();
        if (!batch.empty())
            ++drains;
        done += static_cast<int>(batch.size());
        run_batch(std::move(batch));
    }
    for (auto& poster : posters)
        poster.join();
    EXPECT_TRUE(queue.drain().empty());
    for (std::size_t slot = 0; slot < counts.size(); ++slot)
        ASSERT_EQ(counts[slot], 1) << "work " << slot;
    // Every batch was announced by exactly one wake-up.
    EXPECT_EQ(wakes.load(), drains);
}
