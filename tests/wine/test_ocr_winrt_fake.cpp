// The Windows OCR engine's whole call path against scripted runtime classes
// (fake_winrt_ocr.dll, registered in this test's own Wine prefix): the texts
// and boxes that reach the pages, the label of every step that can fail in
// both label sets, several recognitions at once on threads without COM, and
// the recognisers an engine keeps between calls.

#include "core/json.hpp"
#include "ocr/ocr_engine.hpp"
#include "ocr/ocr_result.hpp"
#include "platform/win32/winrt_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tolvane;
namespace abi = tolvane::winrt::abi; // not the C++ runtime's global ::abi

// Tells RoGetActivationFactory where the scripted classes are. The prefix
// is this test's own, so the classes stay out of the other tests' way.
class RegisterFakeClasses : public ::testing::Environment {
public:
    void SetUp() override
    {
        wchar_t path[MAX_PATH] = {};
        const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
        ASSERT_GT(length, 0u);
        std::wstring dll(path, length);
        dll = dll.substr(0, dll.find_last_of(L"\\/") + 1) + L"fake_winrt_ocr.dll";
        for (const wchar_t* class_id : { abi::CLASS_LANGUAGE, abi::CLASS_OCR_ENGINE,
                 abi::CLASS_IN_MEMORY_RANDOM_ACCESS_STREAM, abi::CLASS_DATA_WRITER, abi::CLASS_BITMAP_DECODER }) {
            const std::wstring key
                = std::wstring(L"Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\") + class_id;
            HKEY opened = nullptr;
            ASSERT_EQ(RegCreateKeyExW(
                          HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr),
                ERROR_SUCCESS);
            win32::UniqueRegistryKey owned(opened);
            ASSERT_EQ(RegSetValueExW(owned.get(), L"DllPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(dll.c_str()),
                          static_cast<DWORD>((dll.size() + 1) * sizeof(wchar_t))),
                ERROR_SUCCESS);
        }
    }
};
const auto* const registered = ::testing::AddGlobalTestEnvironment(new RegisterFakeClasses);

// The step the scripted classes fail at, for one test.
class FailingStep {
public:
    explicit FailingStep(const char* step) { SetEnvironmentVariableA("TOLVANE_FAKE_WINRT_FAIL", step); }
    FailingStep(const FailingStep&) = delete;
    FailingStep& operator=(const FailingStep&) = delete;
    ~FailingStep() { SetEnvironmentVariableA("TOLVANE_FAKE_WINRT_FAIL", nullptr); }
};

// 3 x 2 pixels.
std::vector<std::uint8_t> small_png()
{
    return { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x9D, 0x74, 0x66, 0x1A, 0x00, 0x00, 0x00,
        0x11, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x86, 0x19, 0x90, 0x39, 0x00,
        0x9B, 0x7E, 0x0B, 0xF5, 0x72, 0xB0, 0xB9, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42,
        0x60, 0x82 };
}

// What the scripted recogniser reads: a line of two words, a line without
// words, and a line naming the bitmap's size with an emoji and an unpaired
// surrogate.
const std::string EXPECTED_TEXT = "日本語 テキスト\n\n3x2 😀 \xEF\xBF\xBD";
const std::string EXPECTED_DETAIL = R"({"text":"日本語 テキスト\n\n3x2 😀 )"
                                    "\xEF\xBF\xBD"
                                    R"(","lines":[)"
                                    R"({"text":"日本語 テキスト","x":10.5,"y":18,"w":59.5,"h":16,"words":[)"
                                    R"({"text":"日本語","x":10.5,"y":20,"w":30,"h":12},)"
                                    R"({"text":"テキスト","x":50,"y":18,"w":20,"h":16}]},)"
                                    R"({"text":"3x2 😀 )"
                                    "\xEF\xBF\xBD"
                                    R"(","x":1,"y":2,"w":3,"h":4,"words":[{"text":"x","x":1,"y":2,"w":3,"h":4}]}]})";

std::string text_outcome(OcrEngine& engine, const std::vector<std::uint8_t>& image, const std::string& tag)
{
    auto text = recognize_text(engine, image, tag);
    return text ? "ok: " + *text : text.error().message;
}

std::string detail_outcome(OcrEngine& engine, const std::vector<std::uint8_t>& image, const std::string& tag)
{
    auto detail = recognize_detail(engine, image, tag);
    return detail ? "ok: " + to_json_text(ocr_detail_to_json(*detail)) : detail.error().message;
}

// The same with an engine of the call's own, as a fresh process has.
std::string text_outcome(const std::vector<std::uint8_t>& image, const std::string& tag)
{
    return text_outcome(*make_ocr_engine(), image, tag);
}

std::string detail_outcome(const std::vector<std::uint8_t>& image, const std::string& tag)
{
    return detail_outcome(*make_ocr_engine(), image, tag);
}

// A counter the stand-in DLL exports. The DLL is loaded here when no call has
// loaded it yet (it lies next to this program); the runtime then finds it
// loaded.
template <typename Function> Function fake_export(const char* name)
{
    const HMODULE fake = LoadLibraryW(L"fake_winrt_ocr.dll");
    if (!fake)
        return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(fake, name)));
}

// The stand-in objects alive once the completions of the calls before are
// over: the thread pool lets go of an operation and its handler a moment
// after the handler let the waiting call return.
long live_objects_when_settled()
{
    const auto live = fake_export<long (*)()>("fake_live_objects");
    const auto in_flight = fake_export<long (*)()>("fake_completions_in_flight");
    if (!live || !in_flight)
        return -1;
    for (int waited_ms = 0; in_flight() != 0 && waited_ms < 30'000; waited_ms += 10)
        Sleep(10);
    return live();
}

TEST(WinRtOcrEngine, ReadsLinesAndWordsWithTheirBoxes)
{
    EXPECT_EQ(text_outcome(small_png(), "ja"), "ok: " + EXPECTED_TEXT);
    EXPECT_EQ(detail_outcome(small_png(), "en-US"), "ok: " + EXPECTED_DETAIL);
}

TEST(WinRtOcrEngine, EveryFailingStepNamedInBothLabelSets)
{
    const std::string code = "0xA0DE0001";
    const struct {
        const char* step;
        std::string text; // recognize_text, or empty when the text command never makes the call
        std::string detail;
    } cases[] = {
        { "CreateLanguage", "CreateLanguage(ja): " + code, "CreateLanguage(ja): " + code },
        { "IsLanguageSupported", long_language_message("ja", "設定 > 時刻と言語 > 言語と地域"),
            short_language_message("ja") },
        { "stream", "stream: " + code, "stream: " + code },
        { "writer", "writer: " + code, "writer: " + code },
        { "WriteBytes", "WriteBytes: " + code, "WriteBytes: " + code },
        { "StoreAsync", "StoreAsync: " + code, "StoreAsync: " + code },
        { "StoreAsync.get", "StoreAsync.get: " + code, "StoreAsync.get: " + code },
        { "FlushAsync", "FlushAsync: " + code, "FlushAsync: " + code },
        { "FlushAsync.get", "FlushAsync.get: " + code, "FlushAsync.get: " + code },
        { "Seek", "Seek: " + code, "Seek: " + code },
        { "BitmapDecoder", "BitmapDecoder::CreateAsync: " + code, "BitmapDecoder: " + code },
        { "BitmapDecoder.get", "BitmapDecoder::CreateAsync.get: " + code, "BitmapDecoder.get: " + code },
        { "GetBitmap", "GetSoftwareBitmapAsync: " + code, "GetSoftwareBitmap: " + code },
        { "GetBitmap.get", "GetSoftwareBitmapAsync.get: " + code, "GetSoftwareBitmap.get: " + code },
        { "TryCreateFromLanguage", "TryCreateFromLanguage: " + code, "TryCreateFromLanguage: " + code },
        { "TryCreateFromLanguage.none", "TryCreateFromLanguage: " + winrt::os_error_text(S_OK),
            "TryCreateFromLanguage: " + winrt::os_error_text(S_OK) },
        { "RecognizeAsync", "RecognizeAsync: " + code, "RecognizeAsync: " + code },
        { "RecognizeAsync.get", "RecognizeAsync.get: " + code, "RecognizeAsync.get: " + code },
        { "Lines", "Lines: " + code, "Lines: " + code },
        { "Lines.Size", "Lines: " + code, "Lines: " + code },
        { "Line.Text", "Line.Text: " + code, "Line.Text: " + code },
        // Only the detail command reads words.
        { "Line.Words", "", "Line.Words: " + code },
        { "Line.Words.Size", "", "Line.Words: " + code },
        { "Word.Text", "", "Word.Text: " + code },
        { "Word.BoundingRect", "", "Word.BoundingRect: " + code },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        FailingStep failing(c.step);
        EXPECT_EQ(text_outcome(small_png(), "ja"), c.text.empty() ? "ok: " + EXPECTED_TEXT : c.text);
        EXPECT_EQ(detail_outcome(small_png(), "ja"), c.detail);
    }
}

TEST(WinRtOcrEngine, LanguageFirstThenTheImage)
{
    const std::vector<std::uint8_t> not_an_image = { 'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e' };
    const std::string no_decoder = winrt::os_error_text(static_cast<HRESULT>(0x88982F50));
    const struct {
        std::vector<std::uint8_t> image;
        std::string tag;
        std::string text;
        std::string detail;
    } cases[] = {
        // A language without recogniser wins over bytes that are no image.
        { not_an_image, "fr", long_language_message("fr", "設定 > 時刻と言語 > 言語と地域"),
            short_language_message("fr") },
        // The empty tag goes to the OS as it is.
        { small_png(), "", "CreateLanguage(): " + winrt::os_error_text(E_INVALIDARG),
            "CreateLanguage(): " + winrt::os_error_text(E_INVALIDARG) },
        { not_an_image, "ja", "BitmapDecoder::CreateAsync.get: " + no_decoder, "BitmapDecoder.get: " + no_decoder },
        { {}, "ja", "BitmapDecoder::CreateAsync.get: " + no_decoder, "BitmapDecoder.get: " + no_decoder },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag + " " + std::to_string(c.image.size()) + " bytes");
        EXPECT_EQ(text_outcome(c.image, c.tag), c.text);
        EXPECT_EQ(detail_outcome(c.image, c.tag), c.detail);
    }
}

TEST(WinRtOcrEngine, RecognitionsRunAtOnceOnThreadsWithoutCom)
{
    constexpr int CALLS = 6;
    std::vector<std::string> outcomes(CALLS);
    std::vector<std::thread> threads;
    for (int i = 0; i < CALLS; ++i)
        threads.emplace_back([&outcomes, i] {
            outcomes[i] = i % 2 == 0 ? text_outcome(small_png(), "ja") : detail_outcome(small_png(), "ja");
        });
    for (auto& thread : threads)
        thread.join();
    for (int i = 0; i < CALLS; ++i)
        EXPECT_EQ(outcomes[i], "ok: " + (i % 2 == 0 ? EXPECTED_TEXT : EXPECTED_DETAIL)) << "call " << i;
}

// Agile factories are asked for once and kept; the stream's (not agile in
// the script) is asked for by every call.
TEST(WinRtOcrEngine, AgileFactoriesAreKeptForTheProcess)
{
    ASSERT_EQ(text_outcome(small_png(), "ja"), "ok: " + EXPECTED_TEXT); // everything loaded and cached
    const auto requests = fake_export<int (*)(const wchar_t*)>("fake_factory_requests");
    ASSERT_NE(requests, nullptr);
    const wchar_t* const classes[] = { abi::CLASS_LANGUAGE, abi::CLASS_OCR_ENGINE, abi::CLASS_DATA_WRITER,
        abi::CLASS_BITMAP_DECODER, abi::CLASS_IN_MEMORY_RANDOM_ACCESS_STREAM };
    std::vector<int> before;
    for (const wchar_t* class_id : classes)
        before.push_back(requests(class_id));

    constexpr int CALLS = 3;
    for (int i = 0; i < CALLS; ++i)
        ASSERT_EQ(detail_outcome(small_png(), "ja"), "ok: " + EXPECTED_DETAIL);

    const int expected_more[] = { 0, 0, 0, 0, CALLS };
    for (std::size_t i = 0; i < std::size(classes); ++i) {
        const std::wstring_view name = classes[i];
        SCOPED_TRACE(std::string(name.begin(), name.end())); // class names are ASCII
        EXPECT_EQ(requests(classes[i]) - before[i], expected_more[i]);
    }
}

// Every object a call gets from the runtime (decoder, bitmap, result, the
// operations, the stream) is released when the call is over; only the kept
// factories stay.
TEST(WinRtOcrEngine, EveryObjectOfACallIsReleased)
{
    ASSERT_EQ(text_outcome(small_png(), "ja"), "ok: " + EXPECTED_TEXT); // the factories are made and kept
    const long before = live_objects_when_settled();
    ASSERT_GE(before, 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(text_outcome(small_png(), "ja"), "ok: " + EXPECTED_TEXT);
        ASSERT_EQ(detail_outcome(small_png(), "en-US"), "ok: " + EXPECTED_DETAIL);
    }
    EXPECT_EQ(live_objects_when_settled(), before);
}

// Making an OCR engine loads the language's recogniser: one engine keeps
// one per language between its calls.
TEST(WinRtOcrEngine, KeepsARecogniserPerLanguageBetweenCalls)
{
    const auto made = fake_export<int (*)()>("fake_engines_made");
    ASSERT_NE(made, nullptr);
    auto engine = make_ocr_engine();
    const int before = made();
    const struct {
        OcrResultShape shape;
        const char* tag;
        int made; // since the first call
    } calls[] = {
        { OcrResultShape::Text, "ja", 1 },
        { OcrResultShape::Detail, "ja", 1 },
        { OcrResultShape::Detail, "en-US", 2 },
        { OcrResultShape::Text, "ja", 2 },
        { OcrResultShape::Text, "en-US", 2 },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        const auto& call = calls[i];
        SCOPED_TRACE("call " + std::to_string(i) + " " + call.tag);
        if (call.shape == OcrResultShape::Text)
            EXPECT_EQ(text_outcome(*engine, small_png(), call.tag), "ok: " + EXPECTED_TEXT);
        else
            EXPECT_EQ(detail_outcome(*engine, small_png(), call.tag), "ok: " + EXPECTED_DETAIL);
        EXPECT_EQ(made() - before, call.made);
    }
}

// A recogniser whose call failed may be half-way through its work: the next
// call gets a fresh one.
TEST(WinRtOcrEngine, RecogniserOfAFailedCallIsNotKept)
{
    const auto made = fake_export<int (*)()>("fake_engines_made");
    ASSERT_NE(made, nullptr);
    auto engine = make_ocr_engine();
    ASSERT_EQ(text_outcome(*engine, small_png(), "ja"), "ok: " + EXPECTED_TEXT);
    const std::string code = "0xA0DE0001";
    for (const char* step : { "RecognizeAsync", "RecognizeAsync.get", "Lines", "Line.Text" }) {
        SCOPED_TRACE(step);
        {
            FailingStep failing(step);
            EXPECT_EQ(text_outcome(*engine, small_png(), "ja"), std::string(step) + ": " + code);
        }
        const int before = made();
        EXPECT_EQ(text_outcome(*engine, small_png(), "ja"), "ok: " + EXPECTED_TEXT);
        EXPECT_EQ(made() - before, 1);
    }
}

// Holds every recognition until this many run at once, for one test.
class GatheredRecognitions {
public:
    explicit GatheredRecognitions(int count)
    {
        SetEnvironmentVariableA("TOLVANE_FAKE_WINRT_GATHER", std::to_string(count).c_str());
    }
    GatheredRecognitions(const GatheredRecognitions&) = delete;
    GatheredRecognitions& operator=(const GatheredRecognitions&) = delete;
    ~GatheredRecognitions() { SetEnvironmentVariableA("TOLVANE_FAKE_WINRT_GATHER", nullptr); }
};

// Calls of one engine that run side by side in the same language each have a
// recogniser of their own; afterwards no more than two stay, and they go with
// the engine.
TEST(WinRtOcrEngine, ConcurrentCallsEachHaveTheirOwnRecogniser)
{
    const auto made = fake_export<int (*)()>("fake_engines_made");
    const auto overlaps = fake_export<int (*)()>("fake_engine_overlaps");
    ASSERT_TRUE(made && overlaps);
    ASSERT_EQ(text_outcome(small_png(), "ja"), "ok: " + EXPECTED_TEXT); // the factories are made and kept
    const long baseline = live_objects_when_settled();
    ASSERT_GE(baseline, 0);

    auto engine = make_ocr_engine();
    ASSERT_EQ(text_outcome(*engine, small_png(), "ja"), "ok: " + EXPECTED_TEXT); // one recogniser idle
    const int made_before = made();
    const int overlaps_before = overlaps();

    constexpr int CALLS = 5;
    std::vector<std::string> outcomes(CALLS);
    {
        GatheredRecognitions gathered(CALLS);
        std::vector<std::thread> threads;
        for (int i = 0; i < CALLS; ++i)
            threads.emplace_back([&outcomes, &engine, i] {
                outcomes[i] = i % 2 == 0 ? text_outcome(*engine, small_png(), "ja")
                                         : detail_outcome(*engine, small_png(), "ja");
            });
        for (auto& thread : threads)
            thread.join();
    }
    for (int i = 0; i < CALLS; ++i)
        EXPECT_EQ(outcomes[i], "ok: " + (i % 2 == 0 ? EXPECTED_TEXT : EXPECTED_DETAIL)) << "call " << i;
    EXPECT_EQ(overlaps() - overlaps_before, 0);
    EXPECT_EQ(made() - made_before, CALLS - 1); // the idle one served a call

    constexpr long IDLE_RECOGNISERS_KEPT = 2;
    EXPECT_EQ(live_objects_when_settled(), baseline + IDLE_RECOGNISERS_KEPT);
    EXPECT_EQ(detail_outcome(*engine, small_png(), "ja"), "ok: " + EXPECTED_DETAIL);
    EXPECT_EQ(made() - made_before, CALLS - 1);

    engine.reset();
    EXPECT_EQ(live_objects_when_settled(), baseline);
}

} // namespace
