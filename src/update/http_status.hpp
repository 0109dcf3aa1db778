#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// The standard reason phrase of an HTTP status code (IANA registry), or an
// empty view for a code without one.
std::string_view http_reason_phrase(int code);

// "404 Not Found", or "599 <unknown status code>" for a code without a
// standard phrase: the form failed downloads report their status in.
std::string http_status_text(int code);

} // namespace tolvane
