#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// The Unicode default full lowercase mapping of UTF-8 text, without locale
// tailoring: one character may become several (İ becomes i + combining dot),
// and a capital sigma becomes ς at the end of a word and σ elsewhere. Bytes
// that are not valid UTF-8 become U+FFFD, so the result is always valid UTF-8.
std::string to_lower_full(std::string_view text);

} // namespace tolvane
