// A line's symbols and words kept in step when a symbol is put in or taken
// out: each word is a range of symbols, and the ranges must still cover the
// same characters afterwards.

#include "ocr/tesseract/ocr_tesseract_read.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

using namespace tolvane;

namespace {

// A line of one-character symbols, `words` giving each word's length.
ReadLine line_of(std::u32string_view text, const std::vector<std::size_t>& words)
{
    ReadLine line;
    int x = 0;
    for (char32_t c : text) {
        line.symbols.push_back({ std::u32string(1, c), x, 0, x + 10, 10 });
        line.confidences.push_back(90);
        x += 10;
    }
    std::size_t begin = 0;
    for (std::size_t length : words) {
        line.words.push_back({ begin, begin + length, true, 0, 0, 0, 0 });
        begin += length;
    }
    return line;
}

// The words' texts, "|"-separated.
std::u32string words_of(const ReadLine& line)
{
    std::u32string out;
    for (const ReadWord& word : line.words) {
        if (!out.empty())
            out += U'|';
        for (std::size_t i = word.begin; i < word.end; ++i)
            out += line.symbols[i].text;
    }
    return out;
}

} // namespace

TEST(OcrTesseractRead, SymbolsPutInOrTakenOutKeepTheWordsInStep)
{
    const struct {
        const char* name;
        std::size_t at;
        std::u32string expected;
    } inserts[] = {
        { "before the first word", 0, U"X|AB|CD" },
        { "inside a word, joining it", 1, U"AXB|CD" },
        { "between two words, a word of its own", 2, U"AB|X|CD" },
        { "after the last word", 4, U"AB|CD|X" },
    };
    for (const auto& c : inserts) {
        SCOPED_TRACE(c.name);
        ReadLine line = line_of(U"ABCD", { 2, 2 });
        insert_symbol(line, c.at, { U"X", 0, 0, 10, 10 }, 95);
        EXPECT_EQ(words_of(line), c.expected);
        ASSERT_EQ(line.confidences.size(), line.symbols.size());
        EXPECT_EQ(line.confidences[c.at], 95);
    }

    // A word left empty goes with its last symbol.
    ReadLine line = line_of(U"ABC", { 2, 1 });
    erase_symbol(line, 2);
    EXPECT_EQ(words_of(line), U"AB");
    erase_symbol(line, 0);
    EXPECT_EQ(words_of(line), U"B");
}
