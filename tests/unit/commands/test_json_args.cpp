#include "commands/arguments.hpp"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

CommandArguments args(const char* json) { return *parse_json(json); }

std::string error_of(const auto& outcome) { return outcome ? std::string("<ok>") : outcome.error().message; }

} // namespace

TEST(Arguments, UnsignedIntegers)
{
    const std::string prefix = "invalid args `width` for command `set_overlay_size`: ";
    const struct {
        const char* json;
        const char* error; // nullptr: accepted
        std::uint32_t value;
    } cases[] = {
        { R"({"width":0})", nullptr, 0 },
        { R"({"width":300})", nullptr, 300 },
        { R"({"width":4294967295})", nullptr, 4294967295u },
        { R"({"width":-1})", "invalid value: integer `-1`, expected u32", 0 },
        { R"({"width":-9223372036854775808})", "invalid value: integer `-9223372036854775808`, expected u32", 0 },
        { R"({"width":4294967296})", "invalid value: integer `4294967296`, expected u32", 0 },
        { R"({"width":18446744073709551615})", "invalid value: integer `18446744073709551615`, expected u32", 0 },
        { R"({"width":1.5})", "invalid type: floating point `1.5`, expected u32", 0 },
        { R"({"width":1.0})", "invalid type: floating point `1.0`, expected u32", 0 },
        { R"({"width":1e3})", "invalid type: floating point `1000.0`, expected u32", 0 },
        { R"({"width":"300"})", "invalid type: string \"300\", expected u32", 0 },
        { R"({"width":null})", "invalid type: null, expected u32", 0 },
        { R"({"width":true})", "invalid type: boolean `true`, expected u32", 0 },
        { R"({"width":[1]})", "invalid type: sequence, expected u32", 0 },
        { R"({"width":{}})", "invalid type: map, expected u32", 0 },
        { R"({})", "command set_overlay_size missing required key width", 0 },
        { R"({"Width":3})", "command set_overlay_size missing required key width", 0 },
        { R"([300])", "command set_overlay_size missing required key width", 0 },
        { R"(null)", "command set_overlay_size missing required key width", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto value = read_u32(args(c.json), "set_overlay_size", "width");
        if (c.error) {
            EXPECT_EQ(error_of(value), prefix + c.error);
        } else {
            ASSERT_TRUE(value) << value.error().message;
            EXPECT_EQ(*value, c.value);
        }
    }
}

TEST(Arguments, Strings)
{
    const struct {
        const char* json;
        bool required;
        const char* error;
        const char* value; // nullptr with no error: not given
    } cases[] = {
        { R"({"titleContains":"Notes"})", true, nullptr, "Notes" },
        { R"({"titleContains":"","x":5})", true, nullptr, "" },
        { R"({})", true, "command capture_window missing required key titleContains", nullptr },
        { R"({"titleContains":null})", true, "invalid type: null, expected a string", nullptr },
        { R"({"titleContains":5})", true, "invalid type: integer `5`, expected a string", nullptr },
        { R"({"titleContains":"a\"\n"})", true, nullptr, "a\"\n" },
        { R"({"titleContains":false})", true, "invalid type: boolean `false`, expected a string", nullptr },
        { R"({"titleContains":null})", false, nullptr, nullptr },
        { R"({})", false, nullptr, nullptr },
        { R"({"titleContains":""})", false, nullptr, "" },
        { R"({"titleContains":["x"]})", false, "invalid type: sequence, expected a string", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        std::string error;
        std::optional<std::string> value;
        if (c.required) {
            auto read = read_required_string(args(c.json), "capture_window", "titleContains");
            error = read ? "" : read.error().message;
            if (read)
                value = *read;
        } else {
            auto read = read_optional_string(args(c.json), "capture_window", "titleContains");
            error = read ? "" : read.error().message;
            if (read)
                value = *read;
        }
        if (c.error) {
            EXPECT_EQ(error, std::string("invalid args `titleContains` for command `capture_window`: ") + c.error);
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(value.has_value(), c.value != nullptr);
            if (value && c.value) {
                EXPECT_EQ(*value, c.value);
            }
        }
    }
}

TEST(Arguments, BytesPayloadNamesTheKey)
{
    CommandArguments bytes = RawPayload { 1, 2, 3 };
    EXPECT_EQ(error_of(read_required_string(bytes, "ocr_image", "dataUrl")),
              "invalid args `dataUrl` for command `ocr_image`: command ocr_image expected a value for key dataUrl but "
              "the IPC call used a bytes payload");
    EXPECT_EQ(error_of(read_optional_string(bytes, "ocr_image", "lang")),
              "invalid args `lang` for command `ocr_image`: command ocr_image expected a value for key lang but the "
              "IPC call used a bytes payload");
    EXPECT_EQ(error_of(read_u32(bytes, "set_overlay_size", "height")),
              "invalid args `height` for command `set_overlay_size`: command set_overlay_size expected a value for "
              "key height but the IPC call used a bytes payload");
}
