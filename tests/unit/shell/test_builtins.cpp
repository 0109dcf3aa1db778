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

// Lies under the address the fixture's configuration is built with, so calls from it get past the
// page check.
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
        // std::to_string writes floating-point numbers with six decimals, hence expected entries
        // such as `set_size 300.000000x200.500000`.
        return note("set_size " + std::to_string(size.width) + "x" + std::to_string(size.height));
    }
    Result<void> set_decorations(bool) override { return note("set_decorations"); }
    Result<void> set_resizable(bool) override { return note("set_resizable"); }
    Result<void> set_skip_taskbar(bool) override { return note("set_skip_taskbar"); }
    Result<void> set_always_on_top(bool on) override { return note(on ? "on top" : "not on top"); }
    Result<void> navigate(const Url&) override { return note("navigate"); }
    Result<void> close() override { return note("close"); }
    void set_event_hook(std::function<void(WindowEvent)>) override { }
    // Answers from a public flag, so a test can make the native window seem gone while the window
    // list still holds the object.
    [[nodiscard]] bool is_open() const override { return open; }
    // Goes into the same log as the window actions, so one comparison shows both, and their order.
    void deliver_event(const std::string& event, const std::string& payload_json) override
    {
        log.push_back("event " + event + " " + payload_json);
    }
    Result<void> set_position(LogicalPosition position) override
    {
        return note("set_position " + std::to_string(position.x) + "," + std::to_string(position.y));
    }
    void start(const std::string& url, bool) override { log.push_back("start " + url); }
    // Leaves no log entry and does not touch the window list; it only makes is_open answer false.
    void destroy() override { open = false; }
    double scale_factor() override { return 1.5; }
    // Inner and outer values differ on purpose in position and size, so a command that returned
    // the wrong one of the pair would not match its expected reply.
    ScreenPoint inner_position() override { return { 10, 20 }; }
    ScreenPoint outer_position() override { return { 8, 0 }; }
    ScreenSize inner_size() override { return { 640, 480 }; }
    ScreenSize outer_size() override { return { 644, 502 }; }
    ScreenSize webview_size() override { return { 640, 480 }; }
    bool is_fullscreen() override { return false; }
    bool is_maximized() override { return false; }
    bool is_focused() override { return true; }
    // Depends on the label, as is_always_on_top and the title do, so a query that reached the
    // wrong window gives a visibly different answer.
    bool is_decorated() override { return m_label == "main"; }
    bool is_resizable() override { return true; }
    bool is_maximizable() override { return true; }
    bool is_minimizable() override { return true; }
    bool is_closable() override { return true; }
    bool is_enabled() override { return true; }
    bool is_always_on_top() override { return m_label == "overlay"; }
    std::string title() override { return "title of " + m_label; }
    std::optional<MonitorInfo> current_monitor() override
    {
        return MonitorInfo { "screen 1", { 0, 0 }, { 1920, 1080 }, 1.5 };
    }
    Result<void> toggle_maximize() override { return note("toggle_maximize"); }
    Result<void> start_dragging() override { return note("start_dragging"); }
    // The error text is expected to reach the page word for word as the rejection.
    Result<void> toggle_developer_tools() override { return fail("developer tools are not part of this build"); }

    bool open = true;
    std::vector<std::string> log;

private:
    // Records the action and reports success. Since an action is logged only when it is called, a
    // command refused earlier leaves no entry.
    Result<void> note(std::string entry)
    {
        log.push_back(std::move(entry));
        return {};
    }

    std::string m_label;
};

// A desktop with one monitor and no pointer.
class RecordingDesktop final : public Desktop {
public:
    // The monitor has no name, which the page must see as null and not as an empty string. Its
    // position is the origin and its scale 1.
    std::optional<MonitorInfo> primary_monitor() override { return MonitorInfo { std::nullopt, {}, { 800, 600 }, 1 }; }
    std::optional<MonitorInfo> monitor_at(ScreenPoint point) override
    {
        // The right and bottom edges are exclusive: x = 799 is on the monitor, x = 800 and x = -1
        // are not.
        if (point.x < 0 || point.y < 0 || point.x >= 800 || point.y >= 600)
            return std::nullopt;
        return primary_monitor();
    }
    // The dereference is valid because primary_monitor always returns a value here.
    std::vector<MonitorInfo> monitors() override { return { *primary_monitor() }; }
    Result<ScreenPoint> cursor_position() override { return fail("no pointer"); }
    bool prefers_dark_theme() override { return true; }
    std::string engine_version() override { return "Engine 1.2"; }
    void open_external(std::string target, std::function<void(Result<void>)> done) override
    {
        // Records the target and reports success at once, so a test sees what got through the
        // check without anything being opened.
        opened.push_back(target);
        done({});
    }
    std::vector<std::string> opened;
};

// A shell, two windows and a desktop wired together for one test. The fixture keeps its own shared
// pointers to the windows, so their logs stay readable after they leave the list.
struct Fixture {
    std::shared_ptr<TestShell> shell = TestShell::create(*build_application_config("https://app.tolvane.com/"));
    std::shared_ptr<RecordingWindow> main = std::make_shared<RecordingWindow>("main");
    std::shared_ptr<RecordingWindow> overlay = std::make_shared<RecordingWindow>("overlay");
    WindowList<RecordingWindow> windows;
    RecordingDesktop desktop;

    // The order of adding matters: get_all_windows is expected to list main before overlay.
    Fixture()
    {
        windows.add("main", main);
        windows.add("overlay", overlay);
    }

    // The handlers capture `this`, so the fixture must outlive every call that uses them. `call`
    // sees to that by waiting for the reply.
    PageCallRoutes routes()
    {
        PageCallRoutes routes;
        routes.builtin = [this](const std::string& label, const BridgeRequest& request) {
            // Built anew for each call with the caller's label, which decides the window when the
            // arguments name none. The deep links are a fixed list with one entry.
            BuiltinContext context { *shell, desktop, label, windows,
                [] { return Json::array({ "tolvane://open" }); } };
            return run_builtin_command(context, request.command, request.arguments);
        };
        // This one command does not return its answer but passes it to a callback, so it takes the
        // run_later path and not the builtin one.
        routes.later_command = OPEN_EXTERNAL_COMMAND;
        routes.run_later = [this](const CommandArguments& arguments, std::function<void(Result<Json>)> done) {
            open_external_target(desktop, arguments, std::move(done));
        };
        return routes;
    }

    // The reply envelope a page gets for one call, routed on the event loop.
    std::string call(std::string command, Json args = Json::object(), std::string label = "main",
        std::string_view page = PAGE, PageCallRoutes call_routes = {})
    {
        // Routes without a builtin handler, as in the default argument, are replaced by the
        // fixture's own.
        if (!call_routes.builtin)
            call_routes = routes();
        // Shared because the answer is kept in a std::function, which must be copyable, and a
        // promise can only be moved.
        auto reply = std::make_shared<std::promise<std::string>>();
        auto replied = reply->get_future();
        // The page is copied into a string, since the view may not outlive the caller's text once
        // the call runs on the loop. `mutable` lets the body move the captures on.
        shell->post_to_event_loop([this, reply, command = std::move(command), args = std::move(args),
                                      label = std::move(label), page = std::string(page), call_routes]() mutable {
            // Must run exactly once: a second set_value would throw.
            BridgeAnswer answer = [reply](std::string text) { reply->set_value(std::move(text)); };
            route_page_call(shell,
                PageCall { std::move(label), std::move(page), BridgeRequest { "token", command, std::move(args) },
                    std::move(answer) },
                call_routes);
        });
        // Blocks until the answer is given. The event loop therefore has to run on another thread,
        // and a route that never answered would hang the test, because the local `reply` keeps the
        // promise alive.
        return replied.get();
    }
};

// Expected replies are built with the bridge's own functions, so the tables check values and texts
// and not the envelope format. The ping test further down spells that format out.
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
    Fixture desktop;
    const auto& config = desktop.shell->config();
    // The expected values come from the recording classes above: the overlay is undecorated and on
    // top, the point (-1, 5) is off the monitor and gives null. The last two rows keep two
    // refusals apart: a menu command is named as unsupported by this shell, a file system command
    // as not allowed.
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
        { "plugin:window|title", Json { { "label", "overlay" } }, resolved("title of overlay") },
        { "plugin:window|is_decorated", Json { { "label", "overlay" } }, resolved(false) },
        { "plugin:window|is_always_on_top", Json { { "label", "overlay" } }, resolved(true) },
        { "plugin:window|scale_factor", Json::object(), resolved(1.5) },
        { "plugin:window|inner_position", Json::object(), resolved(Json { { "x", 10 }, { "y", 20 } }) },
        { "plugin:window|outer_size", Json::object(), resolved(Json { { "width", 644 }, { "height", 502 } }) },
        { "plugin:window|current_monitor", Json::object(),
            resolved(Json { { "name", "screen 1" }, { "position", { { "x", 0 }, { "y", 0 } } },
                { "size", { { "width", 1920 }, { "height", 1080 } } }, { "scaleFactor", 1.5 } }) },
        { "plugin:window|primary_monitor", Json::object(),
            resolved(Json { { "name", nullptr }, { "position", { { "x", 0 }, { "y", 0 } } },
                { "size", { { "width", 800 }, { "height", 600 } } }, { "scaleFactor", 1.0 } }) },
        { "plugin:window|monitor_from_point", Json { { "x", -1 }, { "y", 5 } }, resolved(nullptr) },
        { "plugin:window|monitor_from_point", Json { { "x", 1 } }, rejected("missing number argument `y`") },
        { "plugin:window|cursor_position", Json::object(), rejected("no pointer") },
        { "plugin:window|theme", Json::object(), resolved("dark") },
        { "plugin:window|start_dragging", Json { { "label", "nowhere" } }, rejected("window not found: nowhere") },
        { "plugin:webview|internal_toggle_devtools", Json::object(),
            rejected("developer tools are not part of this build") },
        { "plugin:menu|new", Json::object(), rejected("plugin:menu|new: not supported by this shell") },
        { "plugin:fs|read_file", Json::object(), rejected("Command plugin:fs|read_file not allowed by ACL") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // No label is passed, so all rows come from the main window's page; rows about the overlay
        // name it in their arguments. One fixture serves the whole table.
        EXPECT_EQ(desktop.call(c.command, c.args), c.reply);
    }
}

TEST(Builtins, WindowActionsReachTheNamedWindowElseTheCaller)
{
    Fixture desktop;
    // Sent by the overlay's page without a `label` argument, so the overlay itself is resized.
    EXPECT_EQ(desktop.call("plugin:window|set_size", Json { { "width", 300 }, { "height", 200.5 } }, "overlay"),
        resolved(nullptr));
    // Also sent by the overlay, but here the `label` argument wins over the caller and main is
    // moved.
    EXPECT_EQ(
        desktop.call("plugin:window|set_position", Json { { "label", "main" }, { "x", 10 }, { "y", -4 } }, "overlay"),
        resolved(nullptr));
    // Neither a label argument nor a caller is given, so this falls to `call`'s default, main.
    EXPECT_EQ(desktop.call("plugin:window|set_always_on_top", Json { { "value", true } }), resolved(nullptr));
    // Comparing whole logs also proves that no action reached the other window as well.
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
    Fixture desktop;
    EXPECT_EQ(
        desktop.call("plugin:event|emit", Json { { "event", "ping" }, { "payload", { 1, 2 } } }), resolved(nullptr));
    // A broadcast goes through the shell, which records it here with the payload as compact JSON
    // text, and not through the two recording windows.
    EXPECT_EQ(desktop.shell->events(), (std::vector<std::pair<std::string, std::string>> { { "ping", "[1,2]" } }));

    // Without a payload the page receives `null`, as the log below shows.
    EXPECT_EQ(desktop.call("plugin:event|emit_to", Json { { "event", "hello" }, { "target", "overlay" } }),
        resolved(nullptr));
    // An unknown target is no error for an event: the call succeeds and nothing is delivered. A
    // window command with an unknown label is rejected instead.
    EXPECT_EQ(
        desktop.call("plugin:event|emit_to", Json { { "event", "lost" }, { "target", "nowhere" } }), resolved(nullptr));
    EXPECT_EQ(desktop.overlay->log, (std::vector<std::string> { "event hello null" }));
    EXPECT_TRUE(desktop.main->log.empty());
}

TEST(PageCalls, ChecksThePageBeforeAnyCommand)
{
    Fixture desktop;
    // The first row has a foreign page. The second has the right address but a label that belongs
    // to neither of the fixture's windows. The third shows that the program's own commands are
    // guarded like the built-in ones.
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
        // The refusal names only the command, with the same text for a wrong page and a wrong
        // label.
        EXPECT_EQ(desktop.call(c.command, Json::object(), c.label, c.page),
            rejected(std::string("Command ") + c.command + " not allowed by ACL"));
    }
    EXPECT_TRUE(desktop.main->log.empty());
}

TEST(PageCalls, TheProgramsCommandsAnswerThroughTheEventLoop)
{
    Fixture desktop;
    const std::string pong = desktop.call("ping");
    // Starting at position 0, rfind can only match at the very beginning, so this is a prefix
    // test. What follows `pong` in the value is left open.
    EXPECT_EQ(pong.rfind(R"({"ok":true,"value":"pong)", 0), 0u) << pong;
    // From an accepted page an unknown command is reported as not found; the wording about the ACL
    // is for calls that are not permitted.
    EXPECT_EQ(desktop.call("no_such_command"), rejected("Command no_such_command not found"));
}

TEST(PageCalls, ShellOpenChecksTheTargetBeforeTheDesktopSeesIt)
{
    Fixture desktop;
    // The pattern quoted in the refusal below wants at least one word character after `tel:` and
    // then at least one character more. In `tel:123` those can be `12` and `3`.
    EXPECT_EQ(desktop.call("plugin:shell|open", Json { { "path", "tel:123" } }), resolved(nullptr));
    EXPECT_EQ(desktop.call("plugin:shell|open", Json { { "path", "file:///etc/passwd" } }),
        rejected("shell open: the target must match ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+"));
    EXPECT_EQ(desktop.call("plugin:shell|open", Json::object()), rejected("missing string argument `path`"));
    // The desktop saw only the accepted target; the file address and the call without a path were
    // both turned away before open_external.
    EXPECT_EQ(desktop.desktop.opened, (std::vector<std::string> { "tel:123" }));
}
