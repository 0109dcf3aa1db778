#pragma once

// The worker bodies of the two OCR commands and the result they assemble from
// the engine's lines: joined text, line boxes, and the JSON the pages read.

#include "core/json.hpp"
#include "core/result.hpp"
#include "ocr/ocr_engine.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The tag used when a call gives no `lang` (absent or null).
inline constexpr std::string_view DEFAULT_OCR_LANGUAGE = "ja";

struct OcrDetailWord {
    std::string text;
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
};

struct OcrDetailLine {
    std::string text;
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    std::vector<OcrDetailWord> words; // never empty
};

struct OcrDetail {
    std::string text;
    std::vector<OcrDetailLine> lines; // only the lines that have words
};

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// The line texts, one line feed before each line once the text is not empty:
// (A, "", B) gives "A\n\nB" while ("", A) gives "A".
std::string join_line_texts(const std::vector<OcrLine>& lines);

OcrDetail assemble_ocr_detail(const std::vector<OcrLine>& lines);

// Members in the order the pages expect; whole numbers are written without a
// fraction (10, not 10.0) and the rest as the shortest text that reads back.
Json ocr_detail_to_json(const OcrDetail& detail);

// The language-unavailable messages: the long one for ocr_image (with where
// to add Japanese), the short one for ocr_image_detail.
std::string long_language_message(std::string_view tag, std::string_view install_hint);
std::string short_language_message(std::string_view tag);

// The worker bodies: run on a blocking thread, one engine call each.
Result<std::string> recognize_text(OcrEngine& engine, std::vector<std::uint8_t> image, const std::string& tag);
Result<OcrDetail> recognize_detail(OcrEngine& engine, std::vector<std::uint8_t> image, const std::string& tag);

} // namespace tolvane
