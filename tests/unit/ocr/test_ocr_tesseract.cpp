// The Linux engine (real Tesseract and Leptonica) on the inputs a page may
// send by mistake: each gets a clear error, none a crash or a huge allocation.

#include "core/json.hpp"
#include "core/utf8.hpp"
#include "image/base64.hpp"
#include "image/png_encode.hpp"
#include "ocr/ocr_engine.hpp"
#include "tests/unit/ocr/edit_distance.hpp"
#include "tests/unit/test_shell.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>

using namespace tolvane;
using namespace tolvane::testing;

namespace {

std::string data_url(const std::vector<std::uint8_t>& bytes)
{
    return "data:image/png;base64," + base64_encode(bytes);
}

std::vector<std::uint8_t> solid_png(std::uint32_t width, std::uint32_t height)
{
    RgbaFrame frame { width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0xFF) };
    return *encode_png_rgba8(frame);
}

void put_chunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data)
{
    auto put32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    put32(static_cast<std::uint32_t>(data.size()));
    std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(static_cast<std::uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

// A valid 1-bit greyscale PNG of the given size: all of its rows, deflated.
// 20000 x 20000 is about 50 kB of file for 400 million pixels.
std::vector<std::uint8_t> huge_bilevel_png(std::uint32_t side)
{
    std::vector<std::uint8_t> png { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    std::vector<std::uint8_t> header;
    for (std::uint32_t v : { side, side })
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(static_cast<std::uint8_t>(v >> shift));
    header.insert(header.end(), { 1, 0, 0, 0, 0 }); // depth 1, greyscale
    put_chunk(png, "IHDR", header);

    std::vector<std::uint8_t> row(1 + (side + 7) / 8, 0);
    std::vector<std::uint8_t> deflated(1 << 16);
    std::vector<std::uint8_t> idat;
    z_stream stream {};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    for (std::uint32_t y = 0; y < side; ++y) {
        stream.next_in = row.data();
        stream.avail_in = static_cast<uInt>(row.size());
        int flush = y + 1 == side ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = deflated.data();
            stream.avail_out = static_cast<uInt>(deflated.size());
            deflate(&stream, flush);
            idat.insert(idat.end(), deflated.data(), deflated.data() + (deflated.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    put_chunk(png, "IDAT", idat);
    put_chunk(png, "IEND", {});
    return png;
}

// A white 24-bit BMP: the data URL says PNG, the content decides.
std::vector<std::uint8_t> white_bmp(std::uint32_t side)
{
    std::uint32_t row = (side * 3 + 3) / 4 * 4;
    std::uint32_t size = 54 + row * side;
    std::vector<std::uint8_t> bmp(size, 0xFF);
    auto put = [&](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            bmp[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(2, size, 4);
    put(6, 0, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, side, 4);
    put(22, side, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(30, 0, 4);
    put(34, row * side, 4);
    put(38, 2835, 4);
    put(42, 2835, 4);
    put(46, 0, 4);
    put(50, 0, 4);
    return bmp;
}

std::shared_ptr<TestShell> tesseract_shell()
{
    auto shell = TestShell::create(*build_application_config("https://app.tolvane.com/"));
    shell->mutable_platform().ocr = make_ocr_engine();
    return shell;
}

std::vector<std::uint8_t> fixture(const std::string& name)
{
    std::ifstream file(std::string(TOLVANE_OCR_FIXTURES) + "/" + name, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

// The lines of a text, full-width letters, digits and signs as ASCII: where
// the image cannot show the width, either reading is right.
std::vector<std::string> lines_without_widths(const std::string& text)
{
    std::vector<std::string> lines(1);
    for (char32_t c : utf32_from_utf8(text)) {
        if (c == U'\n')
            lines.emplace_back();
        else
            append_utf8(lines.back(), c >= 0xFF01 && c <= 0xFF5E ? c - 0xFEE0 : c);
    }
    return lines;
}

// Characters (code points, blanks left out) one text needs changed to become
// the other.
std::size_t edits_between(const std::string& a, const std::string& b)
{
    auto points = [](const std::string& text) {
        std::u32string out = utf32_from_utf8(text);
        std::erase(out, U' ');
        return out;
    };
    return edit_distance(points(a), points(b));
}

Outcome call(TestShell& shell, const char* command, const std::string& url, const char* lang = nullptr)
{
    Json args = Json::object();
    args["dataUrl"] = url;
    if (lang)
        args["lang"] = lang;
    return shell.call(command, args);
}

// What ocr_image reads in a fixture; nothing, with the failure recorded, if
// the call fails.
std::optional<std::string> read_fixture(TestShell& shell, const char* name)
{
    auto read = call(shell, "ocr_image", data_url(fixture(name)));
    if (read.resolved)
        if (auto text = parse_json(read.json_text); text && text->is_string())
            return text->get<std::string>();
    ADD_FAILURE() << name << ": " << read.json_text;
    return std::nullopt;
}

// A line of a fixture's text as ocr_image reads it: line `line` is `text`.
struct FixtureLine {
    const char* fixture;
    std::size_t line;
    const char* text;
};

void expect_fixture_lines(TestShell& shell, std::span<const FixtureLine> cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        auto text = read_fixture(shell, c.fixture);
        ASSERT_TRUE(text);
        std::vector<std::string> lines;
        std::istringstream in(*text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        ASSERT_GT(lines.size(), c.line) << *text;
        EXPECT_EQ(lines[c.line], c.text) << *text;
    }
}

} // namespace

TEST(OcrTesseract, BadImagesGetClearErrors)
{
    auto png = solid_png(64, 48);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string text_error;
        std::string detail_error;
    } cases[] = {
        { "zero bytes", {}, "Windows OCR: BitmapDecoder::CreateAsync: no image data (0 bytes)",
            "BitmapDecoder: no image data (0 bytes)" },
        { "not an image", { 'h', 'e', 'l', 'l', 'o' },
            "Windows OCR: BitmapDecoder::CreateAsync: not an image in a format the decoder reads (5 bytes)",
            "BitmapDecoder: not an image in a format the decoder reads (5 bytes)" },
        { "cut inside the header", std::vector<std::uint8_t>(png.begin(), png.begin() + 20),
            "Windows OCR: BitmapDecoder::CreateAsync: cannot read the PNG header: end of stream",
            "BitmapDecoder: cannot read the PNG header: end of stream" },
        { "cut inside the pixels", std::vector<std::uint8_t>(png.begin(), png.begin() + 45),
            "Windows OCR: GetSoftwareBitmapAsync.get: the image data is truncated or corrupt: end of stream",
            "GetSoftwareBitmap.get: the image data is truncated or corrupt: end of stream" },
        { "20000 x 20000", huge_bilevel_png(20000),
            "Windows OCR: RecognizeAsync: image of 20000 x 20000 pixels is larger than the engine accepts (at most "
            "16384 pixels a side and 40000000 pixels)",
            "RecognizeAsync: image of 20000 x 20000 pixels is larger than the engine accepts (at most 16384 pixels a "
            "side and 40000000 pixels)" },
    };
    auto shell = tesseract_shell();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = call(*shell, "ocr_image", data_url(c.bytes));
        EXPECT_FALSE(text.resolved);
        EXPECT_EQ(text.json_text, to_json_text(Json(c.text_error)));
        auto detail = call(*shell, "ocr_image_detail", data_url(c.bytes));
        EXPECT_FALSE(detail.resolved);
        EXPECT_EQ(detail.json_text, to_json_text(Json(c.detail_error)));
    }
}

TEST(OcrTesseract, ImagesWithoutTextGiveEmptyResults)
{
    auto shell = tesseract_shell();
    auto bmp = call(*shell, "ocr_image_detail", data_url(white_bmp(32)));
    EXPECT_EQ(bmp.json_text, R"({"text":"","lines":[]})");
    for (auto size : { std::pair<std::uint32_t, std::uint32_t> { 1, 1 }, { 3, 1 }, { 640, 480 } }) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        auto url = data_url(solid_png(size.first, size.second));
        auto text = call(*shell, "ocr_image", url);
        EXPECT_TRUE(text.resolved) << text.json_text;
        EXPECT_EQ(text.json_text, R"("")");
        auto detail = call(*shell, "ocr_image_detail", url, "en-US");
        EXPECT_TRUE(detail.resolved) << detail.json_text;
        EXPECT_EQ(detail.json_text, R"({"text":"","lines":[]})");
    }
}

TEST(OcrTesseract, LanguagesAreThoseWithInstalledModels)
{
    const std::string hint = "\"sudo apt install tesseract-ocr-jpn\"";
    auto shell = tesseract_shell();
    // The language is checked before the image: these bytes are no image.
    auto text = call(*shell, "ocr_image", "data:image/png;base64,AAAA", "xx");
    EXPECT_EQ(text.json_text,
        to_json_text(Json("Windows OCR: OCR 言語 \"xx\" がこの Windows で利用できません。" + hint
            + " から \"日本語\" を追加するか、別の言語を指定してください。")));
    auto detail = call(*shell, "ocr_image_detail", "data:image/png;base64,AAAA", "ja_JP");
    EXPECT_EQ(detail.json_text, to_json_text(Json("CreateLanguage(ja_JP): not a well-formed BCP-47 language tag")));

    // Without Japanese traineddata, the default language is missing.
    auto empty = std::filesystem::temp_directory_path() / "tolvane-empty-tessdata";
    std::filesystem::create_directories(empty);
    const char* previous = std::getenv("TESSDATA_PREFIX");
    std::string saved = previous ? previous : "";
    setenv("TESSDATA_PREFIX", empty.c_str(), 1);
    auto missing = call(*shell, "ocr_image_detail", "data:image/png;base64,AAAA");
    if (previous)
        setenv("TESSDATA_PREFIX", saved.c_str(), 1);
    else
        unsetenv("TESSDATA_PREFIX");
    EXPECT_EQ(missing.json_text, to_json_text(Json("OCR 言語 \"ja\" は利用できません")));
}

// A screen mixes polarities: light text on a dark bar and on coloured
// buttons inside a light page, outlined game text on a gradient. Each is read,
// and its box is where it is drawn in the image as sent (the page is
// prepared, scaled and read in bands, and every box is mapped back).
TEST(OcrTesseract, TextOfEitherPolarityIsReadWhereItIsDrawn)
{
    auto shell = tesseract_shell();
    auto detail = call(*shell, "ocr_image_detail", data_url(fixture("screen.png")));
    ASSERT_TRUE(detail.resolved) << detail.json_text;
    auto result = parse_json(detail.json_text);
    ASSERT_TRUE(result) << detail.json_text;
    const struct {
        const char* text;
        double left, top, right, bottom; // where make_screen_fixture.sh draws it
    } cases[] = {
        { "ホーム", 24, 10, 90, 38 }, // light on the dark title bar
        { "設定を変更しました", 24, 88, 210, 116 }, // dark on the page
        { "送信する", 80, 208, 162, 236 }, // white on a blue button
        { "ログイン", 520, 208, 602, 236 }, // white on a green button
        { "セーブしますか", 38, 462, 240, 504 }, // outlined, on a gradient
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The line that reads as the text, a character or two aside (the
        // recogniser's own misreadings are not what this test is about).
        const Json* found = nullptr;
        const std::size_t allowed = std::string_view(c.text).size() / 3 / 4; // a quarter of its characters
        for (const auto& line : (*result)["lines"])
            if (edits_between(line["text"].get<std::string>(), c.text) <= allowed)
                found = &line;
        ASSERT_NE(found, nullptr) << detail.json_text;
        // A few pixels of slack: the recogniser's boxes follow its own
        // reading of the glyph edges, and now and then a word's box on the
        // button reaches into its padding below (する or 送信, 33-35 pixels
        // high for 16-pixel text).
        const double slack = 8;
        for (const auto& word : (*found)["words"]) {
            double x = word["x"].get<double>(), y = word["y"].get<double>();
            double right = x + word["w"].get<double>(), bottom = y + word["h"].get<double>();
            EXPECT_GE(x, c.left - slack) << word.dump();
            EXPECT_GE(y, c.top - slack) << word.dump();
            EXPECT_LE(right, c.right + slack) << word.dump();
            EXPECT_LE(bottom, c.bottom + slack) << word.dump();
        }
    }
}

// What a whole-page read gets wrong on a large screen is read again line by
// line: 10 px print (a large page is not scaled as a whole), half-width
// katakana (the model reads them as digits, signs or other kana), on their
// own and beside kanji, which keep their width, and a closing 。 (dropped as
// a speck). A per cent sign's ring read as a 9 before it is dropped. Boxes
// stay where the text is.
TEST(OcrTesseract, LinesAWholePageReadGetsWrongAreReadAgain)
{
    auto shell = tesseract_shell();
    auto detail = call(*shell, "ocr_image_detail", data_url(fixture("reread.png")));
    ASSERT_TRUE(detail.resolved) << detail.json_text;
    auto result = parse_json(detail.json_text);
    ASSERT_TRUE(result) << detail.json_text;
    const struct {
        const char* text;
        std::size_t allowed; // edits
        double top, bottom; // where make_reread_fixture.sh draws it
    } cases[] = {
        { "設定を変更しました", 0, 36, 68 },
        { "HP 120/300 攻撃力 45 防御力 30", 1, 126, 146 },
        { "ｺﾝﾃｨﾆｭｰ", 0, 196, 228 },
        { "ﾃﾞｰﾀを保存", 0, 276, 308 },
        { "ネットワークに接続できません。もう一度お試しください。", 0, 356, 388 },
        { "ダウンロード 75% 完了", 0, 438, 480 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Json* found = nullptr;
        for (const auto& line : (*result)["lines"])
            if (edits_between(line["text"].get<std::string>(), c.text) <= c.allowed)
                found = &line;
        ASSERT_NE(found, nullptr) << detail.json_text;
        const double slack = 6;
        for (const auto& word : (*found)["words"]) {
            double x = word["x"].get<double>(), y = word["y"].get<double>();
            EXPECT_GE(x, 40 - slack) << word.dump();
            EXPECT_LE(x + word["w"].get<double>(), 700) << word.dump();
            EXPECT_GE(y, c.top - slack) << word.dump();
            EXPECT_LE(y + word["h"].get<double>(), c.bottom + slack) << word.dump();
        }
    }
}

// A whole-page read now and then parts a line where it has a wide space,
// and makes two lines side by side of it: ｵﾌﾟｼｮﾝ and 設定 (HanaMinA, 22 px),
// ＥＸＰ and ３５０ across the space and the side bearing of a full-width ３
// (Ume Mincho, 16 px). Lines in the same rows, less than one and a half of
// their height apart, are one.
TEST(OcrTesseract, LinesSideBySideAreOneLine)
{
    auto shell = tesseract_shell();
    const FixtureLine cases[] = {
        { "lines-side-by-side-kana.png", 2, "ｵﾌﾟｼｮﾝ設定" },
        { "lines-side-by-side-letters.png", 0, "ＥＸＰ３５０" },
    };
    expect_fixture_lines(*shell, cases);
}

// ocr_eval's samples in fonts the engine was not tuned on (`ocr_eval --fonts
// FONT --only KIND --keep DIR`). A proportional font (Ume P Gothic, half/
// full-width samples 1 and 2) draws full-width digits as narrow as ASCII
// ones: its letters and digits came as a word the recogniser was unsure of
// as a whole, though sure of every character, and the line was dropped;
// kana read surely beside narrow digits were taken for half-width kana and
// read again as others. In a Mincho font (HanaMinA, sample 0) a line of tiny
// half-width kana was dropped by the whole-page read. An outlined "Wi" on a
// picture (Ume Gothic, outline on picture sample 0, cut to its second line)
// was dropped from the start of its line. In a whole screen in Ume Gothic
// (the light screen), the tops of 設定's strokes were read as a line of
// their own, and that line read again alone as 三ルーー-.
TEST(OcrTesseract, LinesOfFontsItWasNotTunedOnAreKeptAndNotMistakenForHalfWidth)
{
    auto shell = tesseract_shell();
    const struct {
        const char* fixture;
        std::vector<std::string> lines; // what the image shows, widths aside
        std::size_t allowed; // edits a line
    } cases[] = {
        { "proportional-1.png", { "ﾃﾞｰﾀを保存", "HP120/300", "レベル25" }, 4 },
        { "proportional-2.png", { "HP120/300", "レベル25", "ｺﾝﾃｨﾆｭｰ" }, 4 },
        { "mincho-tiny-kana.png", { "ｽﾀｰﾄ", "ﾃﾞｰﾀを保存", "HP120/300" }, 4 },
        { "outlined-on-picture.png", { "Wi-Fi に接続しています" }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        auto text = read_fixture(*shell, c.fixture);
        ASSERT_TRUE(text);
        auto lines = lines_without_widths(*text);
        ASSERT_EQ(lines.size(), c.lines.size()) << *text;
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_LE(edits_between(lines[i], c.lines[i]), c.allowed) << lines[i];
    }

    auto screen = call(*shell, "ocr_image", data_url(fixture("screen-ume-gothic.png")));
    ASSERT_TRUE(screen.resolved) << screen.json_text;
    auto screen_text = parse_json(screen.json_text);
    ASSERT_TRUE(screen_text) << screen.json_text;
    auto screen_lines = lines_without_widths(screen_text->get<std::string>());
    EXPECT_TRUE(std::ranges::find(screen_lines, "設定を変更するには管理者の権限が必要です") != screen_lines.end())
        << screen.json_text;
}

// ocr_eval's half/full-width samples. In two fonts it was not tuned on (VL
// Gothic at 14 px, Ume Mincho at 24 px), the half-width voiced mark of ﾃﾞ,
// stretched as wide as its kana, stood apart and was read as a long sound
// mark (ﾃｰｰﾀ); and the recogniser gave the ｰ after it a box reaching to the
// line's end, so it was left full-width (ﾃﾞーﾀ). In IPAGothic at 16 px,
// ｺﾝﾃｨﾆｭｰ was read surely as ｺﾂﾃｲﾆｭｰ and left so; in Ume Mincho at 22 px,
// stretched to twice its width, it was read as ｺﾝﾃｨﾆﾃｭｰ. In Ume Gothic at
// 12 px, the voiced mark of ﾃﾞｰﾀ came as two specks, so the run had three
// glyphs, too few to be taken for half-width kana, and was read as デづ.
TEST(OcrTesseract, HalfWidthKatakanaRunsAreReadWhole)
{
    auto shell = tesseract_shell();
    const FixtureLine cases[] = {
        { "half-width-voiced-gothic.png", 0, "ﾃﾞｰﾀを保存" },
        { "half-width-voiced-mincho.png", 0, "ﾃﾞｰﾀを保存" },
        { "half-width-sure-misread.png", 1, "ｺﾝﾃｨﾆｭｰ" },
        { "half-width-mincho-stretches.png", 1, "ｺﾝﾃｨﾆｭｰ" },
        { "half-width-broken-strokes.png", 0, "ﾃﾞｰﾀを保存" },
        // Ume Mincho's light buttons: the broken strokes of a full-width キャ
        // on the dark bar are narrow cells too, and were read stretched as
        // ﾃﾃﾞｭ.
        { "buttons-mincho.png", 2, "キャンセル" },
        // ocr_eval --widths with texts of neither set. ﾀｲ misread as 2人, an
        // ideograph read unsurely (VL Gothic, 22 px).
        { "half-width-misread-ideograph.png", 0, "ﾀｲﾄﾙへ戻る" },
        // The ring of ﾌﾟ read stretched as a voiced mark (VL PGothic, 22 px).
        { "half-width-semi-voiced.png", 2, "ｵﾌﾟｼｮﾝ設定" },
        // Runs read as digits or letters (ﾁｪｯｸ as 9, ﾓﾝｽﾀｰ as 2; VL Gothic,
        // 28 px, and Ume Gothic, 12 px).
        { "half-width-read-as-digits.png", 0, "ﾁｪｯｸ済み" },
        { "half-width-read-as-letters.png", 0, "ﾓﾝｽﾀｰ図鑑" },
        // Runs of three glyphs, misread as a bracket (VL Gothic, 22 px) and
        // as digits (Ume Gothic, 28 px).
        { "half-width-short-run.png", 0, "ｺｲﾝ５０枚" },
        { "half-width-short-run-digits.png", 1, "ｽｺｱ９８７" },
        // Read stretched, the box of its last glyph reached past the run, and
        // that glyph stayed full-width (ｽｺア; Ume Gothic, 22 px).
        { "half-width-last-box-past-run.png", 0, "ｽｺｱ９８７" },
        // Read stretched: ﾍ as the hiragana へ (IPAGothic, 16 px), and the
        // mark of ｸﾞ twice, as グ" (Ume Gothic, 20 px).
        { "half-width-lookalike.png", 1, "ﾚﾍﾞﾙｱｯﾌﾟ" },
        { "half-width-mark-read-twice.png", 2, "ﾗﾝｷﾝｸﾞ" },
        // The tuning set's ﾃﾞｰﾀ at 16 px (Noto Sans CJK JP): on a page scaled
        // less its voiced mark is a speck, and the step over it from ﾃ to ｰ
        // was no half-width step (read as -?).
        { "half-width-speck-mark.png", 1, "ﾃﾞｰﾀを保存" },
        // The left-hand parts of 終 are narrow too, and the run of ﾀｰﾝ
        // reached into it; 終 was read surely, so the run was left as
        // read (ﾀｰﾝ as タツ; Ume Mincho, 16 px).
        { "half-width-into-ideograph.png", 1, "ﾀｰﾝ終了" },
        // The same with 言 of 設, unsure: stretched with the run, the
        // reading held an ideograph and was not taken (オフ゛ション言定;
        // Sawarabi Mincho, 24 px).
        { "half-width-ideograph-part.png", 1, "ｵﾌﾟｼｮﾝ設定" },
        // Small full-width text (10-12 px, drawn from other sentences): the
        // mark of グ is as narrow as a half-width one, so グ, its mark and イ
        // made a run of three glyphs, read stretched surely and turned
        // half-width (ロｸﾞｲン) once the thin left stroke of ま no longer
        // made another run of the line, misread.
        { "small-full-width-voiced.png", 0, "ログインIDまたはパスワードが違います" },
        // Narrow cells that make no run whole, for a full em between two of
        // their glyphs, are parted there: ﾀｰﾝ ran into the narrow parts of
        // 終 and was read as をッ (IPAPMincho, 14 px), ｵﾌﾟｼｮﾝ into those of
        // 設, read as "ショ> (HanaMinA, 16 px).
        { "half-width-parted-ideograph.png", 2, "ﾀｰﾝ終了" },
        { "half-width-parted-mincho.png", 0, "ｵﾌﾟｼｮﾝ設定" },
        // The parts are read as runs of three glyphs are: the two strokes of
        // a full-width ル with the narrow digits after it made a run of
        // ーベルル２, read stretched as レーエラレジ5 at 97 (IPAPMincho, 12 px).
        { "full-width-parted-strokes.png", 1, "レベル２５" },
        // Half-width kana read surely as an ideograph inside the run made it
        // look read right: ｸﾄ as 外 (ﾋﾞ外ﾘｰ; VL Gothic, 28 px), ｲ as 人
        // (2人トルへ戻る; Ume P Gothic, 16 px). An ideograph that is a run of
        // its own, of narrow parts, is none (択, read stretched as 才, which
        // lost the line's reading of ｽﾃｰｼﾞ; Sawarabi Mincho, 16 px); nor is
        // one the stretched reading does not read as kana (中 among the
        // strokes of ード and the dots after it, lost stretched; IPAPMincho,
        // 10-12 px).
        { "half-width-pair-as-ideograph.png", 2, "ﾋﾞｸﾄﾘｰ" },
        { "half-width-kana-as-ideograph.png", 1, "ﾀｲﾄﾙへ戻る" },
        { "ideograph-of-narrow-parts.png", 1, "ｽﾃｰｼﾞ選択" },
        { "full-width-ideograph-in-run.png", 0, "ダウンロード中…残り3分" },
        // Short runs, and runs first read as letters, are taken stretched
        // below 97 when the stretched reading reads a kana for each glyph
        // and is surer than the first: ﾀｰﾝ read as テッ, stretched as ターン
        // at 94 (Ume Gothic, 12 px); ﾎｰﾑ as *ム, then ホーム at 94 (Ume
        // Gothic, 22 px); ﾘﾄﾗｲ as 中7, then リトライ at 96.5 (IPAPMincho,
        // 14 px).
        { "half-width-short-run-unsure.png", 0, "ﾀｰﾝ終了" },
        { "half-width-short-run-sure-first.png", 0, "ﾎｰﾑ画面" },
        { "half-width-run-read-unsurely.png", 2, "ﾘﾄﾗｲ" },
        // Or when the first reading was other than katakana: ﾌﾟﾚｲﾔｰ read
        // surely as アルイ-, stretched as プレイヤー at 95 (VL PGothic, 28 px).
        { "half-width-misread-as-signs.png", 2, "ﾌﾟﾚｲﾔｰ名" },
        // A digit read surely over more than one of the run's glyphs is no
        // digit: ｱｲﾃﾑ was read as 7 at 99, stretched as アイテム at 89
        // (IPAPMincho, 14 px).
        { "half-width-read-as-one-digit.png", 2, "ｱｲﾃﾑ売却" },
        // Sure ideographs at a run's ends cut nothing off it when they cover
        // all of it: read stretched, it is taken when read surely, a kana
        // for each glyph (ｸｴｽﾄ read as 外人, ﾘﾄﾗｲ as 上7; Ume Gothic, 22 px).
        { "half-width-under-ideographs.png", 2, "ｸｴｽﾄ受注" },
        { "half-width-short-line-under-ideograph.png", 1, "ﾘﾄﾗｲ" },
        // Without either condition full-width text came back half-width:
        // ファイル, first read right but not surely, was taken stretched as
        // ﾌｧﾃｲﾙﾙ, less sure (IPAPMincho, 18 px), and ド75% as ﾄﾞｱｧﾗﾗ, not a
        // kana for each glyph (Ume P Gothic, 12 px).
        { "full-width-read-surely-first.png", 0, "ファイルを保存しました" },
        { "full-width-kana-beside-digits.png", 0, "ダウンロード75%完了(125 MB / 167 MB)" },
        // Voiced marks read stretched as rings, named by their shape: ﾋﾞ and
        // ﾌﾞ as ﾋﾟ and ﾌﾟ (Ume Gothic, 22 px). A ring the threshold opened
        // encloses no blank, but has ink in the middle of its top and
        // bottom rows, as two strokes have not: its ﾌﾟ stays (18 px), and so
        // does that of Ume Mincho's ﾌﾟﾚｲﾔｰ below, open at the bottom under a
        // wide top row.
        { "half-width-voiced-read-as-ring.png", 0, "ﾋﾞｸﾄﾘｰ" },
        { "half-width-voiced-read-as-ring.png", 2, "ﾊﾟｽﾜｰﾄﾞ" },
        { "half-width-open-ring.png", 1, "ﾌﾟﾚｲﾔｰ名" },
        // A voiced mark of two dots that touch, a band slanting down to the
        // left, is no ring, though it has ink in the middle of its top and
        // bottom rows: ｾｰﾌﾞﾃﾞｰﾀ was read as ｾｰﾌﾟﾃﾞｰﾀ (VL Gothic, 22 px).
        { "half-width-voiced-slanting-dots.png", 0, "ｾｰﾌﾞﾃﾞｰﾀ" },
        // A ring the threshold opened, hollow and its rows over each other,
        // is a ring where the recogniser read a voiced mark: ﾎﾟｰｽﾞ came as
        // ﾎﾞｰｽﾞ (Ume Gothic, 14 px); a blot with a notch stays voiced.
        { "half-width-opened-ring.png", 2, "ﾎﾟｰｽﾞ中" },
        // Nor is a mark whose top or bottom row is two pieces of ink, the
        // ends of two strokes side by side: ﾋﾞｸﾄﾘｰ came as ﾋﾟｸﾄﾘｰ (VL Gothic,
        // 22 px).
        { "half-width-voiced-split-ends.png", 2, "ﾋﾞｸﾄﾘｰ" },
        // A mark the stretched reading read nothing for, after a kana that
        // takes it, is that kana's: ﾀﾞﾝｼﾞｮﾝ was read as ﾀﾝｼｮﾝ (IPAPMincho,
        // 14 px).
        { "half-width-mark-not-read.png", 2, "ﾀﾞﾝｼﾞｮﾝ" },
        // ｳ takes it as ｳﾞ (ヴ is no ウ + 1: that is ェ; VL Gothic, 18 px).
        { "half-width-mark-not-read-u.png", 1, "ｳﾞｨｰﾅｽ" },
        { "half-width-mark-not-read-u.png", 2, "ｳﾞｧｲｵﾘﾝ" },
        // A stretched reading that reads a kana for each glyph beats a surer
        // one that lost some: ｷｬﾝｾﾙ was read at twice its width as キャン
        // at 99, at 1.7 times as キャンセル at 97 (Ume Mincho, 14 px).
        { "half-width-glyphs-lost-surely.png", 1, "ｷｬﾝｾﾙ" },
        // Stretched, the mark of ｼﾞ was read twice, with its kana and as a
        // quote boxed inside 選 (ｽﾃｰｼﾞ"選択; VL Gothic, 22 px).
        { "half-width-mark-read-twice-quote.png", 1, "ｽﾃｰｼﾞ選択" },
        // ... or as a dash, the last symbol read in a run that ends in a
        // mark: ｶｰﾄﾞ stretched as カート-, first read as かド (VL Gothic,
        // 14 px).
        { "half-width-mark-read-as-dash.png", 1, "ｶｰﾄﾞ一覧" },
        // Stretched, the ﾎ of a Gothic font reads as 市, which no word of
        // katakana holds: ﾎﾞﾀﾝを押す came as ﾀﾝを押す (VL Gothic, 14 px).
        { "half-width-ho-read-as-ideograph.png", 2, "ﾎﾞﾀﾝを押す" },
        // ... and its ﾝ as フ: ﾓﾝｽﾀｰ as ﾓﾌｽﾀｰ (VL Gothic, 14 px). フ's top is a
        // stroke across its cell, ﾝ's a dot and the end of a rising stroke.
        { "half-width-n-read-as-fu.png", 0, "ﾓﾝｽﾀｰ図鑑" },
        // A run whose first reading reads a katakana for each glyph is
        // half-width though no stretched reading is as sure: ﾎﾞｰﾙ was read
        // surely as ポール, its ー boxed to the line's end, and its pitch,
        // ボ one advance for two cells, was that of full-width kana (Ume P
        // Gothic, 18 px).
        { "half-width-read-surely-full-width.png", 2, "ﾎﾞｰﾙを投げる" },
        // ... boxed as narrow as half-width kana: the strokes of a thin
        // Mincho font's full-width ムデー made as many cells as kana, and
        // came back as ゲーﾑﾃﾞｰタ (Ume Mincho, 12 px).
        { "full-width-kana-per-glyph-mincho.png", 0, "ゲームデータをロード中です" },
        // A run no stretched reading reads a kana for each glyph of is read
        // again with its line scaled up: ﾗﾝｷﾝｸﾞ of 14 px came as ﾗﾝｯｷﾝﾀﾞ
        // (IPAPMincho).
        { "half-width-read-scaled-up.png", 1, "ﾗﾝｷﾝｸﾞ" },
        // ... and only where the first reading looked misread: ゲームデータ,
        // read surely, its strokes narrow cells, came back scaled up as
        // ゲーﾃﾞｭﾗﾃﾞータ (HanaMinA, 12 px).
        { "full-width-thin-mincho-kana.png", 0, "ゲームデータをロード中です" },
        // The whole-page read dropped the start of a line with its box:
        // ﾀﾞﾝｼﾞｮﾝ was read as ノツョノ, from the ﾝ on, and cut out from there
        // no run was found (VL Gothic, 18 px). The ink beside the box is
        // the line's, and the marks above it with it.
        { "half-width-line-start-dropped.png", 2, "ﾀﾞﾝｼﾞｮﾝ" },
        // The threshold broke the thin long sound marks of a Mincho font into
        // specks, no glyphs: the steps over them were a full em, and
        // ｾｰﾌﾞﾃﾞｰﾀ made no run, read as セブデータ (Ume Mincho, 18 px).
        { "half-width-broken-long-marks.png", 1, "ｾｰﾌﾞﾃﾞｰﾀ" },
        // Stretched, the dots of ｼ were read as its mark, ｼｮｯﾌﾟ as ジョップ
        // (VL Gothic, 14 px): a kana read with a mark where none stands
        // after it is read without. A ring that stands lower than marks do
        // is no mark cell, but it is one (Sawarabi Mincho's ﾌﾟ, 14 px).
        { "half-width-dots-read-as-mark.png", 0, "ｼｮｯﾌﾟ" },
        { "half-width-low-ring.png", 1, "ﾌﾟﾚｲﾔｰ名" },
        // A lost mark of small text is a blot, neither ring nor strokes: after
        // a kana that takes no ring it is a voiced mark (ﾓｰﾄﾞ read as
        // ﾓｰﾄ; Ume Gothic, 14 px), and after one of the ハ row too where it
        // encloses no blank. Its kana is found where the recogniser boxed
        // the kana before it to the mark's end: ｺﾝﾎﾞ was read as ｺﾝﾎ, the
        // box of ﾝ over ﾎ and its mark (VL Gothic, 22 px).
        { "half-width-mark-blot.png", 1, "ﾓｰﾄﾞ選択" },
        { "half-width-mark-box-stretched.png", 2, "ｺﾝﾎﾞ２４" },
        // A hiragana read before katakana in a run is no sign that the run
        // is read right: ｶｰﾄﾞ was read surely as かド (Ume Mincho, 22 px),
        // ﾁｪｯｸ as れッ (Ume Gothic, 22 px). Alone it is hiragana still
        // (ですか？, below).
        { "half-width-hiragana-lookalike.png", 2, "ｶｰﾄﾞ一覧" },
        { "half-width-hiragana-before-katakana.png", 0, "ﾁｪｯｸ済み" },
        // Nor is a small kana read first in a run: no word starts with one
        // (ｴﾗｰ read surely as ェテ, Ume Gothic, 14 px).
        { "half-width-small-kana-first.png", 2, "ｴﾗｰ発生" },
        // A run that reached into the narrow strokes of a hiragana is read
        // again without them: ﾒﾆｭｰに戻る, read as たェーに戻る, stretched as
        // メニュー【ご戻る (Ume Gothic, 14 px).
        { "half-width-into-hiragana.png", 2, "ﾒﾆｭｰに戻る" },
        // ... also where the hiragana's two parts were read apart, the second
        // as a katakana: メニュー(ニ戻る (VL Gothic, 22 px).
        { "half-width-into-hiragana-parts.png", 0, "ﾒﾆｭｰに戻る" },
        // The two thin strokes of a ﾙ that ends a span, specks by their
        // width, started no glyph: ﾎﾞｰﾙ before the wide を made no run and
        // was read as -ル (Ume Gothic, 18 px).
        { "half-width-strokes-at-end.png", 2, "ﾎﾞｰﾙを投げる" },
        // A kana with a mark read twice stretched, without its mark and with
        // it, is read once: ｷｰﾎﾞｰﾄﾞ as ｷｰﾎﾎﾞｰﾄﾞ (VL Gothic, 18 px).
        { "half-width-kana-read-twice.png", 0, "ｷｰﾎﾞｰﾄﾞ設定" },
        // A kana the recogniser was too unsure of, read stretched, to keep
        // it is the one the first reading read surely over its cell alone:
        // ﾎﾞｰﾅｽ was read stretched as ーナス, first as ボーカ (Ume Gothic,
        // 14 px), and ﾀｲﾄﾙ at twice its width as ﾀｲﾄ (Ume Gothic, 14 px).
        { "half-width-kana-lost-stretched.png", 2, "ﾎﾞｰﾅｽ獲得" },
        { "half-width-kana-lost-stretched-end.png", 0, "ﾀｲﾄﾙへ戻る" },
        // ... also where its box covers the two strokes of ﾙ, cells that
        // the stretched reading read nothing for, and a box of that reading
        // reaches over it to the line's end: ｷｬﾝｾﾙ as キャンセ, the box of ャ
        // to the end (VL Gothic, 14 px).
        { "half-width-kana-lost-strokes.png", 2, "ｷｬﾝｾﾙ" },
        // ... and where a box of the stretched reading reaches from an
        // earlier cell to the line's end (ｷｬﾝｾﾙ as キャンセ; Ume Gothic,
        // 14 px). A hiragana the run reached into is kept so too, in the
        // reading taken: ﾒﾆｭｰに戻る came as ﾒﾆｭｰ戻る (Ume Gothic, 18 px).
        { "half-width-kana-lost-long-box.png", 2, "ｷｬﾝｾﾙ" },
        // ... but only into a reading of the run as katakana: the strokes of
        // イル of ファイル, full-width and read surely, stretched read as ー
        // and nothing, and with ル kept came back as ファｰﾙ (VL Gothic,
        // 12 px).
        { "full-width-strokes-not-completed.png", 0, "ファイルをアップロードしました" },
        { "half-width-hiragana-lost-stretched.png", 1, "ﾒﾆｭｰに戻る" },
        // ... and an ideograph of narrow parts: ﾁｪｯｸ済み came as ﾁｪｯｸみ, the
        // 氵 of 済 three specks in the run (HanaMinA, 14 px).
        { "half-width-ideograph-lost-stretched.png", 2, "ﾁｪｯｸ済み" },
        // A kana kept so has its mark named by its shape as the stretched
        // reading's are: the first reading's ﾎﾟ of ｺﾝﾎﾞ was kept as read
        // (Sawarabi Mincho, 14 px).
        { "half-width-kana-lost-mark-shape.png", 1, "ｺﾝﾎﾞ２４" },
        // A lost mark's kana, boxed a little early, mostly over the ｰ before
        // it, is found all the same: ﾛｰﾄﾞ was read as ﾛｰﾄ (Ume Gothic,
        // 14 px), and ｶｰﾄﾞ as ｶｰﾄ (VL Gothic, 22 px).
        { "half-width-mark-kana-boxed-early-end.png", 1, "ﾃﾞｰﾀをﾛｰﾄﾞ" },
        { "half-width-mark-kana-boxed-early.png", 2, "ｶｰﾄﾞ一覧" },
    };
    expect_fixture_lines(*shell, cases);
    // The thin left stroke of ﾙ, a speck by its width, started no glyph, so
    // the step from ﾞ to ﾙ was a full em and ﾚﾍﾞﾙｱｯﾌﾟ no run: it was read as
    // IMア (VL Gothic, 24 px); its mark, read stretched as a ring, is two
    // strokes.
    auto level = read_fixture(*shell, "half-width-thin-stroke.png");
    ASSERT_TRUE(level);
    EXPECT_EQ(lines_without_widths(*level).front(), "ﾚﾍﾞﾙｱｯﾌﾟ") << *level;
    // The strokes of ﾊ are specks, and a run needs three kana besides its
    // marks: ﾊﾞﾄﾙ was left with two and read as nothing (IPAGothic, 16 px).
    // Before a mark, specks are its kana.
    auto battle = read_fixture(*shell, "half-width-speck-kana.png");
    ASSERT_TRUE(battle);
    auto battle_lines = lines_without_widths(*battle);
    ASSERT_EQ(battle_lines.size(), 3U) << *battle;
    EXPECT_LE(edits_between(battle_lines[2], "ﾊﾞﾄﾙ開始"), 1U) << *battle;
    // A line the whole-page read left out has no first reading to be
    // surer than: read stretched below 97, a kana for each glyph, it is
    // taken (ﾚﾍﾞﾙｱｯﾌﾟ, lost before; IPAPMincho, 18 px). Its ﾌﾟ stands
    // past the part of the span that made a run and stays full-width.
    auto level_up = read_fixture(*shell, "half-width-line-left-out.png");
    ASSERT_TRUE(level_up);
    EXPECT_LE(edits_between(lines_without_widths(*level_up).front(), "ﾚﾍﾞﾙｱｯﾌﾟ"), 2U) << *level_up;
    // Past a space, full-width digits as narrow as the kana: ｽｺｱ ９８７ made
    // one span, no run for the em between ｱ and ９, and was read as ２Ｊア987
    // (Ume UI Gothic, 14 px). This font draws the digits either width.
    auto score = read_fixture(*shell, "half-width-parted-digits.png");
    ASSERT_TRUE(score);
    auto score_lines = lines_without_widths(*score);
    ASSERT_EQ(score_lines.size(), 3U) << *score;
    EXPECT_EQ(score_lines[2], "ｽｺｱ987") << *score;
    // A first reading of hiragana, or of letters and digits read surely, is
    // not taken for misread kana: the かっ of ですか？ came back as ﾁﾊﾞｼﾞ (VL
    // Gothic, 22 px), 2000 as ﾗﾛﾛﾛ (HanaMinA, grey on grey).
    for (const char* fixture : { "buttons-hiragana-and-sign.png", "low-contrast-digits.png" }) {
        auto text = read_fixture(*shell, fixture);
        ASSERT_TRUE(text);
        const std::u32string first = utf32_from_utf8(text->substr(0, text->find('\n')));
        EXPECT_FALSE(std::ranges::any_of(first, [](char32_t c) { return c >= 0xFF66 && c <= 0xFF9F; }))
            << fixture << ": " << *text;
    }
    // Side by side, specks may be a glyph's strokes, and kana read for them
    // count: ﾌﾟﾚｲﾔｰ, first read as アレ代-, was read stretched right but
    // under 97 (Ume Mincho, 22 px).
    auto player = read_fixture(*shell, "half-width-speck-strokes.png");
    ASSERT_TRUE(player);
    auto player_lines = lines_without_widths(*player);
    ASSERT_EQ(player_lines.size(), 3U) << *player;
    EXPECT_LE(edits_between(player_lines[1], "ﾌﾟﾚｲﾔｰ名"), 1U) << *player;
}

// ocr_eval's ＨＰ１２０／３００ in proportional fonts, which draw the digits as
// narrow as ASCII ones and the slash a whole em wide. The slash was boxed
// with the space around it (HP120 / 300), read as 〆, or left out, its ink
// inside the box of the 3 beside it (HP120300). An ASCII slash between
// spaces in a Mincho font stays as it is.
TEST(OcrTesseract, SlashesTakeTheWidthTheirShapeShows)
{
    auto shell = tesseract_shell();
    const FixtureLine cases[] = {
        { "slash-merged-p-gothic.png", 2, "HP120／300" }, // Ume P Gothic, 22 px
        { "slash-merged-p-mincho.png", 0, "HP120／300" }, // IPAPMincho, 16 px
        { "slash-misread-p-mincho.png", 1, "HP120／300" }, // IPAPMincho, 14 px
        { "slash-spaced-p-mincho.png", 2, "HP120／300" }, // IPAPMincho, 12 px
        { "slash-ascii-mincho.png", 0, "ダウンロード75%完了(12.5 MB / 16.7 MB)" }, // Sawarabi Mincho, 16 px
    };
    expect_fixture_lines(*shell, cases);
    // A digit's box the recogniser stretched over several glyphs, a slash
    // among them, was split into a slash and the digit (Ume Hy Gothic,
    // 11 px: 1280 / 2000 as 128/6 / 2666).
    auto wide = read_fixture(*shell, "slash-wide-box.png");
    ASSERT_TRUE(wide);
    EXPECT_EQ(std::ranges::count(*wide, '/'), 1) << *wide;
}

// A clean line of 16-pixel text (ocr_eval's, Ume Gothic): its text height
// was taken from its strokes, the page scaled up four times, and "(1" read
// as one glyph ("(2.5").
TEST(OcrTesseract, SmallTextIsNotScaledPastItsGlyphs)
{
    auto shell = tesseract_shell();
    auto text = read_fixture(*shell, "small-text-not-overscaled.png");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "ダウンロード75%完了(12.5 MB / 16.7 MB)");
}

// Outlined text boxes its glyphs wide: the 5 of 75% was boxed half inside
// the per cent sign and dropped as a ghost of its ring (ocr_eval's outline
// on a picture in Ume Gothic, 22 px, cut to its second line).
TEST(OcrTesseract, ADigitBoxedIntoAPerCentSignStays)
{
    auto shell = tesseract_shell();
    auto text = read_fixture(*shell, "percent-outlined.png");
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("ダウンロード75%完了"), std::string::npos) << *text;
}

// ocr_eval's samples in Ume UI Gothic, a UI font that narrows its kana to
// fit more text in: ダウンロード advances by about 0.8 of its own height, as
// half-width kana may, and was given back half-width (ﾀﾞｳﾝﾛｰﾄﾞ) whether the
// page read it as it stands (a clean line at 16 px) or read it stretched (a
// caption over a picture, cut to its second line). Against the 完了 beside
// it, it is plainly full-width.
TEST(OcrTesseract, KanaOfANarrowUiFontBesideIdeographsStayFullWidth)
{
    auto shell = tesseract_shell();
    for (const char* fixture : { "ui-gothic-line.png", "ui-gothic-caption.png" }) {
        SCOPED_TRACE(fixture);
        auto line = read_fixture(*shell, fixture);
        ASSERT_TRUE(line);
        EXPECT_TRUE(line->starts_with("ダウンロード")) << *line;
    }
}

// A word the whole-page read is unsure of is dropped, and may be read
// surely on its own line: the 管 of 管理者 in a clean line of the tuning
// set, and the outlined 力 of 攻撃力 on a picture in VL PGothic (cut from
// ocr_eval's sample to its first line), read as a word at 8.7 and at 91
// when the line is read again. The second 力, of 防御力, was not read at
// all at first.
TEST(OcrTesseract, WordsReadUnsurelyAreReadAgainWithTheirLine)
{
    auto shell = tesseract_shell();
    const struct {
        const char* fixture;
        const char* text;
    } cases[] = {
        { "unsure-word-small.png", "設定を変更するには管理者の権限が必要です" },
        { "unsure-word-outlined.png", "HP 120/300攻撃力45防御力30" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        auto line = read_fixture(*shell, c.fixture);
        ASSERT_TRUE(line);
        EXPECT_EQ(*line, c.text);
    }
}

// ocr_eval's outlined game text on a picture, cut to its second line: the
// monospaced font draws its zeros slashed, and they were read as nines
// (120/309, 防御力39).
TEST(OcrTesseract, SlashedZerosAreReadAsZeros)
{
    auto shell = tesseract_shell();
    auto line = read_fixture(*shell, "slashed-zeros-outlined.png");
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("120/300"), std::string::npos) << *line;
    EXPECT_TRUE(line->ends_with("防御力30")) << *line;
}
