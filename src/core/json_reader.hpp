#pragma once

// A JSON reader for large messages: one validating pass that builds nothing,
// then values built only from the parts that are wanted. Strings, which are
// most of a large message (a data URL), are scanned eight bytes at a step,
// so reading runs near memory speed, where a character-by-character parser
// spends a tenth of a second on four megabytes.
//
// It accepts exactly what parse_json accepts (RFC 8259, strict UTF-8, a
// leading byte order mark skipped, a NUL byte after the value taken as the
// end) and builds the same values: non-negative
// integers as unsigned, negative ones as signed, integers beyond 64 bits and
// all other numbers as double, the last of repeated keys at the place of the
// first.

#include "core/json.hpp"
#include "core/result.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

struct JsonOutline {
    // The text is one object; only then are members listed.
    bool is_object = false;
    // Levels of arrays and objects at the deepest point (a scalar is 0).
    std::size_t depth = 0;
    struct Member {
        std::string name; // unescaped
        std::string_view value; // the value's own text, within the read text
    };
    // The top-level object's members in text order, repeats included.
    std::vector<Member> members;
};

// Checks the whole text without building any value and without recursing,
// however deep it nests; a syntax error is an error result.
Result<JsonOutline> outline_json(std::string_view text);

// Builds a value whose text outline_json accepted as part of a text, and that
// nests at most MAX_JSON_DEPTH + 1 levels (it recurses once per level).
Json build_outlined_json(std::string_view value_text);

} // namespace tolvane
