// The part of the built-in "plugin:" commands and of page-call routing that
// every desktop shell shares, run against recording windows on the test
// shell's event loop.

#include "tests/unit/test_shell.hpp"

#include "commands/page_calls.hpp"
#include "shell/window_list.hpp"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::testing;

namespace {

constexpr std::string_view PAGE = "https://app.tolvane.com/index.html";

// A desktop window that records what the commands did to it.
class RecordingWindow final : public WebWindow {
public:
    explicit RecordingWindow(std::string label)
        : m_label(std::move(label))
    {
    }

    [[nodiscard]] std::string label() const override { return m_label; }
    Result<void> show() override { return note("show"); }
    Result<void> hide() override { return note("hide"); }
    Result<void> minimize() override { return note("minimize"); }
    Result<void> unminimize() override { return note("unminimize"); }
    Result<void> set_focus() override { return note("set_focus"); }
    Result<bool> is_visible() override { return true; }
    Result<bool> is_minimized() override { return false; }
    Result<void> set_size(LogicalSize size) override
    {
        return note("set_size " + std::to_string(size.width) + "x" + std::to_string(size.height));
    }
    Result<void> set_decorations(bool) override { return note("set_decorations"); }
    Result<void> set_resizable(bool) override { return note("set_resizable"); }
    Result<void> set_skip_taskbar(bool) override { return note("set_skip_taskbar"); }
    Result<void> set_always_on_top(bool on) override { return note(on ? "on top" : "not on top"); }
    Result<void> navigate(const Url&) override { return note("navigate"); }
    Result<void> close() override { return note("close"); }
    void set_event_hook(std::function<void(WindowEvent)>) override { }
    [[nodiscard]] bool is_open() const override { return open; }
    void deliver_event(const std::string& event, const std::string& payload_json) override
    {
        log.push_back("event " + event + " " + payload_json);
    }
    Result<void> set_position(LogicalPosition position) override
    {
        return note("set_position " + std::to_string(position.x) + "," + std::to_string(position.y));
    }

    bool open = true;
    std::vector<std::string> log;

private:
    Result<void> note(std::string entry)
    {
        log.push_back(std::move(entry));
        return {};
    }

    std::string m_label;
};

struct Desktop {
    std::shared_ptr<TestShell> shell = TestShell::create(*build_application_config("https://app.tolvane.com/"));
    std::shared_ptr<RecordingWindow> main = std::make_shared<RecordingWindow>("main");
    std::shared_ptr<RecordingWindow> overlay = std::make_shared<RecordingWindow>("overlay");
    WindowList<RecordingWindow> windows;
    BuiltinTable own_commands {
        { "plugin:window|title", [](BuiltinContext&, const Json&) -> Result<Json> { return Json("own"); } },
    };

    Desktop()
    {
        windows.add("main", main);
        windows.add("overlay", overlay);
    }

    PageCallRoutes routes()
    {
        PageCallRoutes routes;
        routes.builtin = [this](const std::string& label, const BridgeRequest& request) {
            BuiltinContext context { *shell, label, windows, [] { return Json::array({ "tolvane://open" }); },
                [] { return std::string("Engine 1.2"); } };
            return run_builtin_command(context, own_commands, request.command, request.arguments);
        };
        return routes;
    }

    // The reply envelope a page gets for one call, routed on the event loop.
    std::string call(std::string command, Json args = Json::object(), std::string label = "main",
        std::string_view page = PAGE, PageCallRoutes call_routes = {})
    {
        if (!call_routes.builtin)
            call_routes = routes();
        auto reply = std::make_shared<std::promise<std::string>>();
        auto replied = reply->get_future();
        shell->post_to_event_loop([this, reply, command = std::move(command), args = std::move(args),
                                      label = std::move(label), page = std::string(page), call_routes]() mutable {
            BridgeAnswer answer = [reply](std::string text) { reply->set_value(std::move(text)); };
            route_page_call(shell,
                PageCall { std::move(label), std::move(page), BridgeRequest { "token", command, std::move(args) },
                    std::move(answer) },
                call_routes);
        });
        return replied.get();
    }
};

std::string resolved(const Json& value)
{
    return bridge_reply(true, to_json_text(value));
}
std::string rejected(const std::string& text)
{
    return bridge_error_reply(text);
}

} // namespace

TEST(Builtins, AnswersTheCommandsEveryShellShares)
{
    Desktop desktop;
    const auto& config = desktop.shell->config();
    const struct {
        const char* command;
        Json args;
        std::string reply;
    } cases[] = {
        { "plugin:app|version", Json::object(), resolved(config.version) },
        { "plugin:app|identifier", Json::object(), resolved(config.identifier) },
        { "plugin:app|shell_version", Json::object(), resolved("Engine 1.2") },
        { "plugin:app|supports_multiple_windows", Json::object(), resolved(true) },
        { "plugin:event|listen", Json::object(), rejected("missing string argument `event`") },
        { "plugin:event|emit_to", Json { { "event", "x" } }, rejected("missing string argument `target`") },
        { "plugin:window|get_all_windows", Json::object(), resolved(Json::array({ "main", "overlay" })) },
        { "plugin:window|is_visible", Json { { "label", "overlay" } }, resolved(true) },
        { "plugin:window|show", Json { { "label", "nowhere" } }, rejected("window not found: nowhere") },
        { "plugin:window|set_size", Json { { "width", 300 } }, rejected("missing number argument `height`") },
        { "plugin:window|set_position", Json { { "y", 1 } }, rejected("missing number argument `x`") },
        { "plugin:window|set_always_on_top", Json::object(), rejected("missing boolean argument `value`") },
        { "plugin:webview|get_all_webviews", Json::object(),
            resolved(Json::array({ Json { { "label", "main" }, { "windowLabel", "main" } },
                Json { { "label", "overlay" }, { "windowLabel", "overlay" } } })) },
        { "plugin:webview|webview_position", Json::object(), resolved(Json { { "x", 0 }, { "y", 0 } }) },
        { "plugin:deep-link|get_current", Json::object(), resolved(Json::array({ "tolvane://open" })) },
        { "plugin:window|title", Json::object(), resolved("own") },
        { "plugin:window|theme", Json::object(), rejected("plugin:window|theme: not supported by this shell") },
        { "plugin:fs|read_file", Json::object(), rejected("Command plugin:fs|read_file not allowed by ACL") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(desktop.call(c.command, c.args), c.reply);
    }
}

TEST(Builtins, WindowActionsReachTheNamedWindowElseTheCaller)
{
    Desktop desktop;
    EXPECT_EQ(desktop.call("plugin:window|set_size", Json { { "width", 300 }, { "height", 200.5 } }, "overlay"),
        resolved(nullptr));
    EXPECT_EQ(
        desktop.call("plugin:window|set_position", Json { { "label", "main" }, { "x", 10 }, { "y", -4 } }, "overlay"),
        resolved(nullptr));
    EXPECT_EQ(desktop.call("plugin:window|set_always_on_top", Json { { "value", true } }), resolved(nullptr));
    EXPECT_EQ(desktop.overlay->log, (std::vector<std::string> { "set_size 300.000000x200.500000" }));
    EXPECT_EQ(desktop.main->log, (std::vector<std::string> { "set_position 10.000000,-4.000000", "on top" }));

    // A window whose native window is gone is not found, though the shell
    // still lists it.
    desktop.overlay->open = false;
    EXPECT_EQ(
        desktop.call("plugin:window|hide", Json { { "label", "overlay" } }), rejected("window not found: overlay"));

    // A closed window leaves the list; the shell learns when it was the last.
    EXPECT_FALSE(desktop.windows.remove("overlay"));
    EXPECT_EQ(desktop.call("plugin:window|get_all_windows"), resolved(Json::array({ "main" })));
    EXPECT_TRUE(desktop.windows.remove("main"));
}

TEST(Builtins, EventsGoToEveryPageOrToTheTargetOnly)
{
    Desktop desktop;
    EXPECT_EQ(
        desktop.call("plugin:event|emit", Json { { "event", "ping" }, { "payload", { 1, 2 } } }), resolved(nullptr));
    EXPECT_EQ(desktop.shell->events(), (std::vector<std::pair<std::string, std::string>> { { "ping", "[1,2]" } }));

    EXPECT_EQ(desktop.call("plugin:event|emit_to", Json { { "event", "hello" }, { "target", "overlay" } }),
        resolved(nullptr));
    EXPECT_EQ(
        desktop.call("plugin:event|emit_to", Json { { "event", "lost" }, { "target", "nowhere" } }), resolved(nullptr));
    EXPECT_EQ(desktop.overlay->log, (std::vector<std::string> { "event hello null" }));
    EXPECT_TRUE(desktop.main->log.empty());
}

TEST(PageCalls, ChecksThePageBeforeAnyCommand)
{
    Desktop desktop;
    const struct {
        const char* command;
        const char* label;
        const char* page;
    } refused[] = {
        { "plugin:app|version", "main", "https://elsewhere.example/" },
        { "plugin:app|version", "settings", "https://app.tolvane.com/" },
        { "ping", "main", "https://elsewhere.example/" },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.command) + " " + c.label + " " + c.page);
        EXPECT_EQ(desktop.call(c.command, Json::object(), c.label, c.page),
            rejected(std::string("Command ") + c.command + " not allowed by ACL"));
    }
    EXPECT_TRUE(desktop.main->log.empty());
}

TEST(PageCalls, TheProgramsCommandsAnswerThroughTheEventLoop)
{
    Desktop desktop;
    const std::string pong = desktop.call("ping");
    EXPECT_EQ(pong.rfind(R"({"ok":true,"value":"pong)", 0), 0u) << pong;
    EXPECT_EQ(desktop.call("no_such_command"), rejected("Command no_such_command not found"));
}

TEST(PageCalls, ALaterCommandGetsItsAnswerFromAnotherThread)
{
    Desktop desktop;
    PageCallRoutes routes = desktop.routes();
    routes.later_command = "plugin:shell|open";
    routes.run_later = [&desktop](const CommandArguments& arguments, std::function<void(Result<Json>)> done) {
        auto target = open_target(arguments_object(arguments));
        if (!target)
            return done(fail(target.error()));
        desktop.shell->tasks().spawn_blocking<Json>(
            [target = *target]() -> Result<Json> { return fail("opened " + target); }, std::move(done));
    };
    EXPECT_EQ(desktop.call("plugin:shell|open", Json { { "path", "tel:123" } }, "main", PAGE, routes),
        rejected("opened tel:123"));
    EXPECT_EQ(desktop.call("plugin:shell|open", Json { { "path", "file:///etc/passwd" } }, "main", PAGE, routes),
        rejected("shell open: the target must match ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+"));
    EXPECT_EQ(desktop.call("plugin:shell|open", Json::object(), "main", PAGE, routes),
        rejected("missing string argument `path`"));
}
