#pragma once

// The OCR engine interface the two text-recognition commands drive. Portable:
// no OS or OCR-library types. An engine answers two questions, in this order,
// on one blocking thread per call: which language is this tag (when it has a
// recogniser), and what lines and words does this image hold in it.
// Everything else (the language messages,
// joining line texts, line boxes, JSON) is the command flow's.

#include "core/result.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// Which command asked: the two commands label the decoder steps differently
// and only the detail command reads words.
enum class OcrResultShape { Text, Detail };

// A word box as the engine reports it: single precision, in pixels of the
// decoded image, origin at its top-left corner.
struct OcrBox {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
};

// Texts are UTF-16 as the engines produce them (Windows natively); the command
// flow converts them to UTF-8, replacing unpaired surrogates.
struct OcrWord {
    std::u16string text;
    OcrBox box;
};

struct OcrLine {
    std::u16string text;
    std::vector<OcrWord> words; // empty for OcrResultShape::Text
};

// The steps of loading an image whose failures carry their own label; the
// text and detail commands name the decoder steps differently.
enum class OcrImageStep {
    Stream,
    Writer,
    WriteBytes,
    StoreAsync,
    StoreAsyncGet,
    FlushAsync,
    FlushAsyncGet,
    Seek,
    DecoderCreate,
    DecoderCreateGet,
    GetBitmap,
    GetBitmapGet,
};

// "BitmapDecoder::CreateAsync: " for the text command, "BitmapDecoder: " for
// the detail command, and so on. Engines put it in front of their own text.
std::string_view ocr_image_step_label(OcrImageStep step, OcrResultShape shape);

// A language an engine has opened for one call. Engines derive from it to
// keep what they made of the tag, so recognising reuses it.
struct OcrLanguage {
    explicit OcrLanguage(std::string language_tag)
        : tag(std::move(language_tag))
    {
    }
    virtual ~OcrLanguage() = default;
    std::string tag;
};

class OcrEngine {
public:
    virtual ~OcrEngine() = default;

    // Turns the BCP-47 tag into a language: null when no recogniser for it
    // exists. An error means the tag could not even be turned into a
    // language; the command flow labels it "CreateLanguage(<tag>): ".
    virtual Result<std::unique_ptr<OcrLanguage>> open_language(const std::string& tag) = 0;

    // Recognises the image bytes (any format the engine decodes) in a
    // language this engine opened. Errors are complete, labelled texts
    // ("RecognizeAsync: ...", an image step label + the engine's text, ...).
    // Lines come in the engine's order; words are read only for
    // OcrResultShape::Detail.
    virtual Result<std::vector<OcrLine>> recognize(
        std::vector<std::uint8_t> image, OcrLanguage& language, OcrResultShape shape)
        = 0;

    // Where the user adds Japanese recognition on this platform; quoted in the
    // long language-unavailable message.
    [[nodiscard]] virtual std::string language_install_hint() const { return "設定 > 時刻と言語 > 言語と地域"; }
};

// The platform's engine, or null where this build has none (the commands then
// answer that they are not available).
std::shared_ptr<OcrEngine> make_ocr_engine();

} // namespace tolvane
