/*
 * Reads typed arguments out of a command's payload and builds the error text when one is absent or
 * has the wrong type. The readers all start with lookup, which separates three cases: a bytes
 * payload fails, an absent key gives a null pointer, and a present key gives a pointer into the
 * caller's arguments. Each reader then decides what absence means and checks the JSON type before
 * it converts. Every failure passes through invalid_args, so the texts share one prefix.
 */
#include "commands/arguments.hpp"

#include <limits>

namespace tolvane {

namespace {

Error invalid_args(std::string_view command, std::string_view key, std::string_view detail)
{
    std::string text = "invalid args `";
    text.append(key);
    text.append("` for command `");
    text.append(command);
    text.append("`: ");
    text.append(detail);
    return Error(std::move(text));
}

// The detail names the command and key again after the common prefix: for `width` of
// `set_overlay_size` it ends in "command set_overlay_size missing required key width".
Error missing_key(std::string_view command, std::string_view key)
{
    std::string detail = "command ";
    detail.append(command);
    detail.append(" missing required key ");
    detail.append(key);
    return invalid_args(command, key, detail);
}

Error bytes_payload(std::string_view command, std::string_view key)
{
    std::string detail = "command ";
    detail.append(command);
    detail.append(" expected a value for key ");
    detail.append(key);
    detail.append(" but the IPC call used a bytes payload");
    return invalid_args(command, key, detail);
}

Error mismatch(std::string_view command, std::string_view key, std::string_view kind, const Json& value,
               std::string_view expected)
{
    // The kind brings its own colon and space, so -1 given to read_u32 yields "invalid value:
    // integer `-1`, expected u32".
    std::string detail(kind);
    detail.append(describe_json_value(value));
    detail.append(", expected ");
    detail.append(expected);
    return invalid_args(command, key, detail);
}

// The value under key, null when absent; an error for a bytes payload.
Result<const Json*> lookup(const CommandArguments& arguments, std::string_view command, std::string_view key)
{
    // This test has to come before std::get<Json>, which throws when the variant holds the other
    // alternative.
    if (std::holds_alternative<RawPayload>(arguments))
        return fail(bytes_payload(command, key));
    const Json& object = std::get<Json>(arguments);
    if (!object.is_object())
        return static_cast<const Json*>(nullptr);
    auto it = object.find(key);
    if (it == object.end())
        return static_cast<const Json*>(nullptr);
    // The pointer refers into the caller's arguments and is good only while they live unchanged;
    // the readers return copies.
    return &*it;
}

} // namespace

std::string describe_json_value(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
        return "string " + to_json_text(value);
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    case Json::value_t::binary:
        return "byte array";
    case Json::value_t::discarded:
        break;
    }
    return "unknown value";
}

Result<std::string> read_required_string(const CommandArguments& arguments, std::string_view command,
                                         std::string_view key)
{
    const Json* value = TRY(lookup(arguments, command, key));
    if (!value)
        return fail(missing_key(command, key));
    if (!value->is_string())
        return fail(mismatch(command, key, "invalid type: ", *value, "a string"));
    return value->get<std::string>();
}

Result<std::optional<std::string>> read_optional_string(const CommandArguments& arguments, std::string_view command,
                                                        std::string_view key)
{
    const Json* value = TRY(lookup(arguments, command, key));
    // An explicit null counts as absent here, while read_required_string refuses it as "invalid
    // type: null, expected a string".
    if (!value || value->is_null())
        return std::optional<std::string>();
    if (!value->is_string())
        return fail(mismatch(command, key, "invalid type: ", *value, "a string"));
    return std::optional<std::string>(value->get<std::string>());
}

Result<std::uint32_t> read_u32(const CommandArguments& arguments, std::string_view command, std::string_view key)
{
    const Json* value = TRY(lookup(arguments, command, key));
    if (!value)
        return fail(missing_key(command, key));
    constexpr auto MAX = std::numeric_limits<std::uint32_t>::max();
    switch (value->type()) {
    case Json::value_t::number_unsigned: {
        auto number = value->get<std::uint64_t>();
        // The bound is inclusive: 4294967295 is accepted and 4294967296 is refused. A number out
        // of range is an "invalid value", a non-number an "invalid type".
        if (number > MAX)
            return fail(mismatch(command, key, "invalid value: ", *value, "u32"));
        return static_cast<std::uint32_t>(number);
    }
    // Signed storage holds negative numbers, but a Json built from a signed C++ integer can also
    // carry a non-negative one, so the upper bound is checked here too.
    case Json::value_t::number_integer: {
        auto number = value->get<std::int64_t>();
        if (number < 0 || static_cast<std::uint64_t>(number) > MAX)
            return fail(mismatch(command, key, "invalid value: ", *value, "u32"));
        return static_cast<std::uint32_t>(number);
    }
    default:
        // Floats are refused even when integral (1.0, 1e3): the value was
        // written as a floating-point number.
        return fail(mismatch(command, key, "invalid type: ", *value, "u32"));
    }
}

} // namespace tolvane
