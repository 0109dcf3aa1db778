#pragma once

// Text between our UTF-8 and the UTF-16 of Win32 and WebView2 calls, for the
// desktop shell's files. Windows builds only.

#include "core/utf16.hpp"

#include <string>
#include <string_view>

namespace tolvane::win32 {

// Invalid UTF-8 becomes U+FFFD.
inline std::wstring wide(std::string_view utf8)
{
    const std::u16string text = utf16_from_utf8(utf8);
    return { text.begin(), text.end() };
}

// An unpaired surrogate becomes U+FFFD: addresses, titles and messages are
// shown or checked whatever the system handed over.
inline std::string narrow(std::wstring_view text)
{
    return utf8_from_utf16_replacing(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

} // namespace tolvane::win32
