#pragma once

#include "core/result.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace tolvane {

// Objects keep their keys in insertion order: results are written with their
// keys in the documented order.
using Json = nlohmann::ordered_json;

// Compact JSON text: no whitespace; only '"', '\\' and controls below U+0020
// are escaped (\b \t \n \f \r, else \u00xx); everything else is raw UTF-8.
// Invalid UTF-8 in a string becomes U+FFFD instead of failing.
std::string to_json_text(const Json& value);

// Parses JSON text; a syntax error is an error result, never an exception.
Result<Json> parse_json(std::string_view text);

} // namespace tolvane
