// The installer tests' window into Windows (run under Wine):
//   package_probe wait RELEASE        prints "running" and runs until the file
//                                     RELEASE exists: copied over tolvane.exe, a
//                                     tolvane that is still running
//   package_probe shortcut LINK       prints the target of a .lnk shortcut
//   package_probe version FILE        prints FILE's version resource, one
//                                     "key=value" a line
// Exits 0, or prints what failed on stderr and exits 1 (2: usage).

#include "core/utf16.hpp"
#include "platform/win32/win32_support.hpp"

#include <objbase.h>
#include <shlobj.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// The cast relies on wchar_t being 16 bits wide on Windows, the same size as char16_t. The text
// must be non-null and null-terminated, since wcslen finds its end.
std::string utf8(const wchar_t* text)
{
    const std::u16string_view wide(reinterpret_cast<const char16_t*>(text), std::wcslen(text));
    return tolvane::utf8_from_utf16_replacing(wide);
}

// Returns the exit code so that callers can report and leave in one statement, and writes to
// stderr so that stdout carries only results.
int failed(const std::string& message)
{
    std::fprintf(stderr, "package_probe: %s\n", message.c_str());
    return 1;
}

int failed(const tolvane::Error& error)
{
    return failed(error.message);
}

int wait_for(const wchar_t* release)
{
    std::puts("running");
    // A redirected stdout is normally buffered, so without the flush a test reading the pipe would
    // not see the line while this process is still waiting.
    std::fflush(stdout);
    // A test that dies before it lets go must not leave this behind forever.
    for (int waited = 0; waited < 120'000; waited += 20) {
        // A directory of that name counts as well, and a failed query for whatever reason just
        // means another round.
        if (GetFileAttributesW(release) != INVALID_FILE_ATTRIBUTES)
            return 0;
        // The loop makes at most 120000 / 20 = 6000 polls. Only the requested sleep is counted, so
        // the real wait can run past two minutes.
        Sleep(20);
    }
    return failed("nobody created " + utf8(release));
}

int shortcut_target(const wchar_t* link_path)
{
    // S_FALSE, for COM already initialized on this thread, passes FAILED and still has to be
    // balanced by CoUninitialize. A real failure must not be, hence the early return.
    if (const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(result))
        return failed(tolvane::win32::hresult_error("CoInitializeEx", result));
    // Failures past this point are kept in status instead of returned at once, so that each path
    // reaches CoUninitialize.
    int status = 0;
    {
        // The inner block makes both pointers release their objects before CoUninitialize;
        // releasing them afterwards could call into an unloaded DLL.
        Microsoft::WRL::ComPtr<IShellLinkW> link;
        Microsoft::WRL::ComPtr<IPersistFile> file;
        wchar_t target[MAX_PATH * 2] {};
        HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link));
        if (FAILED(result))
            status = failed(tolvane::win32::hresult_error("CoCreateInstance(ShellLink)", result));
        else if (result = link.As(&file); FAILED(result))
            status = failed(tolvane::win32::hresult_error("QueryInterface(IPersistFile)", result));
        else if (result = file->Load(link_path, STGM_READ); FAILED(result))
            status = failed(tolvane::win32::hresult_error("IPersistFile::Load " + utf8(link_path), result));
        else if (result = link->GetPath(target, static_cast<int>(std::size(target)), nullptr, SLGP_RAWPATH);
                 FAILED(result))
            status = failed(tolvane::win32::hresult_error("IShellLinkW::GetPath", result));
        else
            std::printf("%s\n", utf8(target).c_str());
    }
    CoUninitialize();
    return status;
}

int version_resource(const wchar_t* path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0)
        return failed(tolvane::win32::last_os_error("GetFileVersionInfoSizeW " + utf8(path)));
    std::vector<std::byte> data(size);
    if (!GetFileVersionInfoW(path, 0, size, data.data()))
        return failed(tolvane::win32::last_os_error("GetFileVersionInfoW " + utf8(path)));

    // VerQueryValueW points value into data instead of copying, so data must stay alive and
    // unresized while results are in use.
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
        return failed("no fixed version information in " + utf8(path));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    const auto quad = [](DWORD high, DWORD low) {
        return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." + std::to_string(HIWORD(low))
            + "." + std::to_string(LOWORD(low));
    };
    std::printf("fixed_file_version=%s\n", quad(fixed->dwFileVersionMS, fixed->dwFileVersionLS).c_str());
    std::printf("fixed_product_version=%s\n", quad(fixed->dwProductVersionMS, fixed->dwProductVersionLS).c_str());

    // Matches the layout of one entry in the translation table. Only the first entry is used, so
    // strings in further languages are not printed.
    struct Translation {
        WORD language;
        WORD code_page;
    };
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length) || length < sizeof(Translation))
        return failed("no translation table in " + utf8(path));
    // Keeps its own pointer into data because the queries below overwrite value.
    const auto* translation = static_cast<const Translation*>(value);
    for (const wchar_t* key : { L"ProductName", L"CompanyName", L"FileDescription", L"FileVersion", L"ProductVersion",
             L"OriginalFilename" }) {
        // String tables are named by language and code page as four hex digits each: 0x0409 and
        // 0x04b0 give \StringFileInfo\040904b0\ProductName. The longest key makes 41 characters,
        // well within the buffer.
        wchar_t query[128] {};
        std::swprintf(query, std::size(query), L"\\StringFileInfo\\%04x%04x\\%ls", translation->language,
            translation->code_page, key);
        // A missing or empty string is left out without failing, so the caller has to notice an
        // absent key itself.
        if (VerQueryValueW(data.data(), query, &value, &length) && length > 0)
            std::printf("%s=%s\n", utf8(key).c_str(), utf8(static_cast<const wchar_t*>(value)).c_str());
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // With no argument the command is empty, matches nothing below and ends in the usage message,
    // as does a wrong argument count.
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"wait" && argc == 3)
        return wait_for(argv[2]);
    if (command == L"shortcut" && argc == 3)
        return shortcut_target(argv[2]);
    if (command == L"version" && argc == 3)
        return version_resource(argv[2]);
    std::fputs("usage: package_probe wait RELEASE | shortcut LINK | version FILE\n", stderr);
    return 2;
}
