#include "capture/window_records.hpp"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TopLevelWindow window(std::uint32_t id, std::string title, bool minimized = false)
{
    TopLevelWindow w;
    w.id = id;
    w.title = std::move(title);
    w.app_name = "Editor";
    w.width = 640;
    w.height = 480;
    w.is_minimized = minimized;
    return w;
}

TEST(WindowRecords, WindowInfoTextHasFixedKeysAndEscapes)
{
    const struct {
        std::string title;
        std::string app_name;
        const char* json;
    } cases[] = {
        { "Notes", "", R"({"id":7,"title":"Notes","app_name":"","width":640,"height":480,"is_minimized":false})" },
        // Only quote, backslash and controls below U+0020 are escaped; DEL,
        // slash and everything non-ASCII stay raw UTF-8.
        { "a\"b\\c/d", "x\x7fy",
            R"({"id":7,"title":"a\"b\\c/d","app_name":"x)"
            "\x7f"
            R"(y","width":640,"height":480,"is_minimized":false})" },
        { std::string("\b\t\n\f\r\x01\x1f\0z", 9), "メモ帳",
            R"({"id":7,"title":"\b\t\n\f\r\u0001\u001f\u0000z","app_name":"メモ帳","width":640,"height":480,"is_minimized":false})" },
        { "\x1b[0m \u2028 é 日本", "Σ",
            R"({"id":7,"title":"\u001b[0m )"
            "\u2028"
            R"( é 日本","app_name":"Σ","width":640,"height":480,"is_minimized":false})" },
        // A title that is not UTF-8 cannot break the text: U+FFFD instead.
        { "a\xff"
          "b",
            "",
            R"({"id":7,"title":"a)"
            "\uFFFD"
            "b"
            R"(","app_name":"","width":640,"height":480,"is_minimized":false})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(to_json_text(window_info_json({ 7, c.title, c.app_name, 640, 480, false })), c.json);
    }
}

TEST(WindowRecords, ListKeepsTitledWindowsInOrderMinimisedIncluded)
{
    std::vector<TopLevelWindow> windows = {
        window(1, "First"),
        window(2, ""),
        window(3, "Minimised", true),
        window(4, "Last"),
    };
    windows[2].width = 160;
    windows[2].height = 28;
    EXPECT_EQ(to_json_text(window_list_json(windows)),
        R"([{"id":1,"title":"First","app_name":"Editor","width":640,"height":480,"is_minimized":false},)"
        R"({"id":3,"title":"Minimised","app_name":"Editor","width":160,"height":28,"is_minimized":true},)"
        R"({"id":4,"title":"Last","app_name":"Editor","width":640,"height":480,"is_minimized":false}])");
}

TEST(WindowRecords, NoTitledWindowIsAnEmptyArray)
{
    EXPECT_EQ(to_json_text(window_list_json({})), "[]");
    EXPECT_EQ(to_json_text(window_list_json({ window(1, ""), window(2, "") })), "[]");
}

TEST(WindowRecords, LargestValuesStayUnsigned32)
{
    auto info = window_info_json({ 0xFFFFFFFFu, "t", "", 0xFFFFFFFFu, 0, true });
    EXPECT_EQ(to_json_text(info),
        R"({"id":4294967295,"title":"t","app_name":"","width":4294967295,"height":0,"is_minimized":true})");
}

} // namespace
} // namespace tolvane
