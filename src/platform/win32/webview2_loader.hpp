#pragma once

// Finding the WebView2 runtime: the loader DLL shipped beside the executable,
// and the environment it creates for our user-data folder.

#include "core/result.hpp"
#include "platform/win32/win32_support.hpp"
#include "platform/win32/webview2_abi.hpp"

#include <wrl/client.h>

#include <functional>
#include <string>

namespace tolvane::webview2 {

using UniqueModule = UniqueHandle<HMODULE, FreeLibrary>;

// The folder the running executable lies in, with a trailing backslash.
Result<std::wstring> executable_folder();

class Loader {
public:
    // Loads WebView2Loader.dll from the executable's folder by its full path
    // (never through the DLL search order, which a planted DLL could win).
    static Result<Loader> load_beside_executable();

    // Asks the loader for an environment with this user-data folder and
    // waits for it; wait_until dispatches the thread's messages until its
    // condition holds (the answer arrives as a message on this STA thread)
    // and is false when the wait was abandoned.
    Result<Microsoft::WRL::ComPtr<ICoreWebView2Environment>> create_environment(const std::wstring& user_data_folder,
        const std::function<bool(const std::function<bool()>&)>& wait_until) const;

private:
    // Once it gave us its function the loader stays loaded for the life of
    // the process: what the runtime set up through it may be torn down after
    // COM is, at exit.
    Loader(UniqueModule module, CreateCoreWebView2EnvironmentWithOptionsFunction create)
        : m_module(module.release())
        , m_create(create)
    {
    }
    HMODULE m_module = nullptr;
    CreateCoreWebView2EnvironmentWithOptionsFunction m_create = nullptr;
};

// The per-user folder for the runtime's profile: a per-machine install
// cannot write beside the executable. "%LOCALAPPDATA%\{identifier}\WebView2",
// created if missing.
Result<std::wstring> user_data_folder(const std::wstring& identifier);

} // namespace tolvane::webview2
