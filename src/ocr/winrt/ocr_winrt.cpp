// The Windows OCR engine: Windows.Media.Ocr through our own Windows Runtime
// declarations, one language and bitmap per call, all on the calling
// (blocking) thread; the OCR engines (a loaded recogniser each) are kept
// between calls.

#include "core/object_pool.hpp"
#include "core/utf16.hpp"
#include "ocr/ocr_engine.hpp"
#include "ocr/winrt/ocr_winrt_bitmap.hpp"

#include <cstddef>
#include <type_traits>

namespace tolvane {

namespace {

using winrt::ComPtr;
namespace abi = winrt::abi;

constinit winrt::ActivationFactory<abi::ILanguageFactory> language_factory { abi::CLASS_LANGUAGE };
constinit winrt::ActivationFactory<abi::IOcrEngineStatics> ocr_engine_statics { abi::CLASS_OCR_ENGINE };

Error call_error(std::string_view label, HRESULT code)
{
    return Error(winrt::os_error_text(code)).with_context(label);
}

// The error is the OsErrorText alone: the command flow names the step.
Result<ComPtr<abi::ILanguage>> create_language(const std::string& tag)
{
    auto factory = TRY(language_factory.get());
    auto name = TRY(winrt::make_hstring(utf16_from_utf8(tag)));
    ComPtr<abi::ILanguage> language;
    if (HRESULT hr = factory->CreateLanguage(name.get(), language.GetAddressOf()); FAILED(hr))
        return fail(winrt::os_error_text(hr));
    if (!language)
        return fail(winrt::os_error_text(E_POINTER));
    return language;
}

Result<std::u16string> read_text(auto* object, std::string_view label)
{
    HSTRING raw = nullptr;
    if (HRESULT hr = object->get_Text(&raw); FAILED(hr))
        return fail(call_error(label, hr));
    winrt::UniqueHString text(raw);
    return winrt::to_u16string(text.get());
}

// Each item of a runtime collection in order; failing to reach one (the
// collection, its size, an item) carries the collection's label.
template <typename Item, typename Read>
auto read_each(abi::IVectorView<Item*>* items, std::string_view label, Read read)
    -> Result<std::vector<typename std::invoke_result_t<Read, Item*>::value_type>>
{
    std::vector<typename std::invoke_result_t<Read, Item*>::value_type> out;
    UINT32 count = 0;
    if (HRESULT hr = items->get_Size(&count); FAILED(hr))
        return fail(call_error(label, hr));
    out.reserve(count);
    for (UINT32 i = 0; i < count; ++i) {
        ComPtr<Item> item;
        if (HRESULT hr = items->GetAt(i, item.GetAddressOf()); FAILED(hr))
            return fail(call_error(label, hr));
        auto value = TRY(read(item.Get()));
        out.push_back(std::move(value));
    }
    return out;
}

Result<OcrWord> read_word(abi::IOcrWord* word)
{
    auto text = TRY(read_text(word, "Word.Text: "));
    abi::Rect box {};
    if (HRESULT hr = word->get_BoundingRect(&box); FAILED(hr))
        return fail(call_error("Word.BoundingRect: ", hr));
    return OcrWord { std::move(text), { box.X, box.Y, box.Width, box.Height } };
}

Result<OcrLine> read_line(abi::IOcrLine* line, OcrResultShape shape)
{
    auto text = TRY(read_text(line, "Line.Text: "));
    OcrLine out { std::move(text), {} };
    if (shape == OcrResultShape::Text)
        return out;
    ComPtr<abi::IVectorView<abi::IOcrWord*>> words;
    if (HRESULT hr = line->get_Words(words.GetAddressOf()); FAILED(hr))
        return fail(call_error("Line.Words: ", hr));
    auto read = TRY(read_each(words.Get(), "Line.Words: ", read_word));
    out.words = std::move(read);
    return out;
}

Result<std::vector<OcrLine>> read_lines(abi::IOcrResult* result, OcrResultShape shape)
{
    ComPtr<abi::IVectorView<abi::IOcrLine*>> lines;
    if (HRESULT hr = result->get_Lines(lines.GetAddressOf()); FAILED(hr))
        return fail(call_error("Lines: ", hr));
    return read_each(lines.Get(), "Lines: ", [shape](abi::IOcrLine* line) { return read_line(line, shape); });
}

// Enough for the text and detail commands in turn or two languages in turn,
// without holding many recognisers in memory.
constexpr std::size_t MAX_IDLE_ENGINES = 2;

// An OCR engine, usable by one call at a time.
struct PooledEngine {
    ComPtr<abi::IOcrEngine> engine;
};

Result<std::unique_ptr<PooledEngine>> create_engine(abi::ILanguage* language)
{
    auto statics = ocr_engine_statics.get();
    if (!statics)
        return fail(statics.error().with_context("TryCreateFromLanguage: "));
    auto made = std::make_unique<PooledEngine>();
    HRESULT hr = (*statics)->TryCreateFromLanguage(language, made->engine.GetAddressOf());
    // No recogniser for the language gives no engine and no failure; the
    // text then carries the call's own (successful) code.
    if (FAILED(hr) || !made->engine)
        return fail(call_error("TryCreateFromLanguage: ", hr));
    return made;
}

Result<std::vector<OcrLine>> recognize_bitmap(
    abi::IOcrEngine* engine, abi::ISoftwareBitmap* bitmap, OcrResultShape shape)
{
    ComPtr<abi::IAsyncOperation<abi::IOcrResult*>> recognition;
    if (HRESULT hr = engine->RecognizeAsync(bitmap, recognition.GetAddressOf()); FAILED(hr))
        return fail(call_error("RecognizeAsync: ", hr));
    auto result = winrt::wait_for(recognition.Get());
    if (!result)
        return fail(result.error().with_context("RecognizeAsync.get: "));
    if (!*result)
        return fail(call_error("RecognizeAsync.get: ", E_POINTER));
    return read_lines(result->Get(), shape);
}

// The Windows.Globalization.Language made from the tag, kept for the
// recognition of the same call.
struct WinRtLanguage final : OcrLanguage {
    WinRtLanguage(std::string tag, ComPtr<abi::ILanguage> made)
        : OcrLanguage(std::move(tag))
        , language(std::move(made))
    {
    }
    ComPtr<abi::ILanguage> language;
};

class WinRtOcrEngine final : public OcrEngine {
public:
    // Creates the language (an error here is the command's
    // "CreateLanguage(<tag>): ") and asks the OCR engine about it. Any
    // failure of that question counts as "not available"; no other language
    // is tried.
    Result<std::unique_ptr<OcrLanguage>> open_language(const std::string& tag) override
    {
        auto language = TRY(create_language(tag));
        auto statics = ocr_engine_statics.get();
        if (!statics)
            return nullptr;
        boolean supported = 0;
        if (FAILED((*statics)->IsLanguageSupported(language.Get(), &supported)) || !supported)
            return nullptr;
        return std::unique_ptr<OcrLanguage>(std::make_unique<WinRtLanguage>(tag, std::move(language)));
    }

    Result<std::vector<OcrLine>> recognize(
        std::vector<std::uint8_t> image, OcrLanguage& opened, OcrResultShape shape) override
    {
        abi::ILanguage* language = static_cast<WinRtLanguage&>(opened).language.Get();

        // Held until the lines are read: the engine reads from the bitmap.
        auto loaded = TRY(winrt::load_software_bitmap(std::move(image), shape));

        // An engine of the call's own (calls in the same language may run at
        // once), kept for the next call. Every call still asks whether the
        // language is available (open_language), so removing a language
        // from Windows is noticed even while an engine for it is kept.
        auto lease = TRY(m_engines->lease(opened.tag, [language] { return create_engine(language); }));
        // Kept engines are used by later calls on other blocking threads and
        // released by whichever thread drops this engine, so only an agile
        // one is kept (Windows.Media.Ocr.OcrEngine is agile; all these
        // threads are in the process's multithreaded apartment anyway).
        if (!winrt::is_agile(lease->engine.Get()))
            lease.discard();
        auto lines = recognize_bitmap(lease->engine.Get(), loaded.bitmap.Get(), shape);
        // A recognition that failed part-way may leave the engine in a state
        // we cannot know: a fresh one serves the next call.
        if (!lines)
            lease.discard();
        return lines;
    }

private:
    std::shared_ptr<ObjectPool<PooledEngine>> m_engines = ObjectPool<PooledEngine>::create(MAX_IDLE_ENGINES);
};

} // namespace

std::shared_ptr<OcrEngine> make_ocr_engine()
{
    return std::make_shared<WinRtOcrEngine>();
}

} // namespace tolvane
