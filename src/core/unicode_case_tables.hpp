#pragma once

// The lowercase tables, generated at build time from the Unicode Character
// Database by tools/gen_unicode_case.py. Only unicode_case.cpp reads them.

#include <cstddef>
#include <cstdint>

namespace tolvane::unicode_tables {

struct LowerPair {
    std::uint32_t code;
    std::uint32_t lower;
};

inline constexpr std::size_t MAX_LOWER_EXPANSION = 3;

struct LowerExpansion {
    std::uint32_t code;
    std::uint32_t length;
    std::uint32_t lower[MAX_LOWER_EXPANSION];
};

struct CodeRange {
    std::uint32_t first;
    std::uint32_t last;
};

// All sorted by code point; the ranges do not overlap.
extern const LowerPair LOWER_SIMPLE[];
extern const std::size_t LOWER_SIMPLE_COUNT;
extern const LowerExpansion LOWER_EXPANSIONS[];
extern const std::size_t LOWER_EXPANSION_COUNT;
extern const CodeRange CASED[];
extern const std::size_t CASED_COUNT;
extern const CodeRange CASE_IGNORABLE[];
extern const std::size_t CASE_IGNORABLE_COUNT;

} // namespace tolvane::unicode_tables
