// JSON reading and writing at the edges a page can reach: nesting depth.

#include "core/json.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tolvane;

namespace {

// nested(3) gives "[[[]]]", so the argument is exactly the depth of the resulting text.
std::string nested(std::size_t levels)
{
    return std::string(levels, '[') + std::string(levels, ']');
}

} // namespace

TEST(Json, ParsesUpToTheDepthLimitAndRefusesDeeper)
{
    // The limit counts objects and arrays alike, so an object around 127 arrays just fits. A
    // hundred unclosed brackets stay within the limit and fail with the parser's own message at
    // column 101, one past the end.
    const struct {
        std::string text;
        const char* error; // nullptr: parses
    } cases[] = {
        { nested(128), nullptr },
        { "{\"a\":" + nested(127) + "}", nullptr },
        { nested(129), "JSON nested deeper than 128 levels" },
        { nested(1000000), "JSON nested deeper than 128 levels" },
        { std::string(1000000, '['), "JSON nested deeper than 128 levels" },
        { std::string(100, '['),
            "[json.exception.parse_error.101] parse error at line 1, column 101: syntax error "
            "while parsing value - unexpected end of input; expected '[', '{', or a literal" },
    };
    for (const auto& c : cases) {
        // Cut short because some of these texts run to two million characters.
        SCOPED_TRACE(c.text.substr(0, 40));
        auto value = parse_json(c.text);
        if (!c.error) {
            ASSERT_TRUE(value) << value.error().message;
            // Comparing with the input works because the cases that parse contain no whitespace.
            EXPECT_EQ(to_json_text(*value), c.text);
        } else {
            ASSERT_FALSE(value);
            EXPECT_EQ(value.error().message, c.error);
        }
    }
    // The second argument replaces the default limit, which is inclusive: three levels fail at 2
    // and pass at 3.
    EXPECT_FALSE(parse_json(nested(3), 2));
    EXPECT_TRUE(parse_json(nested(3), 3));
}

TEST(Json, DepthCountsLevelsOfAnyValue)
{
    // Built without parsing, deeper than any limit: counting must not recurse.
    Json deep = Json::array();
    for (int i = 0; i < 100000; ++i) {
        Json outer = Json::array();
        // Moving keeps each turn cheap; a copy would duplicate the whole chain built so far.
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    // The deepest path decides: object, array, object, array makes 4, while "c" reaches only 2. A
    // plain number has no level.
    const struct {
        Json value;
        std::size_t depth;
    } cases[] = {
        { Json(1), 0 },
        { Json::array(), 1 },
        { Json::parse(R"({"a":[1,{"b":[]}],"c":{}})"), 4 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_depth(c.value), c.depth) << to_json_text(c.value);
    // The innermost array is one level and each of the 100000 turns adds another.
    EXPECT_EQ(json_depth(deep), 100001u);
}
