/*
 * Turns Win32 and COM error codes into readable text and wraps them in Error values. The error
 * builders all go through system_message, which asks Windows for the message, trims it and
 * converts it to UTF-8; they differ only in how they add the call name and the code.
 */
#include "platform/win32/win32_support.hpp"

#include "core/utf16.hpp"

#include <cstdio>
#include <string>

namespace tolvane::win32 {

std::string system_message(DWORD code)
{
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system writes a pointer through the buffer argument, hence the
    // cast, and LocalFree must release it. IGNORE_INSERTS leaves marks like %1 alone, as no
    // arguments are supplied.
    const DWORD length
        = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::u16string text;
    if (length != 0 && buffer)
        text.assign(reinterpret_cast<const char16_t*>(buffer), length);
    if (buffer)
        LocalFree(buffer);
    // System messages end in ".\r\n"; the error text continues after them.
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' '))
        text.pop_back();
    auto utf8 = utf8_from_utf16(text);
    // Checked after trimming, so a message of line breaks alone also gets the fallback.
    if (!utf8 || utf8->empty())
        return "unknown error";
    return std::move(*utf8);
}

std::string os_error_text(DWORD code)
{
    return system_message(code) + " (os error " + std::to_string(code) + ")";
}

Error os_error(std::string_view call, DWORD code)
{
    std::string text(call);
    text += ": ";
    text += system_message(code);
    text += " (code ";
    text += std::to_string(code);
    text += ")";
    return Error(std::move(text));
}

Error last_os_error(std::string_view call)
{
    return os_error(call, GetLastError());
}

Error hresult_error(std::string_view call, HRESULT result)
{
    // FormatMessage knows most HRESULTs by their 32-bit value.
    const auto code = static_cast<DWORD>(result);
    std::string text(call);
    text += ": ";
    text += system_message(code);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    text += " (";
    text += hex;
    text += ")";
    return Error(std::move(text));
}

} // namespace tolvane::win32
