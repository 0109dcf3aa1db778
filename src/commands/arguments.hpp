#pragma once

#include "commands/invocation.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// Argument readers. Each failure is the complete page-facing text:
// "invalid args `{key}` for command `{command}`: {detail}". Keys that a
// command does not read are ignored; a payload that is not a JSON object
// has no keys.
Result<std::string> read_required_string(const CommandArguments& arguments, std::string_view command,
                                         std::string_view key);
Result<std::optional<std::string>> read_optional_string(const CommandArguments& arguments, std::string_view command,
                                                        std::string_view key);
Result<std::uint32_t> read_u32(const CommandArguments& arguments, std::string_view command, std::string_view key);

// How a JSON value is named in a type-mismatch detail: "integer `-1`",
// "floating point `1.5`", "string \"300\"", "null", "sequence", "map".
std::string describe_json_value(const Json& value);

} // namespace tolvane
