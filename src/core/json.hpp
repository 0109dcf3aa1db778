#pragma once

#include "core/result.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvane {

// Objects keep their keys in insertion order: results are written with their
// keys in the documented order.
using Json = nlohmann::ordered_json;

// How deep arrays and objects may nest in JSON we read or write. Copying,
// writing and comparing a value recurse once per level, so a deeper value
// from a page could end the program on a stack overflow.
inline constexpr std::size_t MAX_JSON_DEPTH = 128;

// Compact JSON text: no whitespace; only '"', '\\' and controls below U+0020
// are escaped (\b \t \n \f \r, else \u00xx); everything else is raw UTF-8.
// Invalid UTF-8 in a string becomes U+FFFD instead of failing.
std::string to_json_text(const Json& value);

// Parses JSON text; a syntax error or nesting deeper than max_depth is an
// error result, never an exception. The depth is checked by a scan that
// does not recurse, before any value is built.
Result<Json> parse_json(std::string_view text, std::size_t max_depth = MAX_JSON_DEPTH);

// Levels of arrays and objects in a value (a scalar is 0, [] is 1), counted
// without recursion, so any value can be checked before it is written out.
std::size_t json_depth(const Json& value);

// The error text for a value (named by `what`) nested deeper than `limit`.
std::string json_too_deep_error(std::string_view what, std::size_t limit = MAX_JSON_DEPTH);

} // namespace tolvane
