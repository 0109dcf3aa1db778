#include "update/redirect_loop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvane;

namespace {

constexpr const char* START = "https://example.com/setup";

// A redirect to each of these in turn, then the body.
std::vector<std::string> hops(int count, const std::string& last = {})
{
    std::vector<std::string> targets;
    for (int i = 1; i <= count; ++i)
        targets.push_back("https://mirror.example/" + std::to_string(i));
    if (!last.empty())
        targets.back() = last;
    return targets;
}

} // namespace

TEST(RedirectLoop, FollowsHttpsRedirectsUpToTheLimit)
{
    const struct {
        const char* name;
        std::vector<std::string> redirects; // one per request before the body
        std::size_t requests; // how many requests go out
        const char* error; // empty: the download succeeds
    } cases[] = {
        { "no redirect", {}, 1, "" },
        { "one redirect", hops(1), 2, "" },
        { "ten in a row", hops(10), 11, "" },
        { "eleven in a row", hops(11), 11,
            "GET https://example.com/setup: error following redirect for url (named https://mirror.example/11)" },
        { "to http", hops(2, "http://mirror.example/2"), 2,
            "GET https://example.com/setup: error following redirect for url (named http://mirror.example/2)" },
        { "to another scheme the client does not name", hops(1, "ftp://mirror.example/1"), 1,
            "GET https://example.com/setup: error following redirect" },
        { "scheme compared without case", hops(1, "HTTPS://mirror.example/1"), 2, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> requested;
        auto request = [&](const std::string& address) -> Result<std::optional<std::string>> {
            requested.push_back(address);
            if (requested.size() > c.redirects.size())
                return std::optional<std::string>();
            return std::optional<std::string>(c.redirects[requested.size() - 1]);
        };
        auto describe = [](const std::string& address) -> std::optional<std::string> {
            if (address.starts_with("ftp:"))
                return std::nullopt;
            return "named " + address;
        };
        auto result = follow_redirects(START, request, describe);
        EXPECT_EQ(result ? std::string() : result.error().message, c.error);
        ASSERT_EQ(requested.size(), c.requests);
        EXPECT_EQ(requested.front(), START);
        // Each request goes to the address the previous one named.
        for (std::size_t i = 1; i < requested.size(); ++i)
            EXPECT_EQ(requested[i], c.redirects[i - 1]);
    }
}

TEST(RedirectLoop, AFailedRequestEndsTheChainWithItsOwnText)
{
    int requests = 0;
    auto result = follow_redirects(
        START,
        [&](const std::string&) -> Result<std::optional<std::string>> {
            if (++requests == 1)
                return std::optional<std::string>("https://mirror.example/1");
            return fail("HTTP 404 Not Found for https://example.com/setup");
        },
        [](const std::string& address) { return std::optional<std::string>(address); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "HTTP 404 Not Found for https://example.com/setup");
    EXPECT_EQ(requests, 2);
}
