/*
 * Checks the HTML that offline_page_html builds for each load failure: it must name the failure,
 * carry the front end's address and keep that address inside its attribute.
 */
#include "shell/offline_page.hpp"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(OfflinePage, SaysWhatFailedAndRetriesOnlyTheFrontEndAddress)
{
    const struct {
        LoadFailure failure;
        const char* words;
    } cases[] = {
        { LoadFailure::Unreachable, "cannot reach its service" },
        { LoadFailure::Insecure, "could not verify the secure connection" },
        { LoadFailure::Other, "could not load its page" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        const std::string html = offline_page_html(c.failure, "https://app.tolvane.test/overlay/");
        EXPECT_NE(html.find(c.words), std::string::npos);
        // The value starts 14 characters after data-address begins, so the search below, which
        // starts at 30, skips this address's own scheme and finds only a later one.
        EXPECT_NE(html.find(R"(data-address="https://app.tolvane.test/overlay/")"), std::string::npos);
        // No other address: the page links nowhere and loads nothing.
        EXPECT_EQ(html.find("http", html.find("data-address") + 30), std::string::npos);
    }
}

TEST(OfflinePage, TheAddressCannotBreakOutOfItsAttribute)
{
    const std::string html = offline_page_html(LoadFailure::Other, R"(https://a.test/"><script>x()</script>)");
    EXPECT_EQ(html.find("<script>x()"), std::string::npos);
    // The escaped form must be present too, so a page that just dropped the address would not
    // pass.
    EXPECT_NE(html.find("&quot;&gt;&lt;script&gt;"), std::string::npos);
}

} // namespace
} // namespace tolvane
