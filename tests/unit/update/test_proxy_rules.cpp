#include "update/proxy_rules.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tolvane {
namespace {

EnvironmentReader environment_of(std::map<std::string, std::string> values)
{
    return [values = std::move(values)](const std::string& name) -> std::optional<std::string> {
        auto found = values.find(name);
        if (found == values.end())
            return std::nullopt;
        return found->second;
    };
}

TEST(ProxyRules, ChoosesTheVariableForHttpsRequests)
{
    const struct {
        std::map<std::string, std::string> environment;
        const char* host;
        std::optional<std::string> proxy;
    } cases[] = {
        { {}, "example.com", std::nullopt },
        // Plain-http proxies never apply: every request is https.
        { { { "http_proxy", "http://p:1" }, { "HTTP_PROXY", "http://p:1" } }, "example.com", std::nullopt },
        { { { "HTTPS_PROXY", "http://upper:1" } }, "example.com", "http://upper:1" },
        { { { "https_proxy", "http://lower:1" }, { "HTTPS_PROXY", "http://upper:1" } }, "example.com",
            "http://lower:1" },
        { { { "ALL_PROXY", "http://all:1" } }, "example.com", "http://all:1" },
        { { { "https_proxy", "http://https:1" }, { "all_proxy", "http://all:1" } }, "example.com", "http://https:1" },
        // An empty variable counts as unset.
        { { { "https_proxy", "  " }, { "ALL_PROXY", "http://all:1" } }, "example.com", "http://all:1" },
        { { { "https_proxy", "http://p:1" }, { "no_proxy", "example.com" } }, "example.com", std::nullopt },
        { { { "https_proxy", "http://p:1" }, { "NO_PROXY", "*" } }, "example.com", std::nullopt },
        { { { "https_proxy", "http://p:1" }, { "no_proxy", "" }, { "NO_PROXY", "example.com" } }, "example.com",
            std::nullopt },
        { { { "https_proxy", "http://p:1" }, { "no_proxy", "other.org" } }, "example.com", "http://p:1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(https_proxy_setting(c.host, environment_of(c.environment)), c.proxy);
    }
}

TEST(ProxyRules, NoProxyMatchesHostsAndTheirSubdomains)
{
    const struct {
        const char* list;
        const char* host;
        bool exempt;
    } cases[] = {
        { "example.com", "example.com", true },
        { "example.com", "EXAMPLE.com", true },
        { "Example.COM", "example.com", true },
        { "example.com", "dl.example.com", true },
        { ".example.com", "dl.example.com", true },
        { ".example.com", "example.com", true },
        { "example.com", "badexample.com", false },
        { "example.com", "example.com.evil.org", false },
        { "a.org, example.com", "example.com", true },
        { "a.org example.com", "example.com", true },
        { "a.org,,b.org", "example.com", false },
        { "127.0.0.1", "127.0.0.1", true },
        { "[::1]", "[::1]", true },
        { "::1", "[::1]", true },
        { "*", "anything", true },
        { "*.example.com", "dl.example.com", false },
        { "", "example.com", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.host);
        EXPECT_EQ(proxy_exempts(c.list, c.host), c.exempt);
    }
}

TEST(ProxyRules, ParsesProxyAddresses)
{
    const struct {
        const char* text;
        const char* scheme;
        const char* host;
        std::uint16_t port;
        const char* username;
        const char* password;
    } cases[] = {
        { "proxy.local", "http", "proxy.local", 1080, "", "" },
        { "proxy.local:3128", "http", "proxy.local", 3128, "", "" },
        { "http://proxy.local:3128/", "http", "proxy.local", 3128, "", "" },
        { "HTTP://proxy.local:8080", "http", "proxy.local", 8080, "", "" },
        { "socks5://proxy.local", "socks5", "proxy.local", 1080, "", "" },
        { "http://us%40er:p%3Ass@proxy.local:1", "http", "proxy.local", 1, "us@er", "p:ss" },
        { "http://user@proxy.local:1", "http", "proxy.local", 1, "user", "" },
        { "http://[::1]:3128", "http", "::1", 3128, "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto address = parse_proxy_address(c.text);
        ASSERT_TRUE(address) << address.error().message;
        EXPECT_EQ(address->scheme, c.scheme);
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
        EXPECT_EQ(address->username, c.username);
        EXPECT_EQ(address->password, c.password);
    }
    for (const char* bad : { "", "http://", "http://:80", "proxy:0", "proxy:65536", "proxy:80x", "[::1", "[::1]x",
             "http://proxy/path", "http://u%4@proxy" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_proxy_address(bad));
    }
}

} // namespace
} // namespace tolvane
