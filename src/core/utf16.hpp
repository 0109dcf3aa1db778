#pragma once

// UTF-16 text as Win32 hands it out, and back. Portable so the conversions
// are tested on every target.

#include "core/result.hpp"

#include <string>
#include <string_view>

namespace tolvane {

// Strict: an unpaired surrogate is an error ("invalid UTF-16"), never
// replaced, so a window title that cannot be expressed is not shown altered.
Result<std::string> utf8_from_utf16(std::u16string_view text);

// Lenient: an unpaired surrogate becomes U+FFFD (recognised text is shown
// whatever the engine delivered).
std::string utf8_from_utf16_replacing(std::u16string_view text);

// The text up to its first NUL unit (Win32 buffers are NUL-padded).
std::u16string_view up_to_nul(std::u16string_view text);

// Invalid UTF-8 sequences become U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);

} // namespace tolvane
