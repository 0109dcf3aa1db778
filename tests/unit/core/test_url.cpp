/*
 * Runs parse_url over two tables, one of addresses it must accept and one of texts it must refuse.
 * Accepted addresses are checked both as parsed parts and as serialized text, which is then parsed
 * again to show that normalising has settled. Refused ones are checked by their exact message, so
 * a text that fails for the wrong reason is caught too.
 */
#include "core/url.hpp"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(Url, ParsesAndNormalisesLikeABrowser)
{
    const struct {
        // Spaces at the ends are dropped, and tabs and newlines vanish even inside. A space or
        // control character within the path is escaped instead, so "a b\x01c" becomes a%20b%01c.
        const char* input;
        const char* serialized;
        const char* host;
        // A scheme's default port, 443 for https or 80 for http, is dropped, and so is a bare
        // colon.
        int port; // -1: none
        // Dot segments are resolved even when written as %2e, and surplus ".." stops at the root:
        // /../../x gives /x.
        const char* path;
    } cases[] = {
        { "https://app.tolvane.com/", "https://app.tolvane.com/", "app.tolvane.com", -1, "/" },
        { "HTTPS://APP.Tolvane.COM", "https://app.tolvane.com/", "app.tolvane.com", -1, "/" },
        { "https://app.tolvane.com:443/x", "https://app.tolvane.com/x", "app.tolvane.com", -1, "/x" },
        { "https://app.tolvane.com:8443/x?q=1#f", "https://app.tolvane.com:8443/x?q=1#f", "app.tolvane.com", 8443, "/x" },
        { "https://app.tolvane.com:/x", "https://app.tolvane.com/x", "app.tolvane.com", -1, "/x" },
        { "http://h:80/", "http://h/", "h", -1, "/" },
        { "https:\\\\h\\a\\b", "https://h/a/b", "h", -1, "/a/b" },
        { "https:h/a", "https://h/a", "h", -1, "/a" },
        { "https:///h/a", "https://h/a", "h", -1, "/a" },
        { "https://h/a/./b/../c", "https://h/a/c", "h", -1, "/a/c" },
        { "https://h/a/%2e%2E/c", "https://h/c", "h", -1, "/c" },
        { "https://h/../../x", "https://h/x", "h", -1, "/x" },
        { "https://h/a/..", "https://h/", "h", -1, "/" },
        { "  https://h/\t\na b\x01" "c ", "https://h/a%20b%01c", "h", -1, "/a%20b%01c" },
        { "https://u:p@h/", "https://u:p@h/", "h", -1, "/" },
        { "https://evil.com\\@h/", "https://evil.com/@h/", "evil.com", -1, "/@h/" },
        { "https://h@evil.com/", "https://h@evil.com/", "evil.com", -1, "/" },
        { "https://%61pp.com/", "https://app.com/", "app.com", -1, "/" },
        { "https://[::1]:8443/x", "https://[::1]:8443/x", "[::1]", 8443, "/x" },
        { "tolvane://open/42", "tolvane://open/42", "open", -1, "/42" },
        { "TOLVANE://a", "tolvane://a", "a", -1, "" },
        { "tolvane:///x", "tolvane:///x", "", -1, "/x" },
        { "mailto:someone@example.com", "mailto:someone@example.com", "", -1, "someone@example.com" },
        { "about:blank", "about:blank", "", -1, "blank" },
        { "https://h/caf\xC3\xA9", "https://h/caf%C3%A9", "h", -1, "/caf%C3%A9" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto url = parse_url(c.input);
        ASSERT_TRUE(url) << url.error().message;
        EXPECT_EQ(url->serialize(), c.serialized);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port ? int(*url->port) : -1, c.port);
        EXPECT_EQ(url->path, c.path);
        // Serialising is stable: parsing the output gives the same text.
        auto again = parse_url(url->serialize());
        ASSERT_TRUE(again);
        // Guards against escaping twice, such as %20 turning into %2520.
        EXPECT_EQ(again->serialize(), c.serialized);
    }
}

TEST(Url, RejectsWhatIsNotAnAbsoluteAddress)
{
    // Ports end at 65535, and the twenty-digit one must not wrap round into range. Without a
    // leading letter "1https:" is no scheme, so the text counts as relative. %00 decodes properly
    // and fails as a host character, while %zz fails in the decoding itself.
    const struct {
        std::string input;
        const char* error;
    } cases[] = {
        { "", "empty URL" },
        { "   ", "empty URL" },
        { "/relative/path", "relative URL without a base" },
        { "app.tolvane.com/x", "relative URL without a base" },
        { "1https://h/", "relative URL without a base" },
        { "https://", "empty host" },
        { "https://:443/", "empty host" },
        { "https://h:65536/", "invalid port number" },
        { "https://h:12a/", "invalid port number" },
        { "https://h:-1/", "invalid port number" },
        { "https://h:99999999999999999999/", "invalid port number" },
        { "https://h h/", "invalid host" },
        { "https://h<x>/", "invalid host" },
        { "https://%00h/", "invalid host" },
        { "https://%zz/", "invalid percent-encoding in host" },
        { "https://h%/", "invalid percent-encoding in host" },
        { "https://[::1/", "invalid IPv6 address" },
        { "https://[g::1]/", "invalid IPv6 address" },
        { "https://[::1]x/", "invalid host" },
        { std::string("https://h\0st/", 13), "invalid host" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto url = parse_url(c.input);
        // If the address is accepted by mistake, the failure shows what it was parsed into.
        ASSERT_FALSE(url) << url->serialize();
        EXPECT_EQ(url.error().message, c.error);
    }
}
