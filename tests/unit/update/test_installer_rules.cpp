#include "update/installer_rules.hpp"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(InstallerRules, OnlyHttpsAddressesAreAccepted)
{
    const struct {
        const char* url;
        bool accepted;
    } cases[] = {
        { "https://example.com/setup", true },
        { "HTTPS://example.com/setup", true },
        { "hTtPs://", true },
        { "http://example.com/setup", false },
        { "https:/example.com", false },
        { " https://example.com", false },
        { "ftp://example.com", false },
        { "https", false },
        { "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_https_address(c.url), c.accepted);
    }
    EXPECT_EQ(
        https_required_text("http://example.com/a b"), "the installer address must use https: http://example.com/a b");
}

TEST(InstallerRules, SignatureLivesBesideTheInstallerPath)
{
    const struct {
        const char* url;
        const char* signature;
    } cases[] = {
        { "https://example.com/setup", "https://example.com/setup.sig" },
        { "https://example.com/d/setup?v=2", "https://example.com/d/setup.sig?v=2" },
        { "https://example.com/setup#part", "https://example.com/setup.sig#part" },
        { "https://example.com/setup?a#b?c", "https://example.com/setup.sig?a#b?c" },
        // Without a path the path is "/": the signature stays on that host.
        { "https://example.com", "https://example.com/.sig" },
        { "https:///example.com", "https://example.com/.sig" }, // extra slashes before the host
        { "https://example.com/a/b", "https://example.com/a/b.sig" },
        { "https://example.com/", "https://example.com/.sig" },
        { "https://example.com:8443", "https://example.com:8443/.sig" },
        { "https://user@example.com", "https://user@example.com/.sig" },
        { "https://example.com?v=2", "https://example.com/.sig?v=2" },
        { "https://example.com#part", "https://example.com/.sig#part" },
        { "HTTPS://Example.com", "https://example.com/.sig" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(signature_address(c.url), c.signature);
    }
}

TEST(InstallerRules, RedirectLocationsResolveAgainstTheAnsweringAddress)
{
    const struct {
        const char* base;
        const char* location;
        std::optional<std::string> target;
    } cases[] = {
        { "https://a.example/dl/setup.exe", "https://b.example/x", "https://b.example/x" },
        { "https://a.example/dl/setup.exe", "HTTP://b.example/x", "http://b.example/x" },
        { "https://a.example/dl/setup.exe", "//b.example/x", "https://b.example/x" },
        { "https://a.example:8443/dl/setup.exe", "/v2/setup.exe", "https://a.example:8443/v2/setup.exe" },
        { "https://a.example/dl/setup.exe", "v2/setup.exe", "https://a.example/dl/v2/setup.exe" },
        { "https://a.example/dl/setup.exe", "../v2/setup.exe?x=1", "https://a.example/v2/setup.exe?x=1" },
        { "https://a.example/dl/setup.exe", "?x=1", "https://a.example/dl/setup.exe?x=1" },
        { "https://a.example/dl/setup.exe", "  /spaced  ", "https://a.example/spaced" },
        { "https://a.example/dl/setup.exe", "ftp://b.example/x", "ftp://b.example/x" },
        { "https://a.example/dl/setup.exe", "", std::nullopt },
        { "https://a.example/dl/setup.exe", "https://", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.location);
        EXPECT_EQ(resolve_redirect(c.base, c.location), c.target);
    }
}

TEST(InstallerRules, FailureTexts)
{
    const std::string parsed = "https://example.com/";
    const struct {
        std::string text;
        const char* expected;
    } cases[] = {
        { get_failure_text("https://Example.com", client_failure_text(ClientFailure::Request, parsed)),
            "GET https://Example.com: error sending request for url (https://example.com/)" },
        { get_failure_text("https://x y", client_failure_text(ClientFailure::Builder, std::nullopt)),
            "GET https://x y: builder error" },
        { get_failure_text("https://example.com", client_failure_text(ClientFailure::Redirect, parsed)),
            "GET https://example.com: error following redirect for url (https://example.com/)" },
        { client_failure_text(ClientFailure::Body, parsed),
            "request or response body error for url (https://example.com/)" },
        { status_failure_text("https://example.com/a", 404), "HTTP 404 Not Found for https://example.com/a" },
        { status_failure_text("https://example.com/a", 599),
            "HTTP 599 <unknown status code> for https://example.com/a" },
        { spawn_failure_text("/run/user/1000/tolvane-update/tolvane-setup-linux", "Exec format error (os error 8)"),
            "spawn installer (/run/user/1000/tolvane-update/tolvane-setup-linux): Exec format error (os error 8)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.expected);
}
