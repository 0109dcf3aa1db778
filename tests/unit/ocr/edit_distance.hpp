#pragma once

// How far recognised text is from what was drawn, for the recognition tests
// and the evaluation program alike.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace tolvane::testing {

// Characters one text needs inserted, deleted or replaced to become the other;
// `same(a[i], b[j])` says whether a character of `a` is matched by one of `b`.
template <class Same = std::equal_to<char32_t>>
std::size_t edit_distance(std::u32string_view a, std::u32string_view b, Same same = {})
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t above = row[j];
            row[j] = std::min({ row[j] + 1, row[j - 1] + 1, diagonal + (same(a[i - 1], b[j - 1]) ? 0 : 1) });
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace tolvane::testing
