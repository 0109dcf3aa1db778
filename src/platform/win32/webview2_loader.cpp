/*
 * Loads the WebView2 loader DLL from the executable's own folder, resolves its one export and uses
 * that to create a browser environment. The export answers asynchronously, so create_environment
 * hands it a handler and lets the caller's wait_until run until the answer is stored. A separate
 * function finds and creates the per-user data folder, which must be ready before an environment
 * is requested with it. Failures come back as errors naming the call.
 */
#include "platform/win32/webview2_loader.hpp"

#include "platform/win32/win32_support.hpp"
#include "platform/win32/webview2_handler.hpp"

#include <shlobj.h>

#include <memory>
#include <optional>

namespace tolvane::webview2 {

namespace {

// The loader's answer when it finds no installed runtime.
constexpr HRESULT RUNTIME_NOT_FOUND = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// Serves both the immediate return code and the later answer, so a missing runtime reads the same
// whichever way it is reported.
Error environment_error(HRESULT result)
{
    Error error = win32::hresult_error(CREATE_WEBVIEW2_ENVIRONMENT_EXPORT, result);
    if (result == RUNTIME_NOT_FOUND)
        return error.with_context("the WebView2 Runtime is not installed: ");
    return error;
}

} // namespace

// The result keeps its trailing backslash, so a file name can be appended directly:
// C:\App\shell.exe gives C:\App\.
Result<std::wstring> executable_folder()
{
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A path that does not fit is cut and reported as the full buffer size, so 32768 counts as
    // failure just like 0.
    if (length == 0 || length >= path.size())
        return fail(win32::last_os_error("GetModuleFileNameW"));
    path.resize(length);
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

Result<Loader> Loader::load_beside_executable()
{
    auto folder = TRY(executable_folder());
    const std::wstring path = folder + WEBVIEW2_LOADER_DLL;
    // Its own dependencies come from its folder and System32 only.
    UniqueModule module(
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!module) {
        // Read at once, before another call can replace the thread's last error.
        const DWORD code = GetLastError();
        const bool absent = code == ERROR_MOD_NOT_FOUND || code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        // Present but unusable (another architecture, damaged) is not "missing".
        return fail(win32::os_error("LoadLibraryExW " + win32::narrow(path), code)
                        .with_context(absent ? "the WebView2 loader (WebView2Loader.dll) is missing: "
                                             : "the WebView2 loader (WebView2Loader.dll) cannot be loaded: "));
    }
    auto create = reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFunction>(
        reinterpret_cast<void*>(GetProcAddress(module.get(), CREATE_WEBVIEW2_ENVIRONMENT_EXPORT)));
    if (!create)
        return fail(win32::last_os_error(std::string("GetProcAddress ") + CREATE_WEBVIEW2_ENVIRONMENT_EXPORT)
                        .with_context(win32::narrow(path) + " is not a usable WebView2 loader: "));
    // The function pointer is valid only while the DLL stays loaded, so module and pointer go into
    // the Loader together.
    return Loader(std::move(module), create);
}

Result<Microsoft::WRL::ComPtr<ICoreWebView2Environment>> Loader::create_environment(
    const std::wstring& user_data_folder, const std::function<bool(const std::function<bool()>&)>& wait_until) const
{
    struct Answer {
        HRESULT result = E_FAIL;
        Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment;
    };
    // Shared with the handler: the runtime may call it after we stopped waiting.
    auto answer = std::make_shared<std::optional<Answer>>();
    // The lambda holds its own share of answer, and the ComPtr in Answer takes a reference to the
    // environment, which is only lent to the call.
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [answer](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
            *answer = Answer { result, environment };
            return S_OK;
        });
    // No options object: the runtime's defaults.
    const HRESULT started = m_create(nullptr, user_data_folder.c_str(), nullptr, handler.Get());
    // An immediate failure ends here, because waiting would depend on an answer that may never
    // come.
    if (FAILED(started))
        return fail(environment_error(started));
    // A false return can leave answer empty, so it must not be dereferenced before this check.
    if (!wait_until([&] { return answer->has_value(); }))
        return fail("the application was asked to end while the WebView2 environment was being created");
    if (FAILED((*answer)->result))
        return fail(environment_error((*answer)->result));
    if (!(*answer)->environment)
        return fail(environment_error(E_POINTER));
    return (*answer)->environment;
}

Result<std::wstring> user_data_folder(const std::wstring& identifier)
{
    PWSTR local = nullptr;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
    std::wstring base = SUCCEEDED(found) && local ? local : L"";
    // Freed on failure too, after the copy above; CoTaskMemFree accepts null.
    CoTaskMemFree(local);
    if (FAILED(found))
        return fail(win32::hresult_error("SHGetKnownFolderPath(LocalAppData)", found));
    const std::wstring folder = base + L"\\" + identifier + L"\\WebView2";
    const int created = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    // The call returns its error code directly. A folder left by an earlier run counts as success.
    if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS && created != ERROR_FILE_EXISTS)
        return fail(win32::os_error("SHCreateDirectoryExW " + win32::narrow(folder), static_cast<DWORD>(created)));
    return folder;
}

} // namespace tolvane::webview2
