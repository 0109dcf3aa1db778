#include "tests/unit/test_shell.hpp"

#include "commands/window_commands.hpp"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::testing;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<TestShell> make_shell() { return TestShell::create(*build_application_config("https://app.tolvane.com/")); }

std::string rejection(const std::string& message) { return to_json_text(Json(message)); }

} // namespace

TEST(Dispatch, TableHasTheThirteenCommands)
{
    std::vector<std::string> names;
    for (const auto& entry : command_table())
        names.emplace_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string> { "ping", "list_windows", "capture_window", "capture_screen", "ocr_image",
                                                 "ocr_image_detail", "show_overlay", "hide_overlay",
                                                 "is_overlay_visible", "set_overlay_size", "show_main_window",
                                                 "minimize_main_window", "download_and_run_installer" }));
}

TEST(Dispatch, NamesMatchExactly)
{
    auto shell = make_shell();
    auto pong = shell->call("ping");
    EXPECT_TRUE(pong.resolved);
    EXPECT_EQ(pong.json_text.rfind("\"pong", 0), 0u) << pong.json_text;
    EXPECT_EQ(shell->call("ping").json_text, pong.json_text);

    for (const char* name : { "Ping", "ping ", " ping", "PING", "", "plugin:ping" }) {
        SCOPED_TRACE(name);
        auto outcome = shell->call(name);
        EXPECT_FALSE(outcome.resolved);
        EXPECT_EQ(outcome.json_text, rejection(std::string("Command ") + name + " not found"));
    }
}

TEST(Dispatch, ArgumentErrorsComeBeforeAnyWindowWork)
{
    auto shell = make_shell();
    const struct {
        const char* command;
        const char* json;
        const char* error;
    } cases[] = {
        { "set_overlay_size", R"({"width":300})",
          "invalid args `height` for command `set_overlay_size`: command set_overlay_size missing required key height" },
        { "set_overlay_size", R"({"width":-1,"height":1})",
          "invalid args `width` for command `set_overlay_size`: invalid value: integer `-1`, expected u32" },
        { "set_overlay_size", R"({"width":1.5})",
          "invalid args `width` for command `set_overlay_size`: invalid type: floating point `1.5`, expected u32" },
        { "set_overlay_size", R"({"width":4294967296,"height":1})",
          "invalid args `width` for command `set_overlay_size`: invalid value: integer `4294967296`, expected u32" },
        { "set_overlay_size", R"({"width":"300","height":1})",
          "invalid args `width` for command `set_overlay_size`: invalid type: string \"300\", expected u32" },
        { "capture_window", R"({})",
          "invalid args `titleContains` for command `capture_window`: command capture_window missing required key "
          "titleContains" },
        { "ocr_image", R"({"lang":"ja"})",
          "invalid args `dataUrl` for command `ocr_image`: command ocr_image missing required key dataUrl" },
        { "ocr_image_detail", R"({"dataUrl":"x","lang":7})",
          "invalid args `lang` for command `ocr_image_detail`: invalid type: integer `7`, expected a string" },
        { "download_and_run_installer", R"({"url":null})",
          "invalid args `url` for command `download_and_run_installer`: invalid type: null, expected a string" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.json);
        auto outcome = shell->call(c.command, *parse_json(c.json));
        EXPECT_FALSE(outcome.resolved);
        EXPECT_EQ(outcome.json_text, rejection(c.error));
    }
    EXPECT_TRUE(shell->log().empty()) << shell->log().front();
}

TEST(Dispatch, OverlaySizeAcceptsTheWholeUnsignedRange)
{
    auto shell = make_shell();
    EXPECT_TRUE(shell->call("set_overlay_size", *parse_json(R"({"width":0,"height":4294967295,"x":1})")).resolved);
    EXPECT_EQ(shell->fake("overlay")->state().size.height, 4294967295.0);
    EXPECT_TRUE(shell->call("set_overlay_size", *parse_json(R"({"width":320,"height":240})")).resolved);
    auto overlay = shell->fake("overlay")->state();
    EXPECT_EQ(overlay.size.width, 320);
    EXPECT_EQ(overlay.size.height, 240);
    EXPECT_FALSE(overlay.visible); // resizing a hidden overlay does not show it
}

TEST(Dispatch, OverlayShowHideAndVisibility)
{
    auto shell = make_shell();
    EXPECT_EQ(shell->call("is_overlay_visible").json_text, "false");
    ASSERT_TRUE(shell->call("set_overlay_size", *parse_json(R"({"width":320,"height":240})")).resolved);
    shell->clear_log();

    auto started = std::chrono::steady_clock::now();
    auto shown = shell->call("show_overlay");
    EXPECT_TRUE(shown.resolved);
    EXPECT_EQ(shown.json_text, "null");
    EXPECT_GE(shown.at - started, 200ms);
    EXPECT_EQ(shell->log(), (std::vector<std::string> {
                                "overlay.decorations off", "overlay.set_size 64x64", "overlay.resizable on",
                                "overlay.skip_taskbar on", "overlay.navigate https://app.tolvane.com/overlay/",
                                "overlay.show", "overlay.always_on_top on", "overlay.set_focus", "main.minimize",
                                "main.is_minimized", "overlay.set_focus" }));
    auto overlay = shell->fake("overlay")->state();
    EXPECT_TRUE(overlay.visible && overlay.always_on_top && !overlay.decorations && overlay.skip_taskbar);
    EXPECT_EQ(overlay.size.width, 64);
    EXPECT_TRUE(shell->fake("main")->state().minimized);
    EXPECT_EQ(shell->call("is_overlay_visible").json_text, "true");

    EXPECT_EQ(shell->call("hide_overlay").json_text, "null");
    EXPECT_EQ(shell->call("hide_overlay").json_text, "null"); // hiding a hidden overlay succeeds
    EXPECT_EQ(shell->call("is_overlay_visible").json_text, "false");
}

TEST(Dispatch, ShowOverlayUndoesAMainWindowRestoredDuringItsWait)
{
    auto shell = make_shell();
    auto pending = shell->invoke("show_overlay", Json::object());
    std::this_thread::sleep_for(60ms);
    // Inline commands are answered while the task waits.
    auto ping = shell->call("ping");
    EXPECT_TRUE(ping.resolved);
    EXPECT_EQ(pending.wait_for(0ms), std::future_status::timeout);
    EXPECT_TRUE(shell->call("show_main_window").resolved);
    EXPECT_FALSE(shell->fake("main")->state().minimized);
    auto shown = pending.get();
    EXPECT_TRUE(shown.resolved);
    EXPECT_LT(ping.at, shown.at);
    EXPECT_TRUE(shell->fake("main")->state().minimized);
}

TEST(Dispatch, WindowOperationFailuresCarryTheirLabels)
{
    const struct {
        const char* command;
        const char* window;
        const char* operation;
        const char* expected;
    } cases[] = {
        { "show_overlay", "overlay", "show", "show: no display" },
        { "show_overlay", "overlay", "always_on_top", "aot: no display" },
        { "hide_overlay", "overlay", "hide", "hide: no display" },
        { "is_overlay_visible", "overlay", "is_visible", "is_visible: no display" },
        { "show_main_window", "main", "show", "show: no display" },
        { "minimize_main_window", "main", "minimize", "minimize: no display" },
        { "show_overlay", "overlay", "navigate", nullptr },   // ignored
        { "show_overlay", "overlay", "set_focus", nullptr },  // ignored
        { "show_main_window", "main", "unminimize", nullptr }, // ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.operation);
        auto shell = make_shell();
        shell->fake(c.window)->fail_operation(c.operation, "no display");
        auto outcome = shell->call(c.command);
        if (c.expected) {
            EXPECT_FALSE(outcome.resolved);
            EXPECT_EQ(outcome.json_text, rejection(c.expected));
        } else {
            EXPECT_TRUE(outcome.resolved) << outcome.json_text;
        }
    }

    // After a failed always-on-top step the overlay stays shown and resized,
    // and the main window was not touched.
    auto shell = make_shell();
    shell->fake("overlay")->fail_operation("always_on_top", "no display");
    shell->call("show_overlay");
    EXPECT_TRUE(shell->fake("overlay")->state().visible);
    EXPECT_FALSE(shell->fake("main")->state().minimized);
}

TEST(Dispatch, ClosedWindowsAreNotFound)
{
    auto shell = make_shell();
    ASSERT_TRUE(shell->fake("overlay")->close());
    for (const char* command : { "show_overlay", "hide_overlay", "is_overlay_visible" })
        EXPECT_EQ(shell->call(command).json_text, rejection("overlay window not found"));
    EXPECT_EQ(shell->call("set_overlay_size", *parse_json(R"({"width":1,"height":1})")).json_text,
              rejection("overlay window not found"));
    // Argument errors still come first.
    EXPECT_EQ(shell->call("set_overlay_size", *parse_json(R"({"width":1})")).json_text,
              rejection("invalid args `height` for command `set_overlay_size`: command set_overlay_size missing "
                        "required key height"));
    EXPECT_TRUE(shell->call("minimize_main_window").resolved);
    EXPECT_TRUE(shell->call("show_main_window").resolved);
    auto main = shell->fake("main")->state();
    EXPECT_TRUE(main.visible && !main.minimized && main.focused);

    ASSERT_TRUE(shell->fake("main")->close());
    EXPECT_EQ(shell->call("show_main_window").json_text, rejection("main window not found"));
    EXPECT_EQ(shell->call("minimize_main_window").json_text, rejection("main window not found"));
}

TEST(Dispatch, ConcurrentTasksEachAnswerOnce)
{
    auto shell = make_shell();
    std::vector<std::future<Outcome>> pending;
    for (int i = 0; i < 8; ++i)
        pending.push_back(shell->invoke("show_overlay", Json::object()));
    for (auto& outcome : pending)
        EXPECT_TRUE(outcome.get().resolved);
}

TEST(Responder, AnswersExactlyOnceEvenWhenDropped)
{
    std::vector<std::pair<bool, std::string>> sent;
    {
        Responder responder([&](bool resolved, std::string text) { sent.emplace_back(resolved, std::move(text)); });
        responder.resolve(Json(1));
        responder.reject("late");
        EXPECT_TRUE(responder.answered());
    }
    {
        Responder dropped([&](bool resolved, std::string text) { sent.emplace_back(resolved, std::move(text)); });
    }
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], std::make_pair(true, std::string("1")));
    EXPECT_FALSE(sent[1].first);
}
