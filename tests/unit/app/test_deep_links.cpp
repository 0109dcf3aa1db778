/*
 * Checks how a second start of the program hands its command line to the running one. The tests
 * follow that path: the directory and arguments are packed into one text and split again, a link
 * is picked from the arguments, and the link then reaches the shared state, the page's event and
 * the main window. The first three tests call plain functions; the last drives a test shell, whose
 * event loop must run the posted hand-off before results are read.
 */
#include "app/deep_links.hpp"

#include "tests/unit/test_shell.hpp"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(DeepLinks, MarkersComeFromTheIdentifier)
{
    auto markers = instance_markers("com.tolvane.desktop");
    EXPECT_EQ(markers.mutex_name, "com.tolvane.desktop-sim");
    EXPECT_EQ(markers.window_class, "com.tolvane.desktop-sic");
    EXPECT_EQ(markers.window_title, "com.tolvane.desktop-siw");
}

TEST(DeepLinks, HandOffPayloadRoundTripAndSplitting)
{
    // The lengths are given because the payload ends in a zero byte, which a string built from a
    // bare literal would drop: five characters plus the zero make 6.
    EXPECT_EQ(build_hand_off_payload("D", { "P", "A" }), std::string("D|P|A\0", 6));
    EXPECT_EQ(build_hand_off_payload("", {}), std::string("\0", 1));

    // The first field is the directory and the rest are arguments. Empty fields count, so "D||"
    // gives two empty arguments, while "D" gives none.
    const struct {
        std::string payload;
        std::string directory;
        std::vector<std::string> arguments;
    } cases[] = {
        { std::string("/home/u|/opt/tolvane|tolvane://open/42\0", 39), "/home/u", { "/opt/tolvane", "tolvane://open/42" } },
        { std::string("D|P\0ignored|after", 17), "D", { "P" } },
        { "D|P", "D", { "P" } },                              // no zero byte: up to the end
        { "D", "D", {} },                                     // no separator at all
        { "", "", {} },
        { "D|P|tolvane://a|b", "D", { "P", "tolvane://a", "b" } }, // a '|' inside an argument splits it
        { "D||", "D", { "", "" } },
        { "D|P|caf\xC3", "D", { "P", "caf\xEF\xBF\xBD" } },  // invalid UTF-8 replaced
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        auto hand_off = parse_hand_off_payload(c.payload);
        EXPECT_EQ(hand_off.directory, c.directory);
        EXPECT_EQ(hand_off.arguments, c.arguments);
    }
}

// A link is found only when exactly one argument follows the program and its scheme is listed. A
// valid link followed by "x" therefore gives none.
TEST(DeepLinks, LinkOfACommandLine)
{
    const std::vector<std::string> schemes = { "tolvane" };
    const struct {
        std::vector<std::string> arguments;
        const char* link; // nullptr: none
    } cases[] = {
        { { "/opt/tolvane", "tolvane://open/42" }, "tolvane://open/42" },
        { { "/opt/tolvane", "TOLVANE://a" }, "tolvane://a" },
        { { "/opt/tolvane", "tolvane:x" }, "tolvane:x" },
        { { "/opt/tolvane" }, nullptr },
        { { "/opt/tolvane", "tolvane://a", "x" }, nullptr },
        { { "/opt/tolvane", "https://app.tolvane.com/" }, nullptr },
        { { "/opt/tolvane", "not a url" }, nullptr },
        { { "/opt/tolvane", "tolvanex://a" }, nullptr },
        { {}, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.size() > 1 ? c.arguments[1] : "");
        auto link = links_from_command_line(c.arguments, schemes);
        // Stops the test on a mismatch, so the comparison below never meets a null expected link.
        ASSERT_EQ(link.has_value(), c.link != nullptr);
        if (link) {
            EXPECT_EQ(link->serialize(), c.link);
        }
    }
}

TEST(DeepLinks, SecondStartReplacesTheLinkAnnouncesItAndRaisesMain)
{
    auto shell = tolvane::testing::TestShell::create(*build_application_config("https://app.tolvane.com/"));
    DeepLinkState state;
    EXPECT_EQ(to_json_text(state.current()), "null");
    tolvane::testing::FakeWindow::State hidden;
    hidden.minimized = true;
    shell->fake("main")->set_state(hidden);

    shell->post_to_event_loop([&] { on_second_instance(*shell, state, { "/opt/tolvane", "TOLVANE://open/42" }); });
    shell->call("ping"); // after the hand-off on the loop
    EXPECT_EQ(to_json_text(state.current()), R"(["tolvane://open/42"])");
    auto main = shell->fake("main")->state();
    EXPECT_TRUE(main.visible && main.focused);

    // No link: nothing announced, the state kept, main still raised.
    shell->fake("main")->set_state({});
    for (std::vector<std::string> arguments : std::vector<std::vector<std::string>> {
             { "/opt/tolvane" }, { "/opt/tolvane", "tolvane://b", "x" }, { "/opt/tolvane", "https://x.example/" } }) {
        // The lambda holds this iteration's arguments by reference, so the ping has to come back
        // before they go out of scope.
        shell->post_to_event_loop([&] { on_second_instance(*shell, state, arguments); });
        shell->call("ping");
        EXPECT_TRUE(shell->fake("main")->state().focused);
    }
    EXPECT_EQ(to_json_text(state.current()), R"(["tolvane://open/42"])");
    // Compares the whole event list, so an announcement from any of the three later starts would
    // fail here.
    EXPECT_EQ(shell->events(), (std::vector<std::pair<std::string, std::string>> {
                                   { "deep-link://new-url", R"(["tolvane://open/42"])" } }));
}
