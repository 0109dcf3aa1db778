#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// The text with every invalid UTF-8 sequence replaced by U+FFFD (one per
// maximal invalid subpart, as decoders conventionally do).
std::string sanitize_utf8(std::string_view bytes);

// The code points of the text; invalid sequences become U+FFFD as in
// sanitize_utf8.
std::u32string utf32_from_utf8(std::string_view bytes);

// Appends one code point (at most U+10FFFF) in UTF-8.
void append_utf8(std::string& out, char32_t code_point);

} // namespace tolvane
