#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// The text with every invalid UTF-8 sequence replaced by U+FFFD (one per
// maximal invalid subpart, as decoders conventionally do).
std::string sanitize_utf8(std::string_view bytes);

} // namespace tolvane
