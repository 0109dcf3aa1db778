// TRY hands a failure up unchanged and yields the value otherwise;
// UniqueHandle releases what it owns exactly once.

#include "core/result.hpp"
#include "core/unique_handle.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tolvane {
namespace {

Result<int> parse_digit(char c)
{
    if (c < '0' || c > '9')
        return fail(std::string("not a digit: ") + c);
    // The language guarantees that the digits are contiguous, so '7' - '0' is 7.
    return c - '0';
}

Result<void> check_even(int value)
{
    if (value % 2 != 0)
        return fail("odd: " + std::to_string(value));
    return {};
}

// Each TRY returns early on failure. '4' passes both and gives 8, '3' parses but stops at the
// second with "odd: 3", and 'x' never reaches the even check.
Result<int> doubled_even_digit(char c)
{
    const int value = TRY(parse_digit(c));
    TRY(check_even(value));
    return value * 2;
}

TEST(Result, TryPassesValuesOnAndFailuresUpUnchanged)
{
    const struct {
        char input;
        int value;
        const char* error;
    } cases[] = {
        { '4', 8, nullptr },
        { 'x', 0, "not a digit: x" },
        { '3', 0, "odd: 3" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto result = doubled_even_digit(c.input);
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, c.error);
        } else {
            ASSERT_TRUE(result);
            EXPECT_EQ(*result, c.value);
        }
    }
}

// Global because the release function is a template argument and can't capture anything.
int g_released = 0;
void count_release(int) noexcept
{
    ++g_released;
}
using CountedHandle = UniqueHandle<int, count_release, -1>;

TEST(UniqueHandle, ReleasesOnceWhateverPathTheOwnerTakes)
{
    g_released = 0;
    {
        CountedHandle first(3);
        CountedHandle second(std::move(first));
        // A moved-from handle is empty, so only the last of the three has anything to release at
        // the end of the scope.
        EXPECT_FALSE(first);
        CountedHandle third;
        third = std::move(second);
        EXPECT_EQ(third.get(), 3);
    }
    EXPECT_EQ(g_released, 1);
    CountedHandle kept(5);
    // Giving up ownership does not count as a release. The first reset then finds the handle
    // empty, and the second releases 6, taking the count from 1 to 2.
    EXPECT_EQ(kept.release(), 5);
    kept.reset(6);
    kept.reset();
    EXPECT_EQ(g_released, 2);
    // The third template argument marks the empty state, so a handle built from -1 owns nothing.
    EXPECT_FALSE(CountedHandle(-1));
}

} // namespace
} // namespace tolvane
