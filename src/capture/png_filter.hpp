#pragma once

// Internal to the PNG writer: per-row filter selection.

#include <cstddef>
#include <cstdint>

namespace tolvane::png {

// Scratch bytes filter_row_adaptive needs for a row of this size.
constexpr std::size_t filter_scratch_size(std::size_t row_bytes) { return 5 * (row_bytes + 1); }

// Filters one row of 4-byte pixels with each of the five filter types and
// returns the candidate (type byte then row_bytes residuals, inside
// `scratch`) whose residuals have the smallest sum of absolute signed values,
// the usual heuristic. `previous` is null for the first row.
const std::uint8_t* filter_row_adaptive(
    const std::uint8_t* row, const std::uint8_t* previous, std::size_t row_bytes, std::uint8_t* scratch);

} // namespace tolvane::png
