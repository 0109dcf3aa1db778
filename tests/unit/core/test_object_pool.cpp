/*
 * Exercises a pool that lends objects by key and keeps a bounded number of idle ones, first step
 * by step on one thread, then from four threads at once. Each lease names a key and brings a
 * factory, which is needed only when no idle object has that key; when the lease ends, the object
 * goes back to the pool. A counter raised and lowered by the objects' own constructor and
 * destructor shows which ones still exist, so eviction, discarding and freeing can be told from
 * mere bookkeeping.
 */
#include "core/object_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

struct Model {
    explicit Model(std::string name, std::atomic<int>& alive)
        : name(std::move(name))
        , alive(alive)
    {
        ++alive;
    }
    ~Model() { --alive; }
    // A copy would lower the counter when destroyed without ever having raised it.
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;
    std::string name;
    // The counter must outlive every object, including those idle in the pool, so the tests
    // declare it before the pool.
    std::atomic<int>& alive;
};

TEST(ObjectPool, KeepsObjectsByKeyWithinItsBound)
{
    std::atomic<int> alive = 0;
    int made = 0;
    auto pool = ObjectPool<Model>::create(2);
    auto factory = [&](std::string name) {
        // The name is captured by value because the outer parameter is gone by the time the pool
        // calls the inner function.
        return [&, name]() -> Result<std::unique_ptr<Model>> {
            ++made;
            return std::make_unique<Model>(name, alive);
        };
    };

    { auto jpn = pool->lease("jpn", factory("jpn #1")); ASSERT_TRUE(jpn); }
    {
        auto again = pool->lease("jpn", factory("jpn #2"));
        ASSERT_TRUE(again);
        EXPECT_EQ((*again)->name, "jpn #1") << "the kept one is used again";
        // A second caller at the same time gets one of its own.
        auto other = pool->lease("jpn", factory("jpn #3"));
        ASSERT_TRUE(other);
        EXPECT_EQ((*other)->name, "jpn #3");
    }
    // Three factories were offered but the second was never called, as "jpn #1" was idle.
    EXPECT_EQ(made, 2);
    EXPECT_EQ(pool->idle_count(), 2u);

    // Another key beyond the bound: the one idle longest goes.
    { auto eng = pool->lease("eng", factory("eng #1")); ASSERT_TRUE(eng); }
    EXPECT_EQ(pool->idle_count(), 2u);
    // Returning "eng #1" made three idle objects against a bound of 2. The count of live ones
    // shows that the evicted object was destroyed, not just forgotten.
    EXPECT_EQ(alive, 2);

    // A failed make is the caller's error and keeps nothing.
    auto failed = pool->lease("fra", [] () -> Result<std::unique_ptr<Model>> { return fail("no model"); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "no model");

    // A discarded object is not kept; a lease that outlives its pool frees its object.
    { auto broken = pool->lease("eng", factory("eng #2")); ASSERT_TRUE(broken); broken->discard(); }
    // This lease got the idle "eng #1", so discarding it leaves one "jpn" object.
    EXPECT_EQ(pool->idle_count(), 1u);
    auto late = pool->lease("eng", factory("eng #3"));
    ASSERT_TRUE(late);
    pool.reset();
    // Destroying the pool freed its idle object; only the leased one remains.
    EXPECT_EQ(alive, 1);
    *late = {};
    EXPECT_EQ(alive, 0);
}

TEST(ObjectPool, ConcurrentLeasesNeverShareAnObject)
{
    std::atomic<int> alive = 0;
    auto pool = ObjectPool<Model>::create(2);
    std::atomic<int> in_use = 0;
    std::atomic<bool> shared = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto lease = pool->lease("jpn", [&]() -> Result<std::unique_ptr<Model>> {
                    return std::make_unique<Model>("jpn", alive);
                });
                // A failed assertion returns from this lambda only, so it ends one thread's loop
                // and the others go on.
                ASSERT_TRUE(lease);
                // The name doubles as an in-use mark.
                if ((*lease)->name == "busy")
                    shared = true;
                (*lease)->name = "busy";
                ++in_use;
                // Gives other threads a chance to run while the mark is set, which makes an
                // overlap more likely to show.
                std::this_thread::yield();
                --in_use;
                (*lease)->name = "jpn";
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(shared);
    EXPECT_LE(pool->idle_count(), 2u);
    // With all threads joined and their leases ended, every living object must be idle; a higher
    // count would mean a leak.
    EXPECT_EQ(alive, static_cast<int>(pool->idle_count()));
}

} // namespace
} // namespace tolvane
