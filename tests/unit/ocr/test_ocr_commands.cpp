/*
 * Drives the commands ocr_image and ocr_image_detail through a TestShell and checks the JSON they
 * answer with and, in some tests, what they asked of the engine. A test puts its engine into the
 * shell's platform before the first call; the command then checks its arguments, decodes the data
 * URL, opens the language and runs the recognition, and an error at one step keeps the later ones
 * from running. ScriptedEngine gives fixed answers and logs its calls, while GatheringEngine makes
 * recognitions wait for each other to prove that they overlap.
 */
#include "ocr/ocr_result.hpp"
#include "scripted_engine.hpp"
#include "tests/unit/test_shell.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

using namespace tolvane;
using namespace tolvane::testing;
using namespace std::chrono_literals;

namespace {

// Four base64 characters without padding decode to three bytes, the count that the engine's log
// must show.
constexpr const char* THREE_BYTES = "data:image/png;base64,AAAA";

// The engine is shared with the shell's platform, so a test can script it before a call and read
// its log afterwards. The log is never cleared, so a case that compares it needs a Fixture of its
// own.
struct Fixture {
    std::shared_ptr<TestShell> shell = TestShell::create(*build_application_config("https://app.tolvane.com/"));
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    Fixture() { shell->mutable_platform().ocr = engine; }
};

Json arguments(const char* json)
{
    return *parse_json(json);
}
// Outcomes carry errors as JSON text, so an expected message is quoted and escaped the same way;
// several of them contain quotation marks.
std::string json_string(const std::string& text)
{
    return to_json_text(Json(text));
}

} // namespace

// An empty tag counts as given and reaches the engine as it is, and so does the case of "JA": the
// command neither replaces nor normalises a tag that is present.
TEST(OcrCommands, LanguageDefaultsToJapaneseOnlyWhenAbsentOrNull)
{
    const struct {
        const char* lang_json; // the "lang" member, or empty for none
        const char* tag;
    } cases[] = {
        { "", "ja" },
        { R"(,"lang":null)", "ja" },
        { R"(,"lang":"")", "" },
        { R"(,"lang":"en-US")", "en-US" },
        { R"(,"lang":"JA")", "JA" },
    };
    for (const char* command : { "ocr_image", "ocr_image_detail" }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(command) + " " + c.lang_json);
            Fixture f;
            // The lang_json member brings its own leading comma, so an empty one still leaves
            // valid JSON: {"dataUrl":"..."} or {"dataUrl":"...","lang":"JA"}.
            std::string json = std::string(R"({"dataUrl":")") + THREE_BYTES + "\"" + c.lang_json + "}";
            auto outcome = f.shell->call(command, arguments(json.c_str()));
            EXPECT_TRUE(outcome.resolved) << outcome.json_text;
            std::string shape = std::string(command) == "ocr_image" ? "text" : "detail";
            // The whole log is compared, so the language must be opened once, before the single
            // recognition. For the empty tag the second entry has two spaces in a row: "recognize
            // 3 bytes text".
            EXPECT_EQ(f.engine->calls(),
                (std::vector<std::string> {
                    std::string("available ") + c.tag, std::string("recognize ") + c.tag + " 3 bytes " + shape }));
        }
    }
}

// The cases fix the order of the checks as well as the words. A bad data URL prefix is reported
// although the language is unavailable too, and an unavailable language is reported before the
// image is recognised. Errors from the engine's steps get "Windows OCR: " in front for ocr_image
// only; argument and data URL errors read alike for both, apart from the command's name.
TEST(OcrCommands, ErrorTextsOfEachStep)
{
    const std::string LONG_JA
        = "OCR 言語 \"ja\" がこの Windows で利用できません。\"設定 > 時刻と言語 > 言語と地域\" から "
          "\"日本語\" を追加するか、別の言語を指定してください。";
    const std::string SHORT_JA = "OCR 言語 \"ja\" は利用できません";
    const struct {
        const char* name;
        const char* json;
        std::function<void(ScriptedEngine&)> script;
        std::string text_error; // ocr_image
        std::string detail_error; // ocr_image_detail
        // Only checked for ocr_image, because a recognize entry ends in the shape, which is
        // "detail" for the other command.
        std::vector<std::string> text_calls;
    } cases[] = {
        { "language unavailable, bytes not an image", R"({"dataUrl":"data:image/png;base64,AAAA"})",
            [](ScriptedEngine& e) { e.available = false; }, "Windows OCR: " + LONG_JA, SHORT_JA, { "available ja" } },
        { "language unavailable, other tag", R"({"dataUrl":"data:image/png;base64,","lang":"xx-YY"})",
            [](ScriptedEngine& e) { e.available = false; },
            "Windows OCR: OCR 言語 \"xx-YY\" がこの Windows で利用できません。\"設定 > 時刻と言語 > 言語と地域\" から "
            "\"日本語\" を追加するか、別の言語を指定してください。",
            "OCR 言語 \"xx-YY\" は利用できません", { "available xx-YY" } },
        { "language cannot be created", R"({"dataUrl":"data:image/png;base64,","lang":""})",
            [](ScriptedEngine& e) { e.available = fail("The parameter is incorrect. (0x80070057)"); },
            "Windows OCR: CreateLanguage(): The parameter is incorrect. (0x80070057)",
            "CreateLanguage(): The parameter is incorrect. (0x80070057)", { "available " } },
        { "recognition fails", R"({"dataUrl":"data:image/png;base64,AAAA"})",
            [](ScriptedEngine& e) { e.lines = fail("RecognizeAsync: too large (0x80070057)"); },
            "Windows OCR: RecognizeAsync: too large (0x80070057)", "RecognizeAsync: too large (0x80070057)",
            { "available ja", "recognize ja 3 bytes text" } },
        { "worker ends abnormally", R"({"dataUrl":"data:image/png;base64,AAAA"})",
            [](ScriptedEngine& e) { e.throw_in_recognize = true; },
            "Windows OCR: spawn_blocking: blocking task failed: engine fault",
            "spawn_blocking: blocking task failed: engine fault", { "available ja", "recognize ja 3 bytes text" } },
        { "data URL prefix, before the language", R"({"dataUrl":"data:image/PNG;base64,AAAA"})",
            [](ScriptedEngine& e) { e.available = false; }, "expected data URL with prefix data:image/png;base64,",
            "expected data URL with prefix data:image/png;base64,", {} },
        { "data URL payload", R"({"dataUrl":"data:image/png;base64,AAA"})", [](ScriptedEngine&) {},
            "base64 decode: Invalid padding", "base64 decode: Invalid padding", {} },
        { "missing dataUrl", R"({"lang":"ja"})", [](ScriptedEngine&) {},
            "invalid args `dataUrl` for command `ocr_image`: command ocr_image missing required key dataUrl",
            "invalid args `dataUrl` for command `ocr_image_detail`: command ocr_image_detail missing required key "
            "dataUrl",
            {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool text : { true, false }) {
            Fixture f;
            c.script(*f.engine);
            auto outcome = f.shell->call(text ? "ocr_image" : "ocr_image_detail", arguments(c.json));
            EXPECT_FALSE(outcome.resolved);
            EXPECT_EQ(outcome.json_text, json_string(text ? c.text_error : c.detail_error));
            if (text) {
                EXPECT_EQ(f.engine->calls(), c.text_calls);
            }
        }
    }
}

// A missing dataUrl is still reported as such when no engine is set; only a call with good
// arguments gets as far as the message about the platform.
TEST(OcrCommands, WithoutAnEngineTheCommandsAreNotAvailableAfterTheirArguments)
{
    auto shell = TestShell::create(*build_application_config("https://app.tolvane.com/"));
    for (const char* command : { "ocr_image", "ocr_image_detail" }) {
        SCOPED_TRACE(command);
        auto missing = shell->call(command, arguments(R"({"lang":"ja"})"));
        EXPECT_EQ(missing.json_text,
            json_string(std::string("invalid args `dataUrl` for command `") + command + "`: command " + command
                + " missing required key dataUrl"));
        auto outcome = shell->call(command, arguments(R"({"dataUrl":"data:image/png;base64,"})"));
        EXPECT_FALSE(outcome.resolved);
        EXPECT_EQ(outcome.json_text, json_string(std::string(command) + ": not available on this platform"));
    }
}

// An empty line between others keeps its line break in the text, while a leading one leaves none.
// A line without words has no box, so it counts in the text but is left out of "lines".
TEST(OcrCommands, ResultsOfBothCommands)
{
    // A line's box is the union of its word boxes. For the two words, x = min(10, 50) = 10 and y =
    // min(20, 18) = 18; the right edge is max(40, 70) = 70 and the bottom max(32, 34) = 34, so w =
    // 60 and h = 16.
    const struct {
        const char* name;
        std::vector<OcrLine> lines;
        const char* text_json;
        // An unpaired surrogate becomes U+FFFD, bytes EF BF BD, while a proper pair becomes one
        // four-byte character. Those literals are split before a "b" because it would otherwise be
        // read as part of the hex escape.
        const char* detail_json;
    } cases[] = {
        { "no text", {}, R"("")", R"({"text":"","lines":[]})" },
        { "empty line between two lines",
            { scripted_line(u"A", { { u"A", { 1, 2, 3, 4 } } }), scripted_line(u""),
                scripted_line(u"B", { { u"B", { 5, 6, 7, 8 } } }) },
            R"("A\n\nB")",
            R"({"text":"A\n\nB","lines":[{"text":"A","x":1,"y":2,"w":3,"h":4,"words":[{"text":"A","x":1,"y":2,"w":3,"h":4}]},)"
            R"({"text":"B","x":5,"y":6,"w":7,"h":8,"words":[{"text":"B","x":5,"y":6,"w":7,"h":8}]}]})" },
        { "leading empty line", { scripted_line(u""), scripted_line(u"A") }, R"("A")", R"({"text":"A","lines":[]})" },
        { "two words make the line box",
            { scripted_line(u"日本 語", { { u"日本", { 10, 20, 30, 12 } }, { u"語", { 50, 18, 20, 16 } } }) },
            R"("日本 語")",
            R"({"text":"日本 語","lines":[{"text":"日本 語","x":10,"y":18,"w":60,"h":16,"words":[)"
            R"({"text":"日本","x":10,"y":20,"w":30,"h":12},{"text":"語","x":50,"y":18,"w":20,"h":16}]}]})" },
        { "fractions stay as given", { scripted_line(u" x ", { { u"x", { 10.5f, 20, 30, 12.25f } } }) }, R"(" x ")",
            R"({"text":" x ","lines":[{"text":" x ","x":10.5,"y":20,"w":30,"h":12.25,"words":[)"
            R"({"text":"x","x":10.5,"y":20,"w":30,"h":12.25}]}]})" },
        { "unpaired surrogates",
            { scripted_line(u"a\xD800"
                            u"b\xDC00\U0001F600",
                { { u"\xDBFF", { 0, 0, 1, 1 } } }) },
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xF0\x9F\x98\x80\"",
            "{\"text\":\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xF0\x9F\x98\x80\",\"lines\":[{\"text\":\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xF0\x9F\x98\x80\",\"x\":0,\"y\":0,\"w\":1,\"h\":1,\"words\":[{\"text\":\"\xEF\xBF\xBD\","
            "\"x\":0,\"y\":0,\"w\":1,\"h\":1}]}]}" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.engine->lines = c.lines;
        auto text = f.shell->call("ocr_image", arguments(R"({"dataUrl":"data:image/png;base64,"})"));
        EXPECT_TRUE(text.resolved);
        EXPECT_EQ(text.json_text, c.text_json);
        auto detail = f.shell->call("ocr_image_detail", arguments(R"({"dataUrl":"data:image/png;base64,"})"));
        EXPECT_TRUE(detail.resolved);
        EXPECT_EQ(detail.json_text, c.detail_json);
    }
}

namespace {

// Holds every recognition until `expected` of them are running at once.
class GatheringEngine final : public OcrEngine {
public:
    explicit GatheringEngine(int expected)
        : m_expected(expected)
    {
    }
    Result<std::unique_ptr<OcrLanguage>> open_language(const std::string& tag) override
    {
        return std::make_unique<OcrLanguage>(tag);
    }
    Result<std::vector<OcrLine>> recognize(std::vector<std::uint8_t>, OcrLanguage& language, OcrResultShape) override
    {
        const std::string& tag = language.tag;
        std::unique_lock lock(m_mutex);
        // Counts arrivals and is never lowered, so a recognition that wakes late still finds the
        // count reached even if others have already returned.
        ++m_running;
        m_changed.notify_all();
        // Waiting releases the mutex, which lets the other recognitions in to raise the count. The
        // time limit turns a lack of overlap into an error outcome instead of a test that hangs.
        if (!m_changed.wait_for(lock, 10s, [this] { return m_running >= m_expected; }))
            return fail("RecognizeAsync.get: recognitions did not overlap");
        // The tag comes back as the recognised text, so the test can tell which call an answer
        // belongs to. Copying char by char is right for ASCII tags only.
        return std::vector<OcrLine> { OcrLine { std::u16string(tag.begin(), tag.end()), {} } };
    }

private:
    int m_expected;
    int m_running = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

} // namespace

TEST(OcrCommands, RecognitionsRunAtOnceWithoutHoldingTheTaskWorkers)
{
    // The test shell's pool has two workers; four recognitions that wait for
    // each other can only all finish if none of them occupies a worker.
    auto shell = TestShell::create(*build_application_config("https://app.tolvane.com/"));
    shell->mutable_platform().ocr = std::make_shared<GatheringEngine>(4);
    std::vector<std::future<Outcome>> calls;
    for (const char* lang : { "a", "b", "c", "d" }) {
        Json args = arguments(R"({"dataUrl":"data:image/png;base64,"})");
        args["lang"] = lang;
        // The futures are kept and read only after the four calls are started. Waiting for the
        // first inside this loop would block it on three recognitions not yet begun.
        calls.push_back(shell->invoke("ocr_image", args));
    }
    std::string texts;
    for (auto& call : calls) {
        auto outcome = call.get();
        EXPECT_TRUE(outcome.resolved) << outcome.json_text;
        texts += outcome.json_text;
    }
    // Futures are read in the order they were started, so the text is the same whichever
    // recognition finishes first.
    EXPECT_EQ(texts, R"("a""b""c""d")");
}
