/*
 * Checks JSON text and builds values from it in two separate steps that share the Reader cursor.
 * outline_json walks the whole text with a stack of open brackets, notes where the value of each
 * top-level member lies and refuses malformed input. build_outlined_json then hands accepted text
 * to Builder, which recurses and repeats none of the checks, so the outline has to come first.
 * Member values are views, so the text must outlive both the outline and any building from it.
 */
#include "core/json_reader.hpp"

#include "core/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace tolvane {

namespace {

constexpr std::uint64_t ONES = 0x0101010101010101ULL;
constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;

// Whether any of the eight bytes needs a closer look inside a string: a
// quote, a backslash, a control character or a byte of a multi-byte
// sequence. Only whether there is one counts (the bytes are then read one by
// one), so the usual word tests do, borrows and all.
bool word_needs_look(std::uint64_t word)
{
    // Taking 1 from a zero byte borrows and sets its top bit, while ~v leaves out bytes that had
    // it set already. The XOR below turns each byte equal to the wanted character into zero, so
    // one test serves both the quote and the backslash.
    auto has_zero = [](std::uint64_t v) { return (v - ONES) & ~v & HIGHS; };
    // A byte below 0x20 borrows into its top bit: a line feed, 0x0A, becomes 0xEA, while 'A',
    // 0x41, becomes 0x21 and passes.
    const std::uint64_t control = (word - 0x20 * ONES) & ~word & HIGHS;
    return (control | has_zero(word ^ (0x22 * ONES)) | has_zero(word ^ (0x5C * ONES)) | (word & HIGHS)) != 0;
}

// A cursor over the text, whose methods move pos past what they accept. After a failure pos stays
// where reading stopped, and outline_json reports it as the error position. It is public because
// both users step over brackets, commas and colons themselves.
class Reader {
public:
    explicit Reader(std::string_view text)
        : m_text(text)
    {
    }

    std::size_t pos = 0;

    [[nodiscard]] bool at_end() const { return pos >= m_text.size(); }
    // The end of the text and a real NUL byte look the same here; at_end tells them apart where
    // that matters.
    [[nodiscard]] char peek() const { return pos < m_text.size() ? m_text[pos] : '\0'; }

    void skip_space()
    {
        while (pos < m_text.size()) {
            char c = m_text[pos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++pos;
        }
    }

    bool literal(std::string_view word)
    {
        // substr throws if pos is past the end, so pos must never be moved beyond it. Too short a
        // remainder simply fails to match and leaves pos alone, which lets callers try several
        // words in turn.
        if (m_text.substr(pos, word.size()) != word)
            return false;
        pos += word.size();
        return true;
    }

    // A number by the JSON grammar; true when well formed.
    bool number()
    {
        if (peek() == '-')
            ++pos;
        // Nothing more is read after a leading zero: 01 stops before the 1, and the caller then
        // refuses that 1 because it is neither a comma nor a closing bracket.
        if (peek() == '0')
            ++pos;
        else if (!digits())
            return false;
        if (peek() == '.') {
            ++pos;
            if (!digits())
                return false;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos;
            if (peek() == '+' || peek() == '-')
                ++pos;
            if (!digits())
                return false;
        }
        return true;
    }

    // A string from its opening quote; appends the unescaped text to out when
    // given. False on any error.
    bool string(std::string* out)
    {
        ++pos; // the opening quote
        // Unescaped text is copied in runs, and run marks the first byte not yet copied. flush has
        // to come before pos passes a quote or backslash, or that character would be copied too.
        std::size_t run = pos;
        auto flush = [&] {
            if (out)
                out->append(m_text.data() + run, pos - run);
        };
        for (;;) {
            // A full eight bytes must remain, so the copy never reads past the end. A flagged word
            // is left to the byte tests below; after each byte they accept, the word test is tried
            // again from the new position.
            while (pos + 8 <= m_text.size()) {
                std::uint64_t word;
                std::memcpy(&word, m_text.data() + pos, 8);
                if (word_needs_look(word))
                    break;
                pos += 8;
            }
            if (at_end())
                return false;
            auto c = static_cast<unsigned char>(m_text[pos]);
            if (c == '"') {
                flush();
                ++pos;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                flush();
                ++pos;
                if (!escape(out))
                    return false;
                // The escape has already appended its own character, so the next run starts after
                // it.
                run = pos;
                continue;
            }
            if (c < 0x80) {
                ++pos;
                continue;
            }
            // run stays where it was, so the sequence is copied as it stands with the next flush.
            if (!utf8_sequence())
                return false;
        }
    }

private:
    bool digits()
    {
        std::size_t start = pos;
        while (pos < m_text.size() && m_text[pos] >= '0' && m_text[pos] <= '9')
            ++pos;
        return pos > start;
    }

    // One multi-byte UTF-8 sequence at pos, by RFC 3629: no overlong forms,
    // no surrogates, nothing past U+10FFFF.
    bool utf8_sequence()
    {
        auto byte = [&](std::size_t i) -> unsigned {
            // 0x100 lies above every byte value, so a sequence cut short by the end of the text
            // fails the range tests below without a separate length check.
            return pos + i < m_text.size() ? static_cast<unsigned char>(m_text[pos + i]) : 0x100;
        };
        unsigned lead = byte(0);
        auto tail = [&](std::size_t i) { return byte(i) >= 0x80 && byte(i) <= 0xBF; };
        std::size_t length = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = tail(1) ? 2 : 0;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            // Only the second byte needs a narrower range: after E0, anything below A0 would
            // encode less than U+0800, and after ED, anything above 9F would be a surrogate.
            unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
            unsigned high = lead == 0xED ? 0x9F : 0xBF;
            length = byte(1) >= low && byte(1) <= high && tail(2) ? 3 : 0;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            // After F0, a second byte below 90 would encode less than U+10000; after F4, one above
            // 8F would pass U+10FFFF.
            unsigned low = lead == 0xF0 ? 0x90 : 0x80;
            unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
            length = byte(1) >= low && byte(1) <= high && tail(2) && tail(3) ? 4 : 0;
        }
        pos += length;
        return length != 0;
    }

    bool hex4(unsigned& value)
    {
        if (pos + 4 > m_text.size())
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = m_text[pos++];
            unsigned digit = c >= '0' && c <= '9' ? static_cast<unsigned>(c - '0')
                : c >= 'a' && c <= 'f'            ? static_cast<unsigned>(c - 'a' + 10)
                : c >= 'A' && c <= 'F'            ? static_cast<unsigned>(c - 'A' + 10)
                                                  : 16;
            if (digit == 16)
                return false;
            value = value * 16 + digit;
        }
        return true;
    }

    // After a backslash.
    bool escape(std::string* out)
    {
        if (at_end())
            return false;
        char c = m_text[pos++];
        char plain = c == '"' ? '"'
            : c == '\\'       ? '\\'
            : c == '/'        ? '/'
            : c == 'b'        ? '\b'
            : c == 'f'        ? '\f'
            : c == 'n'        ? '\n'
            : c == 'r'        ? '\r'
            : c == 't'        ? '\t'
                              : '\0';
        if (plain) {
            if (out)
                out->push_back(plain);
            return true;
        }
        if (c != 'u')
            return false;
        unsigned code = 0;
        if (!hex4(code))
            return false;
        if (code >= 0xDC00 && code <= 0xDFFF)
            return false; // a low surrogate with no high one before it
        if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low = 0;
            if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out)
            append_utf8(*out, static_cast<char32_t>(code));
        return true;
    }

    std::string_view m_text;
};

Result<JsonOutline> syntax_error(std::size_t pos)
{
    return fail("JSON syntax error at byte " + std::to_string(pos));
}

// A number's value as the standard library reads it: integers that fit in
// 64 bits as such, everything else as double; none for a double beyond its
// range.
std::optional<Json> number_value(std::string_view text)
{
    const bool is_integer = text.find_first_of(".eE") == std::string_view::npos;
    if (is_integer) {
        if (text.front() == '-') {
            std::int64_t value = 0;
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            // from_chars reports a value out of range as an error, and the text then goes on to
            // strtod: 18446744073709551615 stays unsigned, one more becomes a double.
            if (error == std::errc() && end == text.data() + text.size())
                return Json(value);
        } else {
            std::uint64_t value = 0;
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (error == std::errc() && end == text.data() + text.size())
                return Json(value);
        }
    }
    // Past 64 bits, or a fraction or exponent. strtod rounds correctly,
    // underflows to zero or the smallest values and overflows to infinity.
    std::string copy(text);
    double value = std::strtod(copy.c_str(), nullptr);
    if (!std::isfinite(value))
        return std::nullopt;
    return Json(value);
}

// Builds one value by recursive descent over text that outline_json has accepted. It ignores the
// results of string and number and steps over colons and closing brackets unseen, so unchecked
// text would give wrong values or move pos past the end.
class Builder {
public:
    explicit Builder(std::string_view text)
        : m_source(text)
        , m_reader(text)
    {
    }

    Json value()
    {
        m_reader.skip_space();
        char c = m_reader.peek();
        if (c == '{') {
            ++m_reader.pos;
            Json object = Json::object();
            m_reader.skip_space();
            // The empty object is settled first, because the loop below expects a key on every
            // turn.
            if (m_reader.peek() == '}') {
                ++m_reader.pos;
                return object;
            }
            for (;;) {
                m_reader.skip_space();
                std::string key;
                (void)m_reader.string(&key);
                m_reader.skip_space();
                ++m_reader.pos; // ':'
                // The right side is evaluated first, so the member is looked up only once its
                // value is complete. A repeated key overwrites the earlier value in place:
                // {"a":1,"b":2,"a":3} gives a as 3, then b as 2.
                object[std::move(key)] = value();
                m_reader.skip_space();
                if (m_reader.peek() == ',') {
                    ++m_reader.pos;
                    continue;
                }
                ++m_reader.pos; // '}'
                return object;
            }
        }
        if (c == '[') {
            ++m_reader.pos;
            Json array = Json::array();
            m_reader.skip_space();
            if (m_reader.peek() == ']') {
                ++m_reader.pos;
                return array;
            }
            for (;;) {
                array.push_back(value());
                m_reader.skip_space();
                if (m_reader.peek() == ',') {
                    ++m_reader.pos;
                    continue;
                }
                ++m_reader.pos; // ']'
                return array;
            }
        }
        if (c == '"') {
            std::string text;
            (void)m_reader.string(&text);
            return Json(std::move(text));
        }
        if (m_reader.literal("true"))
            return Json(true);
        if (m_reader.literal("false"))
            return Json(false);
        if (m_reader.literal("null"))
            return Json(nullptr);
        // In accepted text only a number is left at this point.
        std::size_t start = m_reader.pos;
        (void)m_reader.number();
        // outline_json already refused a number beyond double's range.
        return number_value(m_source.substr(start, m_reader.pos - start)).value_or(Json(nullptr));
    }

private:
    std::string_view m_source;
    Reader m_reader;
};

} // namespace

Result<JsonOutline> outline_json(std::string_view text)
{
    JsonOutline outline;
    Reader reader(text);
    // pos counts from the start of text, mark included, so error positions and member views need
    // no correction.
    if (text.starts_with("\xEF\xBB\xBF"))
        reader.pos = 3;
    // The open containers, innermost last: '{' or '['.
    std::vector<char> open;
    // Where the value of the top-level member being read starts.
    std::size_t member_start = 0;
    bool in_member = false;

    auto record_member_end = [&] {
        // A size of 1 means the value just ended sits directly in the top-level object. In
        // {"a":{"b":1}} the 1 ends at size 2 and is passed over; once the inner brace is popped,
        // the text of a is {"b":1}.
        if (in_member && open.size() == 1) {
            outline.members.back().value = text.substr(member_start, reader.pos - member_start);
            in_member = false;
        }
    };
    // After '{' or ',' in an object: a key, a colon, then the value.
    auto key = [&]() -> bool {
        reader.skip_space();
        if (reader.peek() != '"')
            return false;
        std::string name;
        // Only top-level names are kept; deeper keys are checked without being copied.
        if (!reader.string(open.size() == 1 ? &name : nullptr))
            return false;
        reader.skip_space();
        if (reader.peek() != ':')
            return false;
        ++reader.pos;
        reader.skip_space();
        if (open.size() == 1) {
            outline.members.push_back({ std::move(name), {} });
            member_start = reader.pos;
            in_member = true;
        }
        return true;
    };

    reader.skip_space();
    outline.is_object = reader.peek() == '{';
    // Each turn reads the start of one value. open takes the place of a call stack, so deep
    // nesting costs one byte per level rather than a stack frame.
    for (;;) {
        // A value starts here.
        reader.skip_space();
        char c = reader.peek();
        if (c == '{' || c == '[') {
            ++reader.pos;
            open.push_back(c);
            outline.depth = std::max(outline.depth, open.size());
            reader.skip_space();
            // An empty container is a finished value and goes on to the closing loop below. Any
            // other goes back to the top for its first element, an object after reading its first
            // key.
            if (reader.peek() == (c == '{' ? '}' : ']')) {
                ++reader.pos;
                open.pop_back();
            } else if (c == '{') {
                if (!key())
                    return syntax_error(reader.pos);
                continue;
            } else {
                continue;
            }
        } else if (c == '"') {
            if (!reader.string(nullptr))
                return syntax_error(reader.pos);
        } else if (c == 't' || c == 'f' || c == 'n') {
            if (!reader.literal("true") && !reader.literal("false") && !reader.literal("null"))
                return syntax_error(reader.pos);
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t start = reader.pos;
            if (!reader.number())
                return syntax_error(reader.pos);
            auto number = text.substr(start, reader.pos - start);
            // Only a number with a fraction or exponent, or a long one, can
            // leave double's range.
            if ((number.size() > 19 || number.find_first_of(".eE") != std::string_view::npos)
                && !number_value(number))
                return fail("JSON number overflow at byte " + std::to_string(start));
        } else {
            return syntax_error(reader.pos);
        }

        // After a value: close containers, or go on to the next element.
        for (;;) {
            // This runs before spaces are skipped, so a member's text ends with its last character
            // and not with the space after it.
            record_member_end();
            reader.skip_space();
            if (open.empty()) {
                // parse_json takes a NUL byte as the end of the text.
                if (!reader.at_end() && reader.peek() != '\0')
                    return syntax_error(reader.pos);
                if (!outline.is_object)
                    outline.members.clear();
                return outline;
            }
            char next = reader.peek();
            if (next == ',') {
                ++reader.pos;
                // A trailing comma fails either way: in {"a":1,} key finds a brace instead of a
                // quote, and in [1,] the next turn finds a bracket where a value must start.
                if (open.back() == '{' && !key())
                    return syntax_error(reader.pos);
                break;
            }
            if (next != (open.back() == '{' ? '}' : ']'))
                return syntax_error(reader.pos);
            ++reader.pos;
            // The container just closed is itself a finished value, so the loop goes round again
            // for whatever encloses it.
            open.pop_back();
        }
    }
}

Json build_outlined_json(std::string_view value_text)
{
    // Builder does not know the mark, which can be there when the whole text is passed in rather
    // than one member.
    if (value_text.starts_with("\xEF\xBB\xBF"))
        value_text.remove_prefix(3);
    return Builder(value_text).value();
}

} // namespace tolvane
