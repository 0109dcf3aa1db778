// The Windows shell as far as it runs without a WebView2 runtime: tolvane.exe
// starting without the loader or without the runtime (a stand-in loader DLL),
// a second start handing over to a running one, the native windows made from
// the configuration, the event loop's message-only window, the COM handler
// objects and the web-message envelopes.

#include "child_process.hpp"
#include "config/application_config.hpp"
#include "core/json.hpp"
#include "platform/win32/webview2_handler.hpp"
#include "shell/webview2/bridge_webview2.hpp"
#include "shell/webview2/event_loop_win32.hpp"
#include "shell/webview2/frame_window_win32.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace tolvane;
using tolvane::testing::ChildProcess;

namespace {

// Copies of tolvane.exe the build places beside this test: one alone, one
// with the stand-in WebView2Loader.dll, one with a loader file that is no DLL.
const wchar_t* const WITHOUT_LOADER = L"shell-no-loader\\tolvane.exe";
const wchar_t* const WITH_STANDIN = L"shell-standin\\tolvane.exe";
const wchar_t* const WITH_DAMAGED_LOADER = L"shell-bad-loader\\tolvane.exe";

struct ProgramRun {
    std::string output;
    DWORD status = 0;
};

// Sets the stand-in's mode for the children started while it lives.
class StandinMode {
public:
    explicit StandinMode(const wchar_t* mode) { SetEnvironmentVariableW(L"TOLVANE_TEST_WEBVIEW2", mode); }
    ~StandinMode() { SetEnvironmentVariableW(L"TOLVANE_TEST_WEBVIEW2", nullptr); }
    StandinMode(const StandinMode&) = delete;
    StandinMode& operator=(const StandinMode&) = delete;
};

ProgramRun run_to_end(const wchar_t* program, const std::vector<std::wstring>& arguments = {})
{
    ChildProcess child(program, arguments);
    ProgramRun run;
    for (std::string line = child.read_line(); !line.empty(); line = child.read_line())
        run.output += line + "\n";
    run.status = child.finish();
    return run;
}

const WindowSpec& spec(const ApplicationConfig& config, std::string_view label)
{
    const WindowSpec* found = config.window_spec(label);
    EXPECT_NE(found, nullptr) << label;
    static const WindowSpec none;
    return found ? *found : none;
}

SIZE client_size(HWND window)
{
    RECT rect {};
    GetClientRect(window, &rect);
    return { rect.right - rect.left, rect.bottom - rect.top };
}

DWORD style_of(HWND window)
{
    return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
}
DWORD ex_style_of(HWND window)
{
    return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
}

} // namespace

TEST(Win32ShellStartup, WithoutTheLoaderItEndsWithTheStartupMessage)
{
    const ProgramRun run = run_to_end(WITHOUT_LOADER);
    EXPECT_NE(run.status, 0u);
    EXPECT_NE(run.output.find("running the application failed: the WebView2 loader (WebView2Loader.dll) is missing: "
                              "LoadLibraryExW "),
        std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("shell-no-loader\\WebView2Loader.dll"), std::string::npos) << run.output;
}

namespace {

// The message box (dialog class) of that process, if it shows one.
HWND message_box_of(DWORD process)
{
    return tolvane::testing::window_of_process(process, [](HWND window) {
        wchar_t class_name[64] = {};
        GetClassNameW(window, class_name, 64);
        return std::wstring_view(class_name) == L"#32770";
    });
}

// All the text of a dialog's static controls.
std::wstring dialog_text(HWND dialog)
{
    std::wstring text;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) -> BOOL {
            wchar_t buffer[2048] = {};
            GetWindowTextW(child, buffer, 2048);
            reinterpret_cast<std::wstring*>(data)->append(buffer).append(L"\n");
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return text;
}

} // namespace

// Started from a desktop menu the program has no standard error: the reason
// it cannot start shows in a message box, and it still ends with status 1.
TEST(Win32ShellStartup, WithoutStandardErrorTheReasonShowsInAMessageBox)
{
    // As a desktop menu starts it: no standard handles at all.
    std::wstring command_line = L"\"" + tolvane::testing::program_folder() + WITHOUT_LOADER + L"\"";
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION started {};
    ASSERT_TRUE(CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
        &started));
    win32::UniqueKernelHandle process(started.hProcess);
    win32::UniqueKernelHandle thread(started.hThread);
    // The box, once its text is in place (its controls come after the box).
    const std::wstring expected = L"running the application failed: the WebView2 loader (WebView2Loader.dll) is missing";
    HWND box = nullptr;
    std::wstring text;
    for (int attempt = 0; attempt < 600 && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT; ++attempt) {
        Sleep(100);
        box = message_box_of(started.dwProcessId);
        text = box ? dialog_text(box) : std::wstring();
        if (text.find(expected) != std::wstring::npos)
            break;
    }
    if (!box)
        TerminateProcess(process.get(), 99);
    ASSERT_NE(box, nullptr) << "no message box";
    EXPECT_NE(text.find(expected), std::wstring::npos);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_EQ(WaitForSingleObject(process.get(), 60'000), WAIT_OBJECT_0);
    DWORD status = 0;
    GetExitCodeProcess(process.get(), &status);
    EXPECT_EQ(status, 1u);
}

TEST(Win32ShellStartup, ALoaderThatIsNoDllIsNotCalledMissing)
{
    const ProgramRun run = run_to_end(WITH_DAMAGED_LOADER);
    EXPECT_NE(run.status, 0u);
    EXPECT_NE(run.output.find("running the application failed: the WebView2 loader (WebView2Loader.dll) cannot be "
                              "loaded: LoadLibraryExW "),
        std::string::npos)
        << run.output;
}

TEST(Win32ShellStartup, WithoutTheRuntimeTheMessageNamesIt)
{
    const struct {
        const wchar_t* mode;
        const char* name;
    } cases[] = {
        { L"", "the loader refuses at once" },
        { L"later-missing", "the loader reports it to the completion handler" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandinMode mode(c.mode);
        const ProgramRun run = run_to_end(WITH_STANDIN);
        EXPECT_NE(run.status, 0u);
        EXPECT_NE(run.output.find("running the application failed: the WebView2 Runtime is not installed: "
                                  "CreateCoreWebView2EnvironmentWithOptions: "),
            std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("(0x80070002)"), std::string::npos) << run.output;
    }
}

TEST(Win32ShellStartup, ASecondStartHandsOverToTheRunningOneAndEnds)
{
    StandinMode mode(L"pending");
    // The first start is past the single-instance check and waits for the
    // runtime, with its message loop running.
    ChildProcess first(WITH_STANDIN, {});
    ASSERT_EQ(first.read_line(), "webview2 stand-in: pending");

    for (const auto& arguments : { std::vector<std::wstring> {}, std::vector<std::wstring> { L"tolvane://open/42" } }) {
        const ProgramRun second = run_to_end(WITH_STANDIN, arguments);
        EXPECT_EQ(second.status, 0u);
        EXPECT_EQ(second.output, ""); // it never got as far as the runtime
    }
    first.terminate();
    first.finish();

    // With the first one gone, the next start is the first instance again.
    ChildProcess again(WITH_STANDIN, {});
    EXPECT_EQ(again.read_line(), "webview2 stand-in: pending");
    again.terminate();
}

TEST(Win32Frame, WindowsAreMadeFromTheConfiguration)
{
    auto config = build_application_config();
    ASSERT_TRUE(config.has_value());

    auto main = FrameWindow::create(spec(*config, MAIN_WINDOW_LABEL), {});
    ASSERT_TRUE(main.has_value()) << main.error().message;
    const HWND main_window = (*main)->handle();
    EXPECT_EQ(GetDpiForWindow(main_window), 96u);
    const DWORD main_style = style_of(main_window);
    EXPECT_EQ(client_size(main_window).cx, 1200);
    // The test display is 800 pixels high: the system keeps a new window's
    // frame within what it lets a user drag it to, as Windows does.
    RECT wanted { 0, 0, 1200, 800 };
    AdjustWindowRectExForDpi(&wanted, main_style, FALSE, ex_style_of(main_window), 96);
    const LONG frame_height = (wanted.bottom - wanted.top) - 800;
    EXPECT_EQ(client_size(main_window).cy, std::min<LONG>(800, GetSystemMetrics(SM_CYMAXTRACK) - frame_height));
    for (DWORD bit :
        { DWORD(WS_CAPTION), DWORD(WS_SYSMENU), DWORD(WS_THICKFRAME), DWORD(WS_MINIMIZEBOX), DWORD(WS_MAXIMIZEBOX) })
        EXPECT_EQ(main_style & bit, bit) << std::hex << bit;
    EXPECT_EQ(main_style & WS_POPUP, 0u);
    EXPECT_EQ(ex_style_of(main_window) & WS_EX_APPWINDOW, DWORD(WS_EX_APPWINDOW)); // a taskbar button
    EXPECT_EQ(ex_style_of(main_window) & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST), 0u);
    EXPECT_FALSE(IsWindowVisible(main_window)); // shown once its webview is ready
    // This test carries the application's resources: the window shows its icon.
    EXPECT_NE(SendMessageW(main_window, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(SendMessageW(main_window, WM_GETICON, ICON_SMALL, 0), 0);

    // The user cannot make it smaller than 800 x 600 inside the frame.
    MINMAXINFO limits {};
    SendMessageW(main_window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    RECT smallest { 0, 0, 800, 600 };
    AdjustWindowRectExForDpi(&smallest, main_style, FALSE, ex_style_of(main_window), 96);
    EXPECT_EQ(limits.ptMinTrackSize.x, smallest.right - smallest.left);
    EXPECT_EQ(limits.ptMinTrackSize.y, smallest.bottom - smallest.top);

    auto overlay = FrameWindow::create(spec(*config, OVERLAY_WINDOW_LABEL), {});
    ASSERT_TRUE(overlay.has_value()) << overlay.error().message;
    const HWND overlay_window = (*overlay)->handle();
    RECT placed {};
    GetWindowRect(overlay_window, &placed);
    EXPECT_EQ(placed.left, 24);
    EXPECT_EQ(placed.top, 100);
    EXPECT_EQ(placed.right - placed.left, 64);
    EXPECT_EQ(placed.bottom - placed.top, 64);
    EXPECT_EQ(style_of(overlay_window) & (WS_POPUP | WS_CAPTION | WS_THICKFRAME), DWORD(WS_POPUP));
    const DWORD overlay_ex = ex_style_of(overlay_window);
    EXPECT_EQ(overlay_ex & WS_EX_TOOLWINDOW, DWORD(WS_EX_TOOLWINDOW)); // no taskbar button
    EXPECT_EQ(overlay_ex & WS_EX_TOPMOST, DWORD(WS_EX_TOPMOST));
    EXPECT_EQ(overlay_ex & WS_EX_APPWINDOW, 0u);
    EXPECT_EQ(frame_styles(spec(*config, OVERLAY_WINDOW_LABEL)).ex_style & WS_EX_NOREDIRECTIONBITMAP,
        DWORD(WS_EX_NOREDIRECTIONBITMAP));
    EXPECT_FALSE(IsWindowVisible(overlay_window));
}

TEST(Win32Frame, OperationsChangeTheNativeWindow)
{
    auto config = build_application_config();
    ASSERT_TRUE(config.has_value());
    WindowSpec overlay_spec = spec(*config, OVERLAY_WINDOW_LABEL);
    auto created = FrameWindow::create(overlay_spec, {});
    ASSERT_TRUE(created.has_value());
    FrameWindow& overlay = **created;
    const HWND window = overlay.handle();

    // Resized while hidden: the size changes, the window stays hidden.
    ASSERT_TRUE(overlay.set_size({ 320, 240 }).has_value());
    EXPECT_EQ(client_size(window).cx, 320);
    EXPECT_EQ(client_size(window).cy, 240);
    EXPECT_FALSE(overlay.is_visible());

    ASSERT_TRUE(overlay.show().has_value());
    EXPECT_TRUE(overlay.is_visible());
    ASSERT_TRUE(overlay.set_always_on_top(false).has_value());
    EXPECT_FALSE(overlay.is_always_on_top());
    ASSERT_TRUE(overlay.set_always_on_top(true).has_value());
    EXPECT_TRUE(overlay.is_always_on_top());

    ASSERT_TRUE(overlay.set_decorations(true).has_value());
    EXPECT_EQ(style_of(window) & WS_CAPTION, DWORD(WS_CAPTION));
    EXPECT_TRUE(overlay.is_visible()); // the state survives a style change
    ASSERT_TRUE(overlay.set_decorations(false).has_value());
    EXPECT_EQ(style_of(window) & (WS_CAPTION | WS_POPUP), DWORD(WS_POPUP));

    ASSERT_TRUE(overlay.set_skip_taskbar(false).has_value());
    EXPECT_EQ(ex_style_of(window) & (WS_EX_TOOLWINDOW | WS_EX_APPWINDOW), DWORD(WS_EX_APPWINDOW));
    ASSERT_TRUE(overlay.set_skip_taskbar(true).has_value());
    EXPECT_EQ(ex_style_of(window) & (WS_EX_TOOLWINDOW | WS_EX_APPWINDOW), DWORD(WS_EX_TOOLWINDOW));
    EXPECT_TRUE(overlay.is_always_on_top()); // a style change keeps topmost

    ASSERT_TRUE(overlay.set_position({ 40, 60 }).has_value());
    RECT placed {};
    GetWindowRect(window, &placed);
    EXPECT_EQ(placed.left, 40);
    EXPECT_EQ(placed.top, 60);

    ASSERT_TRUE(overlay.hide().has_value());
    EXPECT_FALSE(overlay.is_visible());
    ASSERT_TRUE(overlay.hide().has_value()); // hiding a hidden window succeeds
}

TEST(Win32Frame, MinimiseAndRestore)
{
    auto config = build_application_config();
    ASSERT_TRUE(config.has_value());
    auto created = FrameWindow::create(spec(*config, MAIN_WINDOW_LABEL), {});
    ASSERT_TRUE(created.has_value());
    FrameWindow& main = **created;
    ASSERT_TRUE(main.show().has_value());
    ASSERT_TRUE(main.minimize().has_value());
    EXPECT_TRUE(main.is_minimized());
    ASSERT_TRUE(main.unminimize().has_value());
    EXPECT_FALSE(main.is_minimized());
    EXPECT_EQ(client_size(main.handle()).cx, 1200);
    ASSERT_TRUE(main.unminimize().has_value()); // restoring a restored window is no error
}

TEST(Win32Frame, CloseAsksFirstThenTheWindowIsGone)
{
    auto config = build_application_config();
    ASSERT_TRUE(config.has_value());
    std::vector<std::string> events;
    FrameCallbacks callbacks;
    callbacks.on_close_requested = [&] { events.push_back("close requested"); };
    callbacks.on_destroyed = [&] { events.push_back("destroyed"); };
    auto created = FrameWindow::create(spec(*config, MAIN_WINDOW_LABEL), callbacks);
    ASSERT_TRUE(created.has_value());
    const HWND window = (*created)->handle();

    ASSERT_TRUE((*created)->close().has_value());
    EXPECT_EQ(events, (std::vector<std::string> { "close requested", "destroyed" }));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ((*created)->handle(), nullptr);
}

TEST(Win32EventLoop, WorkFromOtherThreadsRunsOnTheLoopInOrder)
{
    auto loop = Win32EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error().message;
    constexpr int THREADS = 4;
    constexpr int EACH = 200;
    std::vector<std::vector<int>> seen(THREADS);
    int done = 0;
    bool all_on_loop = true;
    std::vector<std::thread> posters;
    for (int t = 0; t < THREADS; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < EACH; ++i)
                (*loop)->post([&, t, i] {
                    all_on_loop = all_on_loop && (*loop)->on_loop_thread();
                    seen[t].push_back(i);
                    ++done;
                });
        });
    }
    EXPECT_TRUE((*loop)->run_until([&] { return done == THREADS * EACH; }));
    for (auto& poster : posters)
        poster.join();
    EXPECT_TRUE(all_on_loop);
    for (const auto& sequence : seen) {
        ASSERT_EQ(sequence.size(), std::size_t(EACH));
        for (int i = 0; i < EACH; ++i)
            EXPECT_EQ(sequence[std::size_t(i)], i);
    }
}

TEST(Win32EventLoop, QuitEndsTheLoopWithItsStatusAndClosingDropsWork)
{
    auto loop = Win32EventLoop::create();
    ASSERT_TRUE(loop.has_value());
    (*loop)->post([] { Win32EventLoop::quit(7); });
    EXPECT_EQ((*loop)->run(), 7);

    // Work the closed loop will never run breaks its promise instead of
    // leaving a waiting thread hanging.
    (*loop)->close();
    auto promise = std::make_shared<std::promise<int>>();
    auto answer = promise->get_future();
    std::thread([&loop, promise] { (*loop)->post([promise] { promise->set_value(1); }); }).join();
    promise.reset();
    EXPECT_THROW(answer.get(), std::future_error);
}

TEST(Webview2Handler, IsACountedComObjectThatForwardsInvoke)
{
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    HRESULT seen = S_OK;
    auto handler = webview2::make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [alive, &seen](HRESULT result, ICoreWebView2Environment*) {
            seen = result;
            return S_OK;
        });
    alive.reset();

    IUnknown* unknown = nullptr;
    ASSERT_EQ(handler->QueryInterface(IID_PPV_ARGS(&unknown)), S_OK);
    unknown->Release();
    ICoreWebView2WebMessageReceivedEventHandler* other = nullptr;
    EXPECT_EQ(handler->QueryInterface(IID_PPV_ARGS(&other)), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);

    EXPECT_EQ(handler->Invoke(E_ACCESSDENIED, nullptr), S_OK);
    EXPECT_EQ(seen, E_ACCESSDENIED);
    EXPECT_FALSE(watch.expired());
    handler.Reset(); // the last reference frees it, and what it holds
    EXPECT_TRUE(watch.expired());
}

TEST(Webview2Bridge, CallsAreReadOnlyWithTheHooksOwnIds)
{
    const struct {
        const char* message;
        bool has_id;
        bool parses;
    } cases[] = {
        { "1f2e-1\n{\"token\":\"t\",\"cmd\":\"ping\"}", true, true }, { "1f2e-1\nnot json", true, false },
        { "{\"token\":\"t\",\"cmd\":\"ping\"}", false, false }, // no id
        { "ABC\n{\"token\":\"t\",\"cmd\":\"ping\"}", false, false }, // upper case
        { "a\"b\n{\"token\":\"t\",\"cmd\":\"ping\"}", false, false }, // would need escaping
        { "\n{\"token\":\"t\",\"cmd\":\"ping\"}", false, false }, // empty id
        { "0123456789abcdef0123456789abcdef012345678\n{}", false, false }, // 41 characters
        { "1f2e-1\n{\"token\":\"other\",\"cmd\":\"ping\"}", true, false }, // another token
        { "1f2e-\n", true, false }, // a document announcing itself is no call
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(webview2_call_id(c.message).has_value(), c.has_id);
        EXPECT_EQ(parse_webview2_call(c.message, "t").has_value(), c.parses);
    }
    auto call
        = parse_webview2_call("1f2e-1\n{\"token\":\"t\",\"cmd\":\"set_overlay_size\",\"args\":{\"width\":3}}", "t");
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->id, "1f2e-1");
    EXPECT_EQ(call->request.command, "set_overlay_size");

    // The document a call comes from, and a document announcing itself.
    EXPECT_EQ(webview2_document_key("9a8b7c-1f"), "9a8b7c-");
    EXPECT_EQ(webview2_document_key("9a8b7c-"), "9a8b7c-");
    EXPECT_EQ(webview2_document_key("9a8b7c"), "");
    EXPECT_TRUE(is_document_announcement("9a8b7c-\n"));
    EXPECT_FALSE(is_document_announcement("9a8b7c-1\n"));
    EXPECT_FALSE(is_document_announcement("9a8b7c-\n{}"));
    EXPECT_FALSE(is_document_announcement("9a8b7c-"));
}

TEST(Webview2Bridge, RepliesAndEventsAreJsonTheHookReads)
{
    auto reply = parse_json(webview2_reply_message("1f2e-1", bridge_error_reply("Command x not allowed by ACL")));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)["id"], "1f2e-1");
    EXPECT_EQ((*reply)["reply"]["ok"], false);
    EXPECT_EQ((*reply)["reply"]["error"], "Command x not allowed by ACL");

    // Names and payloads with quotes stay data.
    auto event = parse_json(webview2_event_message("abc-", "deep-link://new-url\"}", R"(["tolvane://a\"b"])"));
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ((*event)["document"], "abc-");
    EXPECT_EQ((*event)["event"], "deep-link://new-url\"}");
    EXPECT_EQ((*event)["payload"][0], "tolvane://a\"b");
}
