#include "shell/webview2/shell_webview2.hpp"

#include "platform/win32/webview2_handler.hpp"
#include "platform/win32/webview2_loader.hpp"
#include "core/log.hpp"
#include "platform/win32/win32_support.hpp"
#include "shell/desktop_shell.hpp"
#include "shell/webview2/event_loop_win32.hpp"
#include "shell/webview2/monitors_win32.hpp"
#include "shell/webview2/webview2_window.hpp"

#include <shellapi.h>

#include <optional>
#include <thread>

namespace tolvane {

namespace {

// The address goes to the handler registered for its scheme; it is never
// part of a command line we build. Blocks: starting the handler can take its
// time.
Result<void> shell_execute_open(std::string_view target)
{
    const std::wstring file = win32::wide(target);
    SHELLEXECUTEINFOW execute {};
    execute.cbSize = sizeof execute;
    // NOASYNC: the calling thread may end right after the call.
    execute.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    execute.lpVerb = L"open";
    execute.lpFile = file.c_str();
    execute.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&execute))
        return fail(win32::last_os_error("ShellExecuteExW").with_context("shell open: "));
    return {};
}

bool light_theme()
{
    DWORD value = 1;
    DWORD size = sizeof value;
    // Absent on systems without a dark mode: light.
    RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    return value != 0;
}

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    if (auto info = win32_monitor_info(monitor))
        reinterpret_cast<std::vector<MonitorInfo>*>(data)->push_back(std::move(*info));
    return TRUE;
}

class Webview2Toolkit final : public DesktopToolkit {
public:

    void post(std::function<void()> work) override
    {
        if (m_loop)
            m_loop->post(std::move(work));
    }

    [[nodiscard]] bool on_event_loop_thread() const override { return std::this_thread::get_id() == m_loop_thread; }

    Result<void> open_event_loop() override
    {
        m_loop = TRY(Win32EventLoop::create());
        return {};
    }

    Result<void> open(const ApplicationConfig& config) override
    {
        // WebView2 objects live in a single-threaded apartment: this thread's,
        // with OLE on it, so files dragged onto a page arrive.
        const HRESULT com = OleInitialize(nullptr);
        if (FAILED(com))
            return fail(win32::hresult_error("OleInitialize", com));
        m_com_initialized = true;

        auto loader = TRY(webview2::Loader::load_beside_executable());
        m_loader.emplace(std::move(loader));
        auto folder = webview2::user_data_folder(win32::wide(config.identifier));
        if (!folder)
            return fail(folder.error().with_context("WebView2 user data folder: "));
        m_environment = TRY(m_loader->create_environment(
            *folder, [this](const std::function<bool()>& done) { return m_loop->run_until(done); }));
        return {};
    }

    Result<std::shared_ptr<WebWindow>> create_window(
        const WindowSpec& spec, WebWindowCallbacks callbacks, WebWindowSetup setup) override
    {
        WindowSpec effective = spec;
        // A transparent window draws only through GPU composition, which a
        // remote desktop session does not give the webview: there it would
        // show nothing at all, so it is opaque instead.
        if (effective.transparent && GetSystemMetrics(SM_REMOTESESSION)) {
            effective.transparent = false;
            log_line("tolvane: window " + spec.label + " is opaque in a remote session");
        }
        return TRY(Webview2Window::create(shell(), effective, std::move(callbacks), std::move(setup)));
    }

    // Every webview is ready for its first page before any page loads and
    // before the setup hook runs.
    Result<bool> prepare_windows(const std::vector<std::shared_ptr<WebWindow>>& windows) override
    {
        struct Creation {
            std::size_t pending = 0;
            std::optional<Error> failure;
        };
        auto creation = std::make_shared<Creation>();
        for (const auto& window : windows) {
            ++creation->pending;
            // Every window this toolkit has is one it made.
            static_cast<Webview2Window&>(*window).attach_webview(
                m_environment.Get(), [creation, label = window->label()](Result<void> ready) {
                    --creation->pending;
                    if (!ready && !creation->failure)
                        creation->failure = ready.error().with_context("create window " + label + ": ");
                });
        }
        if (!m_loop->run_until([&] { return creation->pending == 0 || creation->failure.has_value(); }))
            return false;
        if (creation->failure)
            return fail(*creation->failure);
        return true;
    }

    void run_event_loop() override { m_loop->run(); }
    void quit_event_loop(int status) override { Win32EventLoop::quit(status); }

    void close_engine() override { m_environment.Reset(); }

    void close_event_loop() override
    {
        if (m_loop)
            m_loop->close();
        close_com();
    }

    // Desktop
    std::optional<MonitorInfo> primary_monitor() override
    {
        return win32_monitor_info(MonitorFromPoint(POINT { 0, 0 }, MONITOR_DEFAULTTOPRIMARY));
    }

    std::optional<MonitorInfo> monitor_at(ScreenPoint point) override
    {
        return win32_monitor_info(
            MonitorFromPoint(POINT { static_cast<LONG>(point.x), static_cast<LONG>(point.y) }, MONITOR_DEFAULTTONULL));
    }

    std::vector<MonitorInfo> monitors() override
    {
        std::vector<MonitorInfo> out;
        EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&out));
        return out;
    }

    Result<ScreenPoint> cursor_position() override
    {
        POINT point {};
        if (!GetCursorPos(&point))
            return fail(win32::last_os_error("GetCursorPos"));
        return ScreenPoint { point.x, point.y };
    }

    bool prefers_dark_theme() override { return !light_theme(); }

    std::string engine_version() override
    {
        webview2::RuntimeString version;
        if (!m_environment || FAILED(m_environment->get_BrowserVersionString(version.put())))
            return "WebView2 unknown";
        return "WebView2 " + win32::narrow(version.get());
    }

    // On a blocking thread of the pool: the shell's handlers may take their
    // time, and they expect a single-threaded apartment.
    void open_external(std::string target, std::function<void(Result<void>)> done) override
    {
        shell().tasks().spawn_blocking<void>(
            [target = std::move(target)]() -> Result<void> {
                const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
                auto opened = shell_execute_open(target);
                if (SUCCEEDED(com))
                    CoUninitialize();
                return opened;
            },
            std::move(done));
    }

private:
    void close_com()
    {
        if (std::exchange(m_com_initialized, false))
            OleUninitialize();
    }

    std::thread::id m_loop_thread = std::this_thread::get_id();
    std::unique_ptr<Win32EventLoop> m_loop;
    bool m_com_initialized = false;
    // The loader outlives everything the runtime gave us.
    std::optional<webview2::Loader> m_loader;
    Microsoft::WRL::ComPtr<ICoreWebView2Environment> m_environment;
};

} // namespace

std::shared_ptr<ShellRuntime> make_webview2_runtime(PlatformServices platform, Webview2ShellOptions options)
{
    return std::make_shared<DesktopShell>(
        std::move(platform), std::make_unique<Webview2Toolkit>(), options.developer_tools);
}

} // namespace tolvane
