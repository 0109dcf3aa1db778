/*
 * Finds the directory the installer is downloaded into and later starts the checked file from
 * there, two steps that share no state. The launch first collects the standard handles fit to pass
 * on, then names them in an attribute list so that the new process inherits those and no others.
 * With none to pass, it creates the process without a list and with inheritance off. Failures come
 * back as the system's error text.
 */
#include "update/win32/installer_launch_win32.hpp"

#include "platform/win32/win32_support.hpp"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <vector>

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

namespace {

// The standard handles this process may pass on: valid, inheritable, each
// once. Every other inheritable handle (files, pipes, the download's) stays
// here.
std::vector<HANDLE> inheritable_standard_handles()
{
    std::vector<HANDLE> handles;
    for (const DWORD which : { STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE }) {
        const HANDLE handle = GetStdHandle(which);
        DWORD flags = 0;
        // A handle without the inherit flag in the list would make CreateProcessW fail, so it is
        // left out here.
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetHandleInformation(handle, &flags)
            || (flags & HANDLE_FLAG_INHERIT) == 0)
            continue;
        // Output and error often share one handle, which must be listed once.
        if (std::find(handles.begin(), handles.end(), handle) == handles.end())
            handles.push_back(handle);
    }
    return handles;
}

} // namespace

Result<void> launch_installer_process(const std::wstring& path)
{
    // The program's own path, quoted, is its whole command line: no
    // arguments, and a blank in the path (a user name with a space) cannot
    // split it. CreateProcessW may write to this buffer.
    std::wstring command_line = L"\"" + path + L"\"";

    std::vector<HANDLE> inherited = inheritable_standard_handles();
    STARTUPINFOEXW startup {};
    startup.StartupInfo.cb = sizeof startup;
    std::vector<std::byte> attribute_storage;
    DWORD creation_flags = 0;
    if (!inherited.empty()) {
        SIZE_T size = 0;
        // This call is expected to fail; it only reports the size to allocate.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attribute_storage.resize(size);
        startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
        if (!InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size))
            return fail(os_error_text(GetLastError()));
        // The list keeps a pointer to the handles, not a copy, so inherited must stay alive and
        // unchanged until the list is deleted.
        if (!UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
            const DWORD error = GetLastError();
            DeleteProcThreadAttributeList(startup.lpAttributeList);
            return fail(os_error_text(error));
        }
        // Without this flag the list is ignored, and inheritance would pass on every inheritable
        // handle.
        creation_flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION process {};
    const BOOL created = CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr,
        inherited.empty() ? FALSE : TRUE, creation_flags, nullptr, nullptr, &startup.StartupInfo, &process);
    // Read before the cleanup below, which could overwrite it.
    const DWORD error = GetLastError();
    if (startup.lpAttributeList)
        DeleteProcThreadAttributeList(startup.lpAttributeList);
    if (!created)
        return fail(os_error_text(error));
    // Closing these handles does not end the new process.
    UniqueKernelHandle thread(process.hThread);
    UniqueKernelHandle started(process.hProcess);
    return {};
}

} // namespace tolvane::win32
