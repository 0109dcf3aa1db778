/*
 * Reads and writes JSON text through nlohmann's library, checking the nesting of text before a
 * value is built from it. parse_json goes over the text twice: DepthCheck follows the parser's
 * events and keeps only a counter, then a second parse builds the value. json_depth measures a
 * value that already exists. to_json_text does no depth check of its own, so a value that may be
 * deep has to be measured before it is passed in.
 */
#include "core/json.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

// Counts nesting while nlohmann's parser (which keeps its own state stack,
// not the call stack) reads the text; stops at the first level too many.
class DepthCheck final : public nlohmann::json_sax<Json> {
public:
    explicit DepthCheck(std::size_t limit)
        : m_limit(limit)
    {
    }

    bool too_deep() const { return m_too_deep; }
    const std::string& syntax_error() const { return m_syntax_error; }

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool key(string_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override
    {
        m_syntax_error = error.what();
        return false;
    }

private:
    bool enter()
    {
        // The level is counted before the test: with a limit of 2, the text [[[ is refused at its
        // third bracket. The false returned then makes sax_parse stop.
        m_too_deep = ++m_depth > m_limit;
        return !m_too_deep;
    }
    bool leave()
    {
        --m_depth;
        return true;
    }

    std::size_t m_limit;
    std::size_t m_depth = 0;
    bool m_too_deep = false;
    std::string m_syntax_error;
};

} // namespace

std::string to_json_text(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<Json> parse_json(std::string_view text, std::size_t max_depth)
{
    try {
        DepthCheck check(max_depth);
        // False means either a refused level or a syntax error; only the second goes through
        // parse_error and leaves a message.
        if (!Json::sax_parse(text.begin(), text.end(), &check)) {
            if (check.too_deep())
                return fail(json_too_deep_error("JSON", max_depth));
            return fail(check.syntax_error());
        }
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) {
        return fail(std::string(error.what()));
    }
}

std::size_t json_depth(const Json& value)
{
    std::size_t deepest = 0;
    // Each pair holds a pointer into value and the number of containers around it. In {"a":[1]}
    // the object enters with 0 and the array with 1, which gives 2.
    std::vector<std::pair<const Json*, std::size_t>> pending { { &value, 0 } };
    while (!pending.empty()) {
        auto [current, depth] = pending.back();
        pending.pop_back();
        if (!current->is_structured())
            continue;
        deepest = std::max(deepest, depth + 1);
        for (const auto& child : *current)
            pending.emplace_back(&child, depth + 1);
    }
    return deepest;
}

std::string json_too_deep_error(std::string_view what, std::size_t limit)
{
    return std::string(what) + " nested deeper than " + std::to_string(limit) + " levels";
}

} // namespace tolvane
