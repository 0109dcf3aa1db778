// The Linux OCR engine: Tesseract 5 with the traineddata Debian's
// tesseract-ocr-* packages install.

#include "core/object_pool.hpp"
#include "ocr/ocr_engine.hpp"
#include "ocr/ocr_language_tags.hpp"
#include "ocr/tesseract/ocr_tesseract_image.hpp"
#include "ocr/tesseract/ocr_tesseract_lines.hpp"
#include "ocr/tesseract/ocr_tesseract_shapes.hpp"
#include "ocr/tesseract/ocr_tesseract_widths.hpp"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace tolvane {

namespace {

// How long one recognition may take. A screen of text takes seconds; a page
// of noise kept Tesseract busy for minutes, holding a blocking thread and
// hundreds of megabytes. TOLVANE_OCR_DEADLINE_MS shortens it for tests.
constexpr std::chrono::milliseconds OCR_DEADLINE { 60'000 };

std::chrono::milliseconds ocr_deadline()
{
    if (const char* text = std::getenv("TOLVANE_OCR_DEADLINE_MS"); text && *text) {
        char* end = nullptr;
        long long value = std::strtoll(text, &end, 10);
        if (*end == '\0' && value > 0 && value < OCR_DEADLINE.count())
            return std::chrono::milliseconds(value);
    }
    return OCR_DEADLINE;
}

std::string describe(std::chrono::milliseconds limit)
{
    if (limit.count() % 1000 == 0)
        return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

// The folder with the traineddata files: TESSDATA_PREFIX when set, as for
// the tesseract command, else where Debian installs them.
std::filesystem::path tessdata_folder()
{
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix)
        return prefix;
    return TOLVANE_TESSDATA_DIR;
}

bool is_cjk(char32_t c)
{
    return (c >= 0x3000 && c <= 0x30FF) // CJK punctuation, hiragana, katakana
        || (c >= 0x3400 && c <= 0x4DBF) // CJK extension A
        || (c >= 0x4E00 && c <= 0x9FFF) // CJK unified ideographs
        || (c >= 0xF900 && c <= 0xFAFF) // compatibility ideographs
        || (c >= 0xFF00 && c <= 0xFFEF) // full-width forms
        || (c >= 0x20000 && c <= 0x3FFFF);
}

// The traineddata name ("jpn", "chi_tra") the tag maps to.
struct TesseractLanguage final : OcrLanguage {
    TesseractLanguage(std::string tag, std::string model_name)
        : OcrLanguage(std::move(tag))
        , model(std::move(model_name))
    {
    }
    std::string model;
};

// Recognisers kept loaded between calls: loading a model takes a large part
// of a small recognition. Two serve two calls at once (one a core); a third
// call at the same time loads one of its own, which is not kept.
constexpr std::size_t MAX_IDLE_RECOGNISERS = 2;

Result<std::unique_ptr<tesseract::TessBaseAPI>> load_recogniser(const std::string& model)
{
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    std::string folder = tessdata_folder().string();
    if (api->Init(folder.c_str(), model.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
        return fail("TryCreateFromLanguage: cannot load " + model + ".traineddata from " + folder);
    // Tesseract's own notices go to standard error otherwise.
    api->SetVariable("debug_file", "/dev/null");
    // The page is already dark-on-light; retrying each line inverted would
    // only cost time.
    api->SetVariable("tessedit_do_invert", "0");
    return api;
}

// Forgets the page and its results when a recognition is over, so a kept
// recogniser holds no image.
class ClearedAfterUse {
public:
    explicit ClearedAfterUse(tesseract::TessBaseAPI& api)
        : m_api(api)
    {
    }
    ~ClearedAfterUse() { m_api.Clear(); }
    ClearedAfterUse(const ClearedAfterUse&) = delete;
    ClearedAfterUse& operator=(const ClearedAfterUse&) = delete;

private:
    tesseract::TessBaseAPI& m_api;
};

void append_utf16(std::u16string& out, char32_t c)
{
    if (c >= 0x10000) {
        out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

// The words of one read line, their characters in the widths the screen
// shows, joined as the reader expects, and their boxes mapped back to pixels
// of the decoded image.
void finish_line(std::vector<WidthSymbol>& symbols, std::vector<ReadWord>& words, OcrResultShape shape,
    const PreparedPage& page, int band_top, std::vector<OcrLine>& lines)
{
    const auto scale = static_cast<float>(page.scale);
    const float image_width = static_cast<float>(pixGetWidth(page.pix.get())) / scale;
    const float image_height = static_cast<float>(pixGetHeight(page.pix.get())) / scale;
    for (auto& symbol : symbols) {
        fit_to_ink(page.pix.get(), band_top, symbol);
        name_marked_zero(page.pix.get(), band_top, symbol);
    }
    find_slashes(page.pix.get(), band_top, symbols, words);
    apply_width_forms(symbols);
    OcrLine line;
    char32_t previous_last = 0;
    for (const ReadWord& word : words) {
        std::u16string text;
        for (std::size_t i = word.begin; i < word.end; ++i)
            for (char32_t c : symbols[i].text)
                append_utf16(text, c);
        if (text.empty())
            continue;
        char32_t first = symbols[word.begin].text.front();
        char32_t last = symbols[word.end - 1].text.back();
        // Tesseract splits Japanese into one-character words; the reader
        // expects no blanks between them, only between Latin words.
        if (!line.text.empty() && !(is_cjk(previous_last) || is_cjk(first)))
            line.text.push_back(u' ');
        line.text += text;
        previous_last = last;
        if (shape == OcrResultShape::Detail && word.has_box) {
            // FIXME: for Japanese, Tesseract's word boxes follow its
            // recogniser's character positions, which drift by up to a
            // character; the boxes cover the line but may overlap.
            // Back to pixels of the decoded image, rounded outwards so the
            // box still covers the word, and kept inside the image.
            float x0 = std::max(0.0f, std::floor(static_cast<float>(word.left) / scale));
            float y0 = std::max(0.0f, std::floor(static_cast<float>(word.top + band_top) / scale));
            float x1 = std::min(image_width, std::ceil(static_cast<float>(word.right) / scale));
            float y1 = std::min(image_height, std::ceil(static_cast<float>(word.bottom + band_top) / scale));
            line.words.push_back({ std::move(text), { x0, y0, x1 - x0, y1 - y0 } });
        }
    }
    if (!line.text.empty())
        lines.push_back(std::move(line));
}

class TesseractEngine final : public OcrEngine {
public:
    Result<std::unique_ptr<OcrLanguage>> open_language(const std::string& tag) override
    {
        if (!is_well_formed_language_tag(tag))
            return fail("not a well-formed BCP-47 language tag");
        auto model = tesseract_language_for_tag(tag);
        if (!model)
            return nullptr;
        std::error_code error;
        if (!std::filesystem::is_regular_file(tessdata_folder() / (*model + ".traineddata"), error))
            return nullptr;
        return std::unique_ptr<OcrLanguage>(std::make_unique<TesseractLanguage>(tag, std::move(*model)));
    }

    Result<std::vector<OcrLine>> recognize(
        std::vector<std::uint8_t> image, OcrLanguage& opened, OcrResultShape shape) override
    {
        const std::string& model = static_cast<TesseractLanguage&>(opened).model;

        const std::chrono::milliseconds limit = ocr_deadline();
        const auto end = std::chrono::steady_clock::now() + limit;
        auto decoded = TRY(decode_ocr_image(image, shape));
        image = {}; // the pixels are all that is needed from here on
        auto page = TRY(prepare_screen_text(decoded.get()));
        decoded.reset();

        // A screen is read as two bands at once, one a core, split where no
        // text is so no line is cut.
        const int height = pixGetHeight(page.pix.get());
        int split = page.few_lines ? 0 : split_row(page.pix.get());
        if (split == 0) {
            Deadline deadline { end };
            return read_band(model, page, 0, height, shape, deadline, limit);
        }
        Deadline lower_deadline { end };
        std::future<Result<std::vector<OcrLine>>> lower;
        try {
            lower = std::async(std::launch::async,
                [&] { return read_band(model, page, split, height - split, shape, lower_deadline, limit); });
        } catch (const std::system_error&) {
            // No thread to be had: the page in one piece.
            return read_band(model, page, 0, height, shape, lower_deadline, limit);
        }
        Deadline upper_deadline { end };
        auto upper = read_band(model, page, 0, split, shape, upper_deadline, limit);
        auto rest = lower.get();
        if (!upper)
            return upper;
        if (!rest)
            return rest;
        upper->insert(upper->end(), std::make_move_iterator(rest->begin()), std::make_move_iterator(rest->end()));
        return upper;
    }

    [[nodiscard]] std::string language_install_hint() const override { return "sudo apt install tesseract-ocr-jpn"; }

private:
    // The lines of rows [top, top + rows) of the prepared page, with their
    // boxes in pixels of the decoded image.
    Result<std::vector<OcrLine>> read_band(const std::string& model, const PreparedPage& page, int band_top, int rows,
        OcrResultShape shape, Deadline& deadline, std::chrono::milliseconds limit)
    {
        // A recogniser of its own for the call (Tesseract's instances are
        // not thread-safe, and several recognitions may run at once), kept
        // for the next one.
        auto lease = TRY(m_recognisers->lease(model, [&model] { return load_recogniser(model); }));
        tesseract::TessBaseAPI& api = *lease;
        ClearedAfterUse cleared(api);
        // Screens scatter text over the page (labels, buttons, panels)
        // rather than setting it in columns; a cut-out label is one block.
        api.SetPageSegMode(page.few_lines ? tesseract::PSM_SINGLE_BLOCK : tesseract::PSM_SPARSE_TEXT);
        // Each band its own copy: the recognisers run at once, and a shared
        // page would share its reference count too.
        UniquePix band(band_top == 0 && rows == pixGetHeight(page.pix.get())
                ? pixClone(page.pix.get())
                : pixClipRectangle(page.pix.get(),
                    UniqueBox(boxCreate(0, band_top, pixGetWidth(page.pix.get()), rows)).get(), nullptr));
        if (!band)
            return fail("RecognizeAsync: cannot cut the page into bands");
        api.SetImage(band.get());
        api.SetSourceResolution(static_cast<int>(96 * page.scale));
        tesseract::ETEXT_DESC monitor;
        monitor.cancel = cancel_after_deadline;
        monitor.cancel_this = &deadline;
        // Tesseract's networks run OpenMP teams of their own, whatever the
        // thread count set for this thread. On two cores, with the bands
        // already one a core, their threads only wait for each other
        // (spinning): a screen took 0.69 s with them and 0.36-0.41 s
        // without. No active parallel level for this thread makes every
        // region of the recognition run on it alone.
        omp_set_max_active_levels(0);
        int status = api.Recognize(&monitor);
        if (deadline.passed || status != 0)
            lease.discard(); // stopped half-way: not kept
        if (deadline.passed)
            return fail("RecognizeAsync.get: recognition was stopped after the time limit of " + describe(limit));
        if (status != 0)
            return fail("RecognizeAsync.get: recognition failed");

        std::vector<ReadLine> read = collect_lines(api);
        if (!reread_lines(api, band.get(), page.scale, read, deadline) || deadline.passed) {
            lease.discard();
            return fail("RecognizeAsync.get: recognition was stopped after the time limit of " + describe(limit));
        }
        std::vector<OcrLine> lines;
        for (ReadLine& line : read)
            finish_line(line.symbols, line.words, shape, page, band_top, lines);
        return lines;
    }

    std::shared_ptr<ObjectPool<tesseract::TessBaseAPI>> m_recognisers
        = ObjectPool<tesseract::TessBaseAPI>::create(MAX_IDLE_RECOGNISERS);
};

} // namespace

std::shared_ptr<OcrEngine> make_ocr_engine()
{
    return std::make_shared<TesseractEngine>();
}

} // namespace tolvane
