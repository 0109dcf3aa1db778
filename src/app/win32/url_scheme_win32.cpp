/*
 * Makes the running executable the current user's handler of a URL scheme by writing registry
 * values under HKEY_CURRENT_USER. The executable's path is found first, so a failure there leaves
 * the registry untouched; the scheme key, its icon and its open command follow in that order.
 * Errors travel up through TRY and end the registration at the step that failed.
 */
#include "app/win32/url_scheme_win32.hpp"

#include "app/win32_hand_off.hpp"
#include "core/utf16.hpp"
#include "platform/win32/win32_support.hpp"

#include <windows.h>

#include <string>

namespace tolvane {

using win32::wide;

namespace {

Result<std::wstring> executable_path()
{
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A path that does not fit is cut off and reported as the full buffer size, so that length
    // counts as failure too.
    if (length == 0 || length >= buffer.size())
        return fail(win32::last_os_error("GetModuleFileNameW"));
    const std::u16string ordinary
        = without_long_path_marker(std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()), length));
    return std::wstring(ordinary.begin(), ordinary.end());
}

// Opens the key if it exists. Missing parent keys are created as well, so one call is enough for
// shell\open\command.
Result<win32::UniqueRegistryKey> create_key(const std::wstring& path)
{
    HKEY key = nullptr;
    const LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
        KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return fail(win32::os_error("RegCreateKeyExW", static_cast<DWORD>(status)));
    return win32::UniqueRegistryKey(key);
}

// name null: the key's default value.
Result<void> set_text(HKEY key, const wchar_t* name, const std::wstring& data)
{
    // The size is in bytes and includes the terminating NUL: three characters are written as (3 +
    // 1) * 2 = 8 bytes.
    const LSTATUS status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS)
        return fail(win32::os_error("RegSetValueExW", static_cast<DWORD>(status)));
    return {};
}

} // namespace

Result<void> register_url_scheme_win32(const ApplicationConfig& config, std::string_view scheme)
{
    const std::wstring key_path = L"Software\\Classes\\" + wide(scheme);
    auto path = TRY(executable_path());

    auto scheme_key = TRY(create_key(key_path));
    TRY(set_text(scheme_key.get(), nullptr, L"URL:" + wide(config.identifier) + L" protocol"));
    TRY(set_text(scheme_key.get(), L"URL Protocol", L""));

    auto icon_key = TRY(create_key(key_path + L"\\DefaultIcon"));
    TRY(set_text(icon_key.get(), nullptr, path + L",0"));

    auto command_key = TRY(create_key(key_path + L"\\shell\\open\\command"));
    // Both parts are quoted so that a path with spaces stays one argument, as does the URL Windows
    // puts in place of %1.
    TRY(set_text(command_key.get(), nullptr, L"\"" + path + L"\" \"%1\""));
    return {};
}

} // namespace tolvane
