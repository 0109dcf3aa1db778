// The Windows desktop program: the WebView2 shell with the Win32 back ends.
// A GUI process without a console; its few diagnostic lines reach standard
// error only when the parent process gives it one.

#include "app/application.hpp"
#include "app/single_instance.hpp"
#include "app/platform_services.hpp"
#include "app/win32/url_scheme_win32.hpp"
#include "platform/win32/win32_support.hpp"
#include "shell/webview2/shell_webview2.hpp"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> command_line_arguments()
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int i = 0; arguments && i < count; ++i)
        result.push_back(tolvane::win32::narrow(arguments[i]));
    LocalFree(arguments);
    return result;
}

// A program started from the Start menu has no standard error: there the
// reason it could not start is shown in a message box.
void report_start_failure(std::string_view reason)
{
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE && GetFileType(error) != FILE_TYPE_UNKNOWN)
        return;
    MessageBoxW(nullptr, tolvane::win32::wide(reason).c_str(), L"tolvane", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    using namespace tolvane;
    // No "insert a disk" or "bad image" dialogs from loading the WebView2
    // loader: a failure is reported on standard error and in the exit status.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

    Webview2ShellOptions options;
#ifdef TOLVANE_DEV_FRONTEND
    options.developer_tools = true;
#endif
    auto runtime = make_webview2_runtime(make_platform_services(), std::move(options));
    PlatformEntry entry { command_line_arguments(), register_url_scheme_win32, install_single_instance,
        run_on_thread_with_stack, report_start_failure };
    return run_application(*runtime, entry);
}
