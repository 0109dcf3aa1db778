// The fast JSON reader against the reference parser on any text: both accept
// or both refuse, and an accepted value within the depth limit is built the
// same, number kinds included.
#include "core/json_reader.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool same(const tolvane::Json& a, const tolvane::Json& b)
{
    if (a.type() != b.type() || a.size() != b.size())
        return false;
    if (a.is_object()) {
        auto x = a.begin();
        auto y = b.begin();
        for (; x != a.end(); ++x, ++y)
            if (x.key() != y.key() || !same(*x, *y))
                return false;
        return true;
    }
    if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same(a[i], b[i]))
                return false;
        return true;
    }
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tolvane;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto outline = outline_json(text);
    // The reference keeps its nesting on the heap while it reads; a limit far
    // past any input here keeps its answer to the syntax alone.
    auto reference = parse_json(text, size + 1);
    if (outline.has_value() != reference.has_value())
        std::abort();
    if (outline && outline->depth <= MAX_JSON_DEPTH + 1 && !same(build_outlined_json(text), *reference))
        std::abort();
    return 0;
}
