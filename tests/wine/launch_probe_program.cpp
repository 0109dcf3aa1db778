// Started by the installer-launch test in place of an installer: writes how
// it was started (argument count, working directory, and whether the handle
// whose value TOLVANE_LAUNCH_PROBE_HANDLE holds came along) to the file named
// by TOLVANE_LAUNCH_PROBE, which it can only know through the inherited
// environment.

#include <windows.h>

#include <cstdio>
#include <cstdint>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t**)
{
    wchar_t target[MAX_PATH * 2] {};
    if (GetEnvironmentVariableW(L"TOLVANE_LAUNCH_PROBE", target, static_cast<DWORD>(std::size(target))) == 0)
        return 2;
    wchar_t directory[MAX_PATH * 2] {};
    GetCurrentDirectoryW(static_cast<DWORD>(std::size(directory)), directory);
    // Written under a temporary name and renamed, so the test never reads
    // half a file.
    const std::wstring partial = std::wstring(target) + L".part";
    FILE* file = _wfopen(partial.c_str(), L"w");
    if (!file)
        return 3;
    std::fwprintf(file, L"arguments=%d directory=%ls", argc - 1, directory);
    wchar_t handle_text[32] {};
    if (GetEnvironmentVariableW(L"TOLVANE_LAUNCH_PROBE_HANDLE", handle_text, static_cast<DWORD>(std::size(handle_text)))) {
        const auto value = static_cast<std::uintptr_t>(std::wcstoull(handle_text, nullptr, 10));
        DWORD flags = 0;
        std::fwprintf(file, L" inherited=%d", GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? 1 : 0);
    }
    std::fclose(file);
    return MoveFileExW(partial.c_str(), target, MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
