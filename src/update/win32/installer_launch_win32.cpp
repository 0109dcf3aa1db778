#include "update/win32/installer_launch_win32.hpp"

#include "platform/win32/win32_support.hpp"

#include <windows.h>

namespace tolvane::win32 {

Result<std::wstring> temporary_directory()
{
    using GetTempPath2Function = DWORD(WINAPI*)(DWORD, LPWSTR);
    GetTempPath2Function get_temp_path_2 = nullptr;
    if (const HMODULE kernel = GetModuleHandleW(L"kernel32.dll"))
        get_temp_path_2
            = reinterpret_cast<GetTempPath2Function>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetTempPath2W")));
    // MAX_PATH + 1 units hold every answer of either call.
    std::wstring buffer(MAX_PATH + 1, L'\0');
    const DWORD length = get_temp_path_2 ? get_temp_path_2(static_cast<DWORD>(buffer.size()), buffer.data())
                                         : GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0 || length >= buffer.size())
        return fail(last_os_error(get_temp_path_2 ? "GetTempPath2W" : "GetTempPathW"));
    buffer.resize(length);
    return buffer;
}

Result<void> launch_installer_process(const std::wstring& path)
{
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    // No command line: the installer gets no arguments, and the path is not
    // parsed (a blank in it cannot start another program).
    if (!CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return fail(os_error_text(GetLastError()));
    UniqueKernelHandle thread(process.hThread);
    UniqueKernelHandle started(process.hProcess);
    return {};
}

} // namespace tolvane::win32
