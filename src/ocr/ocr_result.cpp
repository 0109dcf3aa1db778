/*
 * Runs a recognition request from language tag and image bytes to either plain text or text with
 * word and line boxes, then turns the boxed form into JSON. Both entry points share one helper
 * that opens the language and then hands the image to the engine; they differ in the result shape
 * they ask for and in how they assemble the lines. That shape also selects the wording of errors.
 * The functions keep no state between calls, and an engine that finds no lines yields an empty
 * text, not an error.
 */
#include "ocr/ocr_result.hpp"

#include "core/utf16.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tolvane {

namespace {

// Integral values inside the exactly representable range are written as
// integers: nlohmann would print the double 10 as "10.0".
Json json_number(double value)
{
    constexpr double EXACT_INTEGER_LIMIT = 9007199254740992.0; // 2^53
    // The range test has to pass before the cast, because converting a double that does not fit
    // into an integer is undefined. 10.0 becomes 10, 10.5 stays a double, and NaN or infinity
    // falls through to the last line.
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) <= EXACT_INTEGER_LIMIT)
        return Json(static_cast<std::int64_t>(value));
    return Json(value);
}

// Failure arrives in two forms: an error from the engine, such as a malformed tag, or a successful
// result holding a null language, meaning that it is not available.
Result<std::vector<OcrLine>> recognize_lines(
    OcrEngine& engine, std::vector<std::uint8_t> image, const std::string& tag, OcrResultShape shape)
{
    // The language comes first, so a missing language is reported even when
    // the bytes are not an image.
    auto language = engine.open_language(tag);
    if (!language)
        return fail(language.error().with_context("CreateLanguage(" + tag + "): "));
    if (!*language)
        return fail(shape == OcrResultShape::Text ? long_language_message(tag, engine.language_install_hint())
                                                  : short_language_message(tag));
    // The language stays owned by the local result, so the reference given to the engine is valid
    // for the whole call.
    return engine.recognize(std::move(image), **language, shape);
}

} // namespace

std::string_view ocr_image_step_label(OcrImageStep step, OcrResultShape shape)
{
    struct Labels {
        std::string_view text;
        std::string_view detail;
    };
    // The step's numeric value is the row index, so the rows must stay in the enumerator order of
    // OcrImageStep. The views point at string literals and therefore outlive the call.
    static constexpr std::array<Labels, 12> LABELS { {
        { "stream: ", "stream: " },
        { "writer: ", "writer: " },
        { "WriteBytes: ", "WriteBytes: " },
        { "StoreAsync: ", "StoreAsync: " },
        { "StoreAsync.get: ", "StoreAsync.get: " },
        { "FlushAsync: ", "FlushAsync: " },
        { "FlushAsync.get: ", "FlushAsync.get: " },
        { "Seek: ", "Seek: " },
        { "BitmapDecoder::CreateAsync: ", "BitmapDecoder: " },
        { "BitmapDecoder::CreateAsync.get: ", "BitmapDecoder.get: " },
        { "GetSoftwareBitmapAsync: ", "GetSoftwareBitmap: " },
        { "GetSoftwareBitmapAsync.get: ", "GetSoftwareBitmap.get: " },
    } };
    // A value of 12 or more throws std::out_of_range instead of reading past the table.
    const auto& labels = LABELS.at(static_cast<std::size_t>(step));
    return shape == OcrResultShape::Text ? labels.text : labels.detail;
}

std::string utf16_to_utf8(std::u16string_view text)
{
    return utf8_from_utf16_replacing(text);
}

std::string join_line_texts(const std::vector<OcrLine>& lines)
{
    std::string text;
    for (const auto& line : lines) {
        // The rule looks at the buffer, not at the line's position: leading
        // empty lines add nothing, an empty line after text adds its break.
        if (!text.empty())
            text.push_back('\n');
        text.append(utf16_to_utf8(line.text));
    }
    return text;
}

OcrDetail assemble_ocr_detail(const std::vector<OcrLine>& lines)
{
    OcrDetail detail;
    // Built from all lines, including those without words, so the text can hold lines that have no
    // entry in detail.lines.
    detail.text = join_line_texts(lines);
    for (const auto& line : lines) {
        // Without a word the starting extremes below would survive, and right - left would
        // overflow to minus infinity.
        if (line.words.empty())
            continue;
        OcrDetailLine out;
        out.text = utf16_to_utf8(line.text);
        // Opposite extremes let the first word set all four edges. lowest() is needed because
        // min() is the smallest positive double.
        double left = std::numeric_limits<double>::max();
        double top = std::numeric_limits<double>::max();
        double right = std::numeric_limits<double>::lowest();
        double bottom = std::numeric_limits<double>::lowest();
        for (const auto& word : line.words) {
            // Widened before any arithmetic: the edges are sums in double.
            double x = word.box.x;
            double y = word.box.y;
            double w = word.box.w;
            double h = word.box.h;
            out.words.push_back({ utf16_to_utf8(word.text), x, y, w, h });
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x + w);
            bottom = std::max(bottom, y + h);
        }
        // The line box is the union of its word boxes: words (10, 5, 20, 8) and (35, 3, 10, 12)
        // give edges 10, 3, 45, 15 and so the box (10, 3, 35, 12).
        out.x = left;
        out.y = top;
        out.w = right - left;
        out.h = bottom - top;
        detail.lines.push_back(std::move(out));
    }
    return detail;
}

Json ocr_detail_to_json(const OcrDetail& detail)
{
    // Starting as an array makes a result without lines come out as [] and not null.
    Json lines = Json::array();
    for (const auto& line : detail.lines) {
        Json words = Json::array();
        for (const auto& word : line.words) {
            Json entry = Json::object();
            entry["text"] = word.text;
            entry["x"] = json_number(word.x);
            entry["y"] = json_number(word.y);
            entry["w"] = json_number(word.w);
            entry["h"] = json_number(word.h);
            words.push_back(std::move(entry));
        }
        Json entry = Json::object();
        entry["text"] = line.text;
        entry["x"] = json_number(line.x);
        entry["y"] = json_number(line.y);
        entry["w"] = json_number(line.w);
        entry["h"] = json_number(line.h);
        entry["words"] = std::move(words);
        lines.push_back(std::move(entry));
    }
    Json result = Json::object();
    result["text"] = detail.text;
    result["lines"] = std::move(lines);
    return result;
}

// Tag and hint are inserted as given, without escaping.
std::string long_language_message(std::string_view tag, std::string_view install_hint)
{
    std::string text = "OCR 言語 \"";
    text.append(tag);
    text.append("\" がこの Windows で利用できません。\"");
    text.append(install_hint);
    text.append("\" から \"日本語\" を追加するか、別の言語を指定してください。");
    return text;
}

std::string short_language_message(std::string_view tag)
{
    std::string text = "OCR 言語 \"";
    text.append(tag);
    text.append("\" は利用できません");
    return text;
}

Result<std::string> recognize_text(OcrEngine& engine, std::vector<std::uint8_t> image, const std::string& tag)
{
    auto lines = TRY(recognize_lines(engine, std::move(image), tag, OcrResultShape::Text));
    return join_line_texts(lines);
}

// The Detail shape matters beyond the error wording: the engine may leave out words for Text, and
// assemble_ocr_detail would then drop those lines.
Result<OcrDetail> recognize_detail(OcrEngine& engine, std::vector<std::uint8_t> image, const std::string& tag)
{
    auto lines = TRY(recognize_lines(engine, std::move(image), tag, OcrResultShape::Detail));
    return assemble_ocr_detail(lines);
}

} // namespace tolvane
