// A stand-in WebView2Loader.dll for the start-up tests: it exports the
// loader's entry point and answers the way the real loader does on a machine
// without the WebView2 Runtime, or never answers. The mode comes from the
// environment variable TOLVANE_TEST_WEBVIEW2:
//   (unset)        returns HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) at once
//   later-missing  returns S_OK, then reports the same error to the handler
//   pending        prints "webview2 stand-in: pending" on standard output and
//                  never answers (the program waits for the runtime)
//   fake           a scripted runtime that opens no pages (shell_fake_runtime.cpp)

#include "shell_fake_runtime.hpp"

#include <string_view>

namespace {

std::wstring_view mode()
{
    static wchar_t buffer[64];
    const DWORD length = GetEnvironmentVariableW(L"TOLVANE_TEST_WEBVIEW2", buffer, 64);
    return length < 64 ? std::wstring_view(buffer, length) : std::wstring_view();
}

void say(std::string_view line)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

} // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(PCWSTR, PCWSTR,
    ICoreWebView2EnvironmentOptions*, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
{
    const HRESULT not_installed = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (mode() == L"pending") {
        say("webview2 stand-in: pending\n");
        return S_OK;
    }
    if (mode() == L"fake")
        return create_fake_environment(handler);
    if (mode() == L"later-missing") {
        handler->Invoke(not_installed, nullptr);
        return S_OK;
    }
    return not_installed;
}
