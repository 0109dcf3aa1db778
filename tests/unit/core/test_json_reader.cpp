// The fast reader against the reference parser: it accepts exactly the same
// texts and builds the same values, number kinds included, and lists the
// top-level members where they lie.

#include "core/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tolvane;

namespace {

// The value's text with each number's kind spelled out, so 5 as unsigned and
// 5 as signed differ.
std::string typed(const Json& value)
{
    // Comparing dumps alone would miss a wrong number kind, since both print as 5. Strings,
    // booleans and null need no mark, as their dumps already differ.
    switch (value.type()) {
    case Json::value_t::number_unsigned:
        return "u" + value.dump();
    case Json::value_t::number_integer:
        return "i" + value.dump();
    case Json::value_t::number_float:
        return "f" + value.dump();
    // Recurses once per level, which is fine here because the values come from texts that
    // parse_json accepted within its depth limit.
    case Json::value_t::array: {
        std::string out = "[";
        for (const auto& element : value)
            out += typed(element) + ",";
        return out + "]";
    }
    case Json::value_t::object: {
        std::string out = "{";
        // Dumping the key quotes and escapes it, so a key holding a quote or colon can't blur the
        // result. Members come out in stored order, so their order is compared too:
        // {"k":1,"k":2,"j":3} becomes {"k":u2,"j":u3,}.
        for (const auto& [key, element] : value.items())
            out += Json(key).dump() + ":" + typed(element) + ",";
        return out + "}";
    }
    default:
        return value.dump();
    }
}

} // namespace

TEST(JsonReader, AcceptsAndBuildsWhatTheReferenceParserDoes)
{
    // Long plain runs put the escape, the multibyte characters and the control character far from
    // the start and end of a string.
    const std::string long_ascii(1000, 'a');
    // The number cases sit on the 64-bit edges: 18446744073709551615 is the largest unsigned value
    // and -9223372036854775808 the smallest signed one, and each has a neighbour one step outside.
    // Texts with an embedded NUL need an explicit length, or the string would end there.
    const std::string cases[] = {
        // accepted
        R"({"a":1,"b":-1,"c":1.5,"d":1e2,"e":-0,"f":0.0,"g":18446744073709551615})",
        R"({"big":18446744073709551616,"neg":-9223372036854775809,"tiny":1e-400,"min":-9223372036854775808})",
        R"(["x",true,false,null,{},[],[[]],{"":""}])",
        R"({"k":1,"k":2,"j":3})", // the last wins, at the first's place
        "\xEF\xBB\xBF {\"bom\": 1} ",
        " \t\r\n[1 , 2 ]\n",
        R"("\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00\u0000")",
        "\"" + long_ascii + "\\n" + long_ascii + "é日本😀" + long_ascii + "\"",
        "\"12345678\\\"12345678\"",
        "\"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\"",
        "0", "-0.5e-3", "123E+4", "\"\"", std::string("{} \0x{", 6),
        // refused
        "", " ", "{", "}", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{a:1}", "[1 2]", "01", "1.", ".5", "-", "1e", "+1",
        "tru", "nul", "truex", "[true false]", "1 2", "\"abc", "\"a\x01\"", "\"\\x\"", "\"\\u12\"", "\"\\uD800\"",
        "\"\\uDC00\"", "\"\\uD800\\u0041\"", "\"\xC0\x80\"", "\"\xC1\xBF\"", "\"\xE0\x80\x80\"", "\"\xED\xA0\x80\"",
        "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"", "\"\x80\"", "\"\xE6\x97\"", "1e400", "-1e400", "[1e999]",
        "\xEF\xBB", "\xEF\xBB\xBF", "{\"a\":1}x", std::string("\"a\0b\"", 5), "[\"" + long_ascii + "\x1f\"]",
    };
    for (const auto& text : cases) {
        auto reference = parse_json(text);
        auto outline = outline_json(text);
        // Agreement is what is checked, so a text's place under accepted or refused is only a
        // label. Stopping on a mismatch also means build_outlined_json runs only on texts that
        // outline_json accepted.
        ASSERT_EQ(outline.has_value(), reference.has_value()) << text;
        if (reference) {
            EXPECT_EQ(typed(build_outlined_json(text)), typed(*reference)) << text;
        }
    }
}

TEST(JsonReader, ListsTopLevelMembersAndCountsDepthWithoutRecursing)
{
    auto outline = outline_json(R"( {"tok\u0065n" : "t", "args":{"a":[1,{"b":2}]} , "n":[] ,"s":"x"} )");
    ASSERT_TRUE(outline);
    EXPECT_TRUE(outline->is_object);
    // The outer object, args, its array and the object inside that make four levels.
    EXPECT_EQ(outline->depth, 4u);
    ASSERT_EQ(outline->members.size(), 4u);
    EXPECT_EQ(outline->members[0].name, "token");
    EXPECT_EQ(outline->members[0].value, R"("t")");
    EXPECT_EQ(outline->members[1].value, R"({"a":[1,{"b":2}]})");
    EXPECT_EQ(outline->members[2].value, "[]");
    EXPECT_EQ(outline->members[3].value, R"("x")");

    auto array = outline_json(R"([{"a":1}])");
    ASSERT_TRUE(array);
    // Only a top-level object lists members; the "a" inside the array's element is not one.
    EXPECT_FALSE(array->is_object);
    EXPECT_TRUE(array->members.empty());

    // A million levels are counted, not recursed into.
    const std::size_t levels = 1'000'000;
    // parse_json refuses such a text at its depth limit, whereas the outline accepts it and
    // reports the depth, with one level more for the enclosing object.
    auto deep = outline_json("{\"a\":" + std::string(levels, '[') + std::string(levels, ']') + "}");
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->depth, levels + 1);
    // The same depth left unclosed is still a syntax error.
    EXPECT_FALSE(outline_json(std::string(levels, '[')));
}
