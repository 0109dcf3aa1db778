/*
 * Checks that http_status_text gives the code, a space and its phrase, or a fixed placeholder for
 * a code it has no phrase for.
 */
#include "update/http_status.hpp"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(HttpStatus, StandardPhrasesAndUnknownCodes)
{
    // 306 and 419 lie among codes that have phrases, so choosing the text by range instead of by
    // exact code would fail here.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        { 200, "200 OK" },
        { 203, "203 Non Authoritative Information" },
        { 301, "301 Moved Permanently" },
        { 308, "308 Permanent Redirect" },
        { 404, "404 Not Found" },
        { 407, "407 Proxy Authentication Required" },
        { 418, "418 I'm a teapot" },
        { 429, "429 Too Many Requests" },
        { 500, "500 Internal Server Error" },
        { 511, "511 Network Authentication Required" },
        { 306, "306 <unknown status code>" },
        { 419, "419 <unknown status code>" },
        { 599, "599 <unknown status code>" },
        { 999, "999 <unknown status code>" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(http_status_text(c.code), c.text);
    }
}
