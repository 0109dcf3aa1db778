// tolvane.exe on a scripted stand-in runtime (shell_fake_runtime.cpp): the
// real program opens its real windows under Wine, and the test plays the
// pages, calling commands as a page's hook does and reading what the shell
// posts back.

#include "child_process.hpp"
#include "config/application_config.hpp"
#include "core/json.hpp"
#include "shell_fake_runtime.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

using namespace tolvane;
using tolvane::testing::ChildProcess;
using tolvane::testing::program_folder;

namespace {

const wchar_t* const PROGRAM = L"shell-standin\\tolvane.exe";

std::string own_page(std::string_view path = "")
{
    auto config = build_application_config();
    return config ? config->page_url(path.empty() ? "/" : path) : std::string();
}

// A top-level window of that process with that title (hidden ones too).
HWND window_of(DWORD process, const wchar_t* title)
{
    return tolvane::testing::window_of_process(process, [title](HWND window) {
        wchar_t text[256] = {};
        GetWindowTextW(window, text, 256);
        return std::wstring_view(text) == title;
    });
}

SIZE client_size(HWND window)
{
    RECT rect {};
    GetClientRect(window, &rect);
    return { rect.right - rect.left, rect.bottom - rect.top };
}

// One run of the program on the fake runtime.
class Session {
public:
    explicit Session(const std::vector<std::wstring>& arguments = {})
        : m_mode(L"fake")
        , m_child(PROGRAM, arguments)
    {
    }
    ~Session() { m_child.terminate(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ChildProcess& child() { return m_child; }

    // Start-up is over: both pages loaded (the overlay's twice) and their
    // documents announced themselves.
    void ready()
    {
        ASSERT_NE(wait_for("fake: navigate overlay"), "");
        ASSERT_NE(wait_for("fake: navigate overlay"), "");
        for (const char* document : { "fake: document main", "fake: document overlay", "fake: document overlay" })
            ASSERT_NE(wait_for(document), "");
    }

    // The first line that starts with prefix, among the lines not taken yet
    // and then those still to come; "" when the program ended first. Every
    // line read is kept in seen().
    std::string wait_for(std::string_view prefix)
    {
        for (auto it = m_unread.begin(); it != m_unread.end(); ++it) {
            if (it->starts_with(prefix)) {
                std::string line = std::move(*it);
                m_unread.erase(it);
                return line;
            }
        }
        for (std::string line = m_child.read_line(); !line.empty(); line = m_child.read_line()) {
            m_seen.push_back(line);
            if (line.starts_with(prefix))
                return line;
            m_unread.push_back(line);
        }
        return {};
    }
    [[nodiscard]] const std::vector<std::string>& seen() const { return m_seen; }

    void command(const std::string& text)
    {
        const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, FAKE_COMMAND_WINDOW_CLASS, nullptr);
        ASSERT_NE(window, nullptr);
        COPYDATASTRUCT data { FAKE_COMMAND_TAG, static_cast<DWORD>(text.size()), const_cast<char*>(text.data()) };
        SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    }

    // The next message the shell posts to that window's page, as JSON.
    Json next_post(const std::string& label)
    {
        const std::string prefix = "fake: post " + label + " ";
        const std::string line = wait_for(prefix);
        auto json = parse_json(line.empty() ? "null" : line.substr(prefix.size()));
        return json ? *json : Json();
    }

    // A page's call, and the reply envelope that comes back for it.
    Json call(
        const std::string& label, const std::string& page, const std::string& name, const std::string& args = "{}")
    {
        command("call\t" + label + "\t" + page + "\t" + name + "\t" + args);
        for (;;) {
            Json post = next_post(label);
            if (post.is_null() || post.contains("id"))
                return post.is_null() ? post : post["reply"];
        }
    }

    // Closes the main window as its close button does; the exit status.
    DWORD close_main()
    {
        PostMessageW(window_of(m_child.process_id(), L"tolvane"), WM_CLOSE, 0, 0);
        while (!wait_for("fake: ").empty()) { }
        return m_child.finish();
    }

private:
    struct Mode {
        explicit Mode(const wchar_t* mode) { SetEnvironmentVariableW(L"TOLVANE_TEST_WEBVIEW2", mode); }
        ~Mode() { SetEnvironmentVariableW(L"TOLVANE_TEST_WEBVIEW2", nullptr); }
    } m_mode;
    ChildProcess m_child;
    std::vector<std::string> m_seen;
    std::deque<std::string> m_unread;
};

std::size_t index_of(const std::vector<std::string>& lines, const std::string& line)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line)
            return i;
    return lines.size();
}

} // namespace

TEST(Win32ShellProgram, OpensBothWindowsWithTheirPagesAndEndsWithMain)
{
    Session session;
    // The setup hook loads the overlay's page a second time: that is the last
    // step of start-up.
    session.ready();
    const auto& lines = session.seen();
    for (const std::string label : { "main", "overlay" }) {
        SCOPED_TRACE(label);
        const std::size_t script = index_of(lines, "fake: script " + label + " with-link-clicks");
        const std::size_t navigate
            = index_of(lines, "fake: navigate " + label + " " + own_page(label == "main" ? "/" : "/overlay/"));
        EXPECT_LT(script, lines.size());
        EXPECT_LT(navigate, lines.size());
        EXPECT_LT(script, navigate); // the hook is in place before the first page
        EXPECT_LT(index_of(lines, "fake: settings " + label + " webmessages=1"), lines.size());
        EXPECT_LT(index_of(lines, "fake: settings " + label + " zoom=0"), lines.size());
    }
    EXPECT_LT(index_of(lines, "fake: background overlay 0"), lines.size()); // transparent
    EXPECT_EQ(index_of(lines, "fake: background main 0"), lines.size());

    const DWORD process = session.child().process_id();
    const HWND main = window_of(process, L"tolvane");
    const HWND overlay = window_of(process, L"tolvane overlay");
    ASSERT_NE(main, nullptr);
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_EQ(client_size(main).cx, 1200);
    EXPECT_FALSE(IsWindowVisible(overlay));
    EXPECT_NE(GetWindowLongPtrW(overlay, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    // The application manifest makes the program per-monitor DPI aware.
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(main)), DPI_AWARENESS_PER_MONITOR_AWARE);

    // The setup hook registered the URL scheme for this executable.
    wchar_t command[1024] = {};
    DWORD size = sizeof command;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Classes\\tolvane\\shell\\open\\command", nullptr,
                  RRF_RT_REG_SZ, nullptr, command, &size),
        ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(command), L"\"" + program_folder() + PROGRAM + L"\" \"%1\"");

    // Closing main closes the overlay too and ends the program with 0.
    EXPECT_EQ(session.close_main(), 0u);
    EXPECT_LT(index_of(session.seen(), "fake: closed overlay"), session.seen().size());
    EXPECT_LT(index_of(session.seen(), "fake: closed main"), session.seen().size());
}

TEST(Win32ShellProgram, EveryCallPassesTheBridgeChecks)
{
    Session session;
    session.ready();
    const std::string page = own_page();
    const struct {
        const char* label;
        std::string page;
        const char* name;
        const char* args;
        const char* reply;
    } cases[] = {
        { "main", page, "ping", "{}", R"({"ok":true,"value":"pong)" },
        { "main", page, "plugin:app|version", "{}", R"({"ok":true,"value":"0.0.2"})" },
        { "overlay", own_page("/overlay/"), "plugin:app|identifier", "{}",
            R"({"ok":true,"value":"com.tolvane.desktop"})" },
        { "main", page, "plugin:deep-link|get_current", "{}", R"({"ok":true,"value":null})" },
        { "main", page, "is_overlay_visible", "{}", R"({"ok":true,"value":false})" },
        { "main", page, "Ping", "{}", R"({"ok":false,"error":"Command Ping not found"})" },
        { "main", page, "plugin:window|close", "{}",
            R"({"ok":false,"error":"Command plugin:window|close not allowed by ACL"})" },
        { "main", page, "plugin:deep-link|register", "{}",
            R"({"ok":false,"error":"Command plugin:deep-link|register not allowed by ACL"})" },
        { "main", page, "plugin:shell|open", R"({"path":"file:///c:/windows/win.ini"})",
            R"({"ok":false,"error":"shell open: the target must match)" },
        { "main", page, "set_overlay_size", R"({"width":300})",
            R"({"ok":false,"error":"invalid args `height` for command `set_overlay_size`: command set_overlay_size missing required key height"})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json reply = session.call(c.label, c.page, c.name, c.args);
        EXPECT_TRUE(to_json_text(reply).starts_with(c.reply)) << to_json_text(reply);
    }

    // A message with a call id but another token, or one that is no request.
    session.command("raw\tmain\t" + page + "\t@DOC@1f1\n{\"token\":\"guessed\",\"cmd\":\"ping\",\"args\":{}}");
    EXPECT_EQ(to_json_text(session.next_post("main")["reply"]),
        R"({"ok":false,"error":"bridge: the call did not come from the window's page"})");
    session.command("raw\tmain\t" + page + "\t@DOC@1f2\nnot json");
    EXPECT_EQ(to_json_text(session.next_post("main")["reply"]), R"({"ok":false,"error":"bridge: malformed message"})");
    // A document that never announced itself gets nothing: an answer could
    // only reach whatever document is current.
    session.command("raw\tmain\t" + page + "\t0-1\nnot json");

    // A page outside the front end, once it is the window's document.
    session.command("navigate\tmain\thttps://elsewhere.example/");
    ASSERT_NE(session.wait_for("fake: document main"), "");
    for (const char* name : { "ping", "plugin:app|version" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(to_json_text(session.call("main", "https://elsewhere.example/", name)),
            std::string(R"({"ok":false,"error":"Command )") + name + R"( not allowed by ACL"})");
    }

    // Pages never open windows.
    session.command("newwindow\tmain");
    EXPECT_EQ(session.wait_for("fake: newwindow main"), "fake: newwindow main handled=1");

    EXPECT_EQ(session.close_main(), 0u);
}

TEST(Win32ShellProgram, WindowCommandsActOnTheNativeWindows)
{
    Session session;
    session.ready();
    const DWORD process = session.child().process_id();
    const HWND main = window_of(process, L"tolvane");
    const HWND overlay = window_of(process, L"tolvane overlay");
    const std::string page = own_page();

    EXPECT_EQ(to_json_text(session.call("main", page, "set_overlay_size", R"({"width":320,"height":240})")),
        R"({"ok":true,"value":null})");
    EXPECT_EQ(client_size(overlay).cx, 320);
    EXPECT_FALSE(IsWindowVisible(overlay)); // resized, still hidden

    EXPECT_EQ(to_json_text(session.call("main", page, "show_overlay")), R"({"ok":true,"value":null})");
    EXPECT_TRUE(IsWindowVisible(overlay));
    EXPECT_EQ(client_size(overlay).cx, 64);
    EXPECT_EQ(client_size(overlay).cy, 64);
    EXPECT_TRUE(IsIconic(main));
    EXPECT_EQ(to_json_text(session.call("overlay", own_page("/overlay/"), "is_overlay_visible")),
        R"({"ok":true,"value":true})");

    EXPECT_EQ(to_json_text(session.call("overlay", own_page("/overlay/"), "show_main_window")),
        R"({"ok":true,"value":null})");
    EXPECT_FALSE(IsIconic(main));
    EXPECT_TRUE(IsWindowVisible(main));

    EXPECT_EQ(to_json_text(session.call("main", page, "hide_overlay")), R"({"ok":true,"value":null})");
    EXPECT_FALSE(IsWindowVisible(overlay));

    // Built-in window actions on the calling window or the one named.
    EXPECT_EQ(
        to_json_text(session.call("main", page, "plugin:window|set_position", R"({"label":"overlay","x":30,"y":40})")),
        R"({"ok":true,"value":null})");
    RECT placed {};
    GetWindowRect(overlay, &placed);
    EXPECT_EQ(placed.left, 30);
    EXPECT_EQ(placed.top, 40);
    EXPECT_EQ(to_json_text(session.call("main", page, "plugin:window|inner_size")),
        to_json_text(Json {
            { "ok", true }, { "value", { { "width", client_size(main).cx }, { "height", client_size(main).cy } } } }));

    // A drag asked for with the mouse button already up: answered, and no
    // move loop takes the window along (the page's next call is answered and
    // the window stays put).
    RECT before_drag {};
    GetWindowRect(main, &before_drag);
    EXPECT_EQ(to_json_text(session.call("main", page, "plugin:window|start_dragging")), R"({"ok":true,"value":null})");
    EXPECT_EQ(to_json_text(session.call("main", page, "is_overlay_visible")), R"({"ok":true,"value":false})");
    RECT after_drag {};
    GetWindowRect(main, &after_drag);
    EXPECT_EQ(after_drag.left, before_drag.left);
    EXPECT_EQ(after_drag.top, before_drag.top);

    // Closing only the overlay leaves the program running without it.
    PostMessageW(overlay, WM_CLOSE, 0, 0);
    EXPECT_EQ(session.wait_for("fake: closed"), "fake: closed overlay");
    EXPECT_EQ(to_json_text(session.call("main", page, "is_overlay_visible")),
        R"({"ok":false,"error":"overlay window not found"})");
    EXPECT_EQ(to_json_text(session.call("main", page, "minimize_main_window")), R"({"ok":true,"value":null})");
    EXPECT_TRUE(IsIconic(main));

    EXPECT_EQ(session.close_main(), 0u);
}

TEST(Win32ShellProgram, AnswersAndEventsReachOnlyTheDocumentTheyAreFor)
{
    Session session;
    session.ready();
    const std::string page = own_page();

    // The page navigates away while its call is answered: the next document
    // (a foreign one) never gets the answer. Its own call's refusal is the
    // first answer the window posts.
    session.command("call\tmain\t" + page + "\tping\t{}\x1enavigate\tmain\thttps://elsewhere.example/");
    ASSERT_NE(session.wait_for("fake: document main"), "");
    EXPECT_EQ(to_json_text(session.call("main", "https://elsewhere.example/", "ping")),
        R"({"ok":false,"error":"Command ping not allowed by ACL"})");

    // A second start's deep link: the foreign document hears nothing, the
    // overlay's page hears it as its own document.
    ChildProcess second(PROGRAM, { L"tolvane://b" });
    EXPECT_EQ(second.finish(), 0u);
    const Json event = session.next_post("overlay");
    EXPECT_EQ(event["event"], "deep-link://new-url");
    EXPECT_TRUE(event["document"].is_string() && !event.contains("token")) << to_json_text(event);

    // Back to the front end; a navigation starts and never commits (a
    // download, a 204): the answer waits and reaches the document when it
    // speaks again, before that call's own answer.
    session.command("navigate\tmain\t" + page);
    ASSERT_NE(session.wait_for("fake: document main"), "");
    session.command("call\tmain\t" + page + "\tping\t{}\x1enavstart\tmain");
    session.command("call\tmain\t" + page + "\tplugin:app|version\t{}");
    std::vector<std::string> answers;
    for (int i = 0; i < 2; ++i)
        answers.push_back(to_json_text(session.next_post("main")["reply"]));
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::string> { R"({"ok":true,"value":"0.0.2"})", R"({"ok":true,"value":"pong"})" }));
    // The foreign document was never sent the event.
    for (const auto& line : session.seen())
        EXPECT_FALSE(line.starts_with(R"(fake: post main {"document")")) << line;
    EXPECT_EQ(session.close_main(), 0u);
}

TEST(Win32ShellProgram, DeepLinksFromTheFirstAndASecondStart)
{
    Session session({ L"tolvane://open/42" });
    session.ready();
    const std::string page = own_page();
    EXPECT_EQ(to_json_text(session.call("main", page, "plugin:deep-link|get_current")),
        R"({"ok":true,"value":["tolvane://open/42"]})");

    // A second start hands its link over and ends; every page hears of it.
    ChildProcess second(PROGRAM, { L"TOLVANE://a" });
    EXPECT_EQ(second.finish(), 0u);
    for (const std::string label : { "main", "overlay" }) {
        const Json event = session.next_post(label);
        EXPECT_EQ(event["event"], "deep-link://new-url");
        EXPECT_EQ(to_json_text(event["payload"]), R"(["tolvane://a"])");
    }
    EXPECT_EQ(to_json_text(session.call("overlay", own_page("/overlay/"), "plugin:deep-link|get_current")),
        R"({"ok":true,"value":["tolvane://a"]})");

    // Not a deep link: the current one stays.
    ChildProcess third(PROGRAM, { L"https://example.com/" });
    EXPECT_EQ(third.finish(), 0u);
    EXPECT_EQ(to_json_text(session.call("main", page, "plugin:deep-link|get_current")),
        R"({"ok":true,"value":["tolvane://a"]})");

    EXPECT_EQ(session.close_main(), 0u);
}

TEST(Win32ShellProgram, ShellOpenHandsTheAddressToItsSchemesHandler)
{
    // This prefix's handler of tel: addresses is our probe, for this test
    // only (Wine reads scheme handlers from the machine's classes).
    const std::wstring key = L"tel";
    const std::wstring handler = L"\"" + program_folder() + L"shell_open_probe.exe\" \"%1\"";
    ASSERT_EQ(
        RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), L"URL Protocol", REG_SZ, L"", sizeof(wchar_t)), ERROR_SUCCESS);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, (key + L"\\shell\\open\\command").c_str(), nullptr, REG_SZ,
                  handler.c_str(), static_cast<DWORD>((handler.size() + 1) * sizeof(wchar_t))),
        ERROR_SUCCESS);
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    const std::wstring opened_file = std::wstring(folder) + L"tolvane-shell-open-probe.txt";
    DeleteFileW(opened_file.c_str());
    SetEnvironmentVariableW(L"TOLVANE_SHELL_OPEN_PROBE", opened_file.c_str());

    {
        Session session;
        session.ready();
        EXPECT_EQ(to_json_text(session.call("main", own_page(), "plugin:shell|open", R"({"path":"tel:0123456789"})")),
            R"({"ok":true,"value":null})");
        // The handler runs on its own: wait for its file (the test's time
        // limit ends a wait that never ends).
        while (GetFileAttributesW(opened_file.c_str()) == INVALID_FILE_ATTRIBUTES)
            Sleep(50);
        EXPECT_EQ(session.close_main(), 0u);
    }
    FILE* file = _wfopen(opened_file.c_str(), L"r");
    ASSERT_NE(file, nullptr);
    wchar_t opened[256] = {};
    std::fgetws(opened, 256, file);
    std::fclose(file);
    EXPECT_EQ(std::wstring(opened), L"tel:0123456789");

    SetEnvironmentVariableW(L"TOLVANE_SHELL_OPEN_PROBE", nullptr);
    DeleteFileW(opened_file.c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
}

TEST(Win32ShellProgram, ASchemeThatCannotBeRegisteredStopsTheStart)
{
    // A volatile scheme key takes no lasting subkeys: writing DefaultIcon
    // under it fails, as a registry that refuses the write would.
    const wchar_t* const key = L"Software\\Classes\\tolvane";
    RegDeleteTreeW(HKEY_CURRENT_USER, key);
    HKEY volatile_key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                  &volatile_key, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(volatile_key);

    Session session;
    const std::string failure = session.wait_for("Failed to setup app: ");
    EXPECT_TRUE(failure.starts_with("Failed to setup app: error encountered during setup hook: RegCreateKeyExW: "))
        << failure;
    while (!session.wait_for("fake: ").empty()) { }
    EXPECT_NE(session.child().finish(), 0u);
    // Both webviews were closed with their windows.
    EXPECT_LT(index_of(session.seen(), "fake: closed main"), session.seen().size());
    EXPECT_LT(index_of(session.seen(), "fake: closed overlay"), session.seen().size());
    // Nothing was navigated after the failed setup: the overlay's page came
    // only from its start.
    EXPECT_EQ(
        std::count(session.seen().begin(), session.seen().end(), "fake: navigate overlay " + own_page("/overlay/")), 1);

    RegDeleteTreeW(HKEY_CURRENT_USER, key);
}
