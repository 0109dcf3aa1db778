// Evaluation of text recognition on screen-like images, side by side with the
// plain `tesseract IMAGE - -l jpn` command on the same images.
//
//   ocr_eval [--verbose] [--no-peer] [--held-back] [--only KIND] [--fonts A,B] [--sizes A,B,C,D,E]
//            [--widths A,B,C,D] [--sentences A,...,H] [--labels A,...,F] [--seed N] [--keep DIR]
//
// Renders the kinds of screen text users meet with the installed CJK fonts:
// clean UI lines, light text on coloured buttons, outlined and shadowed game
// text on gradients and pictures, captions over pictures, half-width
// katakana and full-width letters, 10-12 px and low-contrast text, and whole
// 1920 x 1080 screens. Runs ocr_image on each through the command dispatch
// path and prints, per kind, the character error rate (edit distance /
// reference length, white space ignored on both sides) and the time per
// image for both. --held-back draws the same kinds from other sentences,
// fonts, colours and sizes, never used to tune the engine.

#include "app/platform_services.hpp"
#include "commands/run_headless.hpp"
#include "config/application_config.hpp"
#include "core/json.hpp"
#include "core/utf8.hpp"
#include "image/base64.hpp"
#include "image/data_url.hpp"
#include "ocr_text_image.hpp"
#include "shell/headless_shell.hpp"
#include "tests/unit/ocr/edit_distance.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using namespace tolvane;
using namespace tolvane::bench;
using tolvane::testing::edit_distance;
using Clock = std::chrono::steady_clock;

// What the engine is tuned on, and a held-back set (other sentences, fonts,
// colours and sizes) that is only ever measured: `--held-back` runs it.
struct Material {
    std::vector<std::string> sentences;
    std::vector<std::string> labels; // button, tab and menu texts
    std::vector<std::string> widths; // half-width katakana, full-width letters and digits
    std::vector<std::string> fonts;
    std::vector<int> sizes;
    std::vector<Colour> fills; // button, badge and tab colours
    Colour game_top, game_bottom; // a dialogue box's gradient
    unsigned seed = 1;
};

const Material TUNING {
    {
        "ファイルを保存しました",
        "このゲームを終了しますか？",
        "設定を変更するには管理者の権限が必要です",
        "ネットワークに接続できません。もう一度お試しください。",
        "Wi-Fi に接続しています",
        "HP 120/300 攻撃力 45 防御力 30",
        "ダウンロード 75% 完了 (12.5 MB / 16.7 MB)",
        "OK を押すと次のステージへ進みます",
    },
    { "保存", "キャンセル", "ログイン", "新規作成", "送信する", "ホーム", "設定", "ヘルプ", "削除" },
    { "ｽﾀｰﾄ", "ﾃﾞｰﾀを保存", "ＨＰ１２０／３００", "レベル２５", "ｺﾝﾃｨﾆｭｰ", "ＳＴＡＧＥ３", "ｱｲﾃﾑ ９９個" },
    { "Noto Sans CJK JP", "IPAGothic" },
    { 12, 16, 20, 24, 32 },
    { { 0.10, 0.45, 0.85 }, { 0.15, 0.60, 0.30 }, { 0.85, 0.20, 0.20 }, { 0.45, 0.25, 0.70 } },
    { 0.10, 0.20, 0.45 },
    { 0.35, 0.55, 0.85 },
    1,
};

const Material HELD_BACK {
    {
        "メールを受信しました",
        "この操作は取り消せません",
        "更新プログラムをインストールしています",
        "パスワードが正しくありません。もう一度入力してください。",
        "Bluetooth デバイスを検索中",
        "MP 80/150 素早さ 62 運 17",
        "残り時間 3 分 20 秒 (45 / 60 件)",
        "宝箱を開けて伝説の剣を手に入れた",
    },
    { "開く", "閉じる", "共有", "編集する", "次へ", "戻る", "検索", "通知", "アカウント" },
    { "ｹﾞｰﾑｵｰﾊﾞｰ", "ﾒﾆｭｰを開く", "ＭＰ４５／９０", "ランク７", "ｾｰﾌﾞ完了", "ＷＯＲＬＤ２", "ﾎﾟｰｼｮﾝ ３個" },
    { "Noto Serif CJK JP", "IPAPGothic", "IPAMincho" },
    { 11, 14, 18, 22, 28 },
    { { 0.00, 0.55, 0.60 }, { 0.90, 0.45, 0.05 }, { 0.55, 0.10, 0.35 }, { 0.20, 0.30, 0.40 } },
    { 0.45, 0.05, 0.10 },
    { 0.90, 0.45, 0.30 },
    7,
};

constexpr Colour LIGHT_BACKGROUND { 0.96, 0.96, 0.97 };
constexpr Colour LIGHT_INK { 0.12, 0.12, 0.14 };
constexpr Colour DARK_BACKGROUND { 0.13, 0.14, 0.16 };
constexpr Colour DARK_INK { 0.88, 0.89, 0.90 };
constexpr Colour WHITE { 1, 1, 1 };
constexpr Colour BLACK { 0, 0, 0 };

struct Sample {
    std::string kind; // one row of the table, e.g. "buttons (light on colour)"
    std::string reference; // the lines, '\n'-separated
    std::u32string drawn; // the same as the screen shows them (see as_drawn)
    std::vector<std::uint8_t> png;
    bool screen = false; // lines may come in any order
};

struct Score {
    std::size_t edits = 0;
    std::size_t edits_widths_aside = 0;
    std::size_t length = 0;
    double seconds = 0;
    double cpu_seconds = 0;
    int images = 0;
    void add(std::size_t e, std::size_t aside, std::size_t l, double s, double cpu)
    {
        edits += e;
        edits_widths_aside += aside;
        length += l;
        seconds += s;
        cpu_seconds += cpu;
        ++images;
    }
    void add(const Score& other)
    {
        edits += other.edits;
        edits_widths_aside += other.edits_widths_aside;
        length += other.length;
        seconds += other.seconds;
        cpu_seconds += other.cpu_seconds;
        images += other.images;
    }
    [[nodiscard]] double cpu() const { return images ? cpu_seconds / images : 0; }
    [[nodiscard]] double cer() const { return length ? static_cast<double>(edits) / static_cast<double>(length) : 0; }
    [[nodiscard]] double cer_widths_aside() const
    {
        return length ? static_cast<double>(edits_widths_aside) / static_cast<double>(length) : 0;
    }
    [[nodiscard]] double time() const { return images ? seconds / images : 0; }
};

// The full-width forms of the half-width katakana and signs from U+FF61.
const std::u32string FULL_KANA = U"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノ"
                                 U"ハヒフヘホマミムメモヤユヨラリルレロワン゛゜";

// The other width form of a character: full-width letters, digits and signs
// and ASCII, half-width katakana and full-width; 0 for any other.
char32_t other_width(char32_t c)
{
    if (c >= 0xFF01 && c <= 0xFF5E)
        return c - 0xFEE0;
    if (c >= 0x21 && c <= 0x7E)
        return c + 0xFEE0;
    if (c >= 0xFF61 && c <= 0xFF9F)
        return FULL_KANA[c - 0xFF61];
    return 0;
}

// The text with the width its characters are drawn at set aside: full-width
// letters, digits and signs as ASCII, half-width katakana as full-width (a
// voiced mark joined to its kana). A proportional font draws full-width
// digits as narrow as ASCII ones: there the image does not show the width,
// and this column tells such misses from others.
std::string without_widths(const std::string& text)
{
    std::u32string out;
    for (char32_t c : utf32_from_utf8(text)) {
        if ((c >= 0xFF01 && c <= 0xFF5E) || (c >= 0xFF61 && c <= 0xFF9F))
            c = other_width(c);
        const bool voiced = c == U'゛', semi_voiced = c == U'゜';
        if ((voiced || semi_voiced) && !out.empty()) {
            char32_t& kana = out.back();
            const bool ka_to = kana >= U'カ' && kana <= U'ト' && (kana - U'カ') % 2 == 0 && kana != U'ッ';
            const bool ha_ho = kana >= U'ハ' && kana <= U'ホ' && (kana - U'ハ') % 3 == 0;
            if (voiced && (ka_to || ha_ho)) {
                ++kana;
                continue;
            }
            if (voiced && kana == U'ウ') {
                kana = U'ヴ';
                continue;
            }
            if (semi_voiced && ha_ho) {
                kana += 2;
                continue;
            }
        }
        out.push_back(c);
    }
    std::string folded;
    for (char32_t c : out)
        append_utf8(folded, c);
    return folded;
}

// Marks a character of a reference whose width the screen does not show. A
// monospaced CJK font draws full-width letters, digits and signs twice as
// wide as ASCII ones; a proportional font draws them as narrow as ASCII ones
// or little wider, and then the recogniser may give either form.
constexpr char32_t EITHER_WIDTH = 0x40000000;

// Whether a recognised character is what the screen shows of a reference one.
bool same_as_drawn(char32_t reference, char32_t got)
{
    if (!(reference & EITHER_WIDTH))
        return reference == got;
    const char32_t drawn = reference & ~EITHER_WIDTH;
    return got == drawn || got == other_width(drawn);
}

// A character's advance in the text's font, at a size large enough for
// rounding not to matter.
int advance(const TextSpec& text, char32_t c)
{
    static std::map<std::tuple<std::string, bool, char32_t>, int> known;
    auto key = std::make_tuple(text.font, text.bold, c);
    if (auto found = known.find(key); found != known.end())
        return found->second;
    TextSpec alone { {}, text.font, 100, 0, 0, {}, text.bold };
    append_utf8(alone.text, c);
    int width = 0, height = 0;
    measure_text(alone, width, height);
    return known[key] = width;
}

// The text of `text` as the screen shows it: a letter, digit or sign whose
// full-width form the font draws less than 1.5 times as wide as its ASCII
// form is marked EITHER_WIDTH, in either form. Half-width katakana keep
// their width: proportional fonts too draw them clearly narrower.
std::u32string as_drawn(const TextSpec& text)
{
    std::u32string out;
    for (char32_t c : utf32_from_utf8(text.text)) {
        const bool ascii_form = (c >= 0x21 && c <= 0x7E) || (c >= 0xFF01 && c <= 0xFF5E);
        if (ascii_form) {
            const int a = advance(text, c), b = advance(text, other_width(c));
            if (std::max(a, b) < 1.5 * std::min(a, b)) {
                out.push_back(c | EITHER_WIDTH);
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

std::u32string code_points_without_space(std::u32string_view text)
{
    std::u32string out;
    for (char32_t c : text)
        if (!(c == U' ' || c == U'\n' || c == U'\t' || c == U'\r' || c == U'\f' || c == U'\u3000'))
            out.push_back(c);
    return out;
}

std::u32string code_points_without_space(const std::string& text)
{
    return code_points_without_space(utf32_from_utf8(text));
}

std::vector<std::u32string> split_lines(std::u32string_view text)
{
    std::vector<std::u32string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(U'\n', start);
        if (end == std::u32string_view::npos)
            end = text.size();
        auto line = code_points_without_space(text.substr(start, end - start));
        if (!line.empty())
            lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// Edits between a page's reference and a recognised text whatever order the
// lines were read in (a side bar may come before or after the body): lines
// are paired closest first, over all pairs (taken in the reference's order,
// a line could take the reading of a later one that it is merely less far
// from than from its own misreading: ﾀﾞﾝｼﾞｮﾝ took ｷｬﾝｾﾙ, read right);
// unmatched lines on either side count in full. A recogniser that joins two
// labels of one row into one line is matched against the first of them
// only, so screens are drawn with their labels apart.
//
// A line read with every character wrong (ＨＰ１２０ read as HP120) is as far
// from its reference as nothing at all, so the closest-match pass leaves it
// unmatched. A second pass pairs such lines, which counts each wrong
// character once, as a plain edit distance would, instead of once for the
// missing line and again for the unmatched one.
std::size_t screen_edit_distance(std::u32string_view reference, const std::string& recognised)
{
    auto wanted = split_lines(reference);
    auto got = split_lines(utf32_from_utf8(recognised));
    std::vector<bool> used(got.size(), false);
    std::vector<bool> matched(wanted.size(), false);
    std::vector<std::vector<std::size_t>> distance(wanted.size());
    std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> closer; // distance, wanted, got
    for (std::size_t w = 0; w < wanted.size(); ++w)
        for (std::size_t i = 0; i < got.size(); ++i) {
            distance[w].push_back(edit_distance(wanted[w], got[i], same_as_drawn));
            if (distance[w][i] < wanted[w].size())
                closer.emplace_back(distance[w][i], w, i);
        }
    std::ranges::sort(closer);
    std::size_t edits = 0;
    for (auto [d, w, i] : closer)
        if (!matched[w] && !used[i]) {
            matched[w] = used[i] = true;
            edits += d;
        }
    for (std::size_t w = 0; w < wanted.size(); ++w) {
        if (matched[w])
            continue;
        for (std::size_t i = 0; i < got.size(); ++i)
            if (!used[i] && distance[w][i] <= wanted[w].size()) {
                matched[w] = used[i] = true;
                edits += distance[w][i];
                break;
            }
    }
    for (std::size_t w = 0; w < wanted.size(); ++w)
        if (!matched[w])
            edits += wanted[w].size();
    for (std::size_t i = 0; i < got.size(); ++i)
        if (!used[i])
            edits += got[i].size();
    return edits;
}

// A page of texts, each placed by the caller; the reference lists them.
struct PageBuilder {
    PageSpec page;
    std::vector<std::string> reference;
    std::u32string drawn = {};
    void add(TextSpec text)
    {
        reference.push_back(text.text);
        drawn += as_drawn(text) + U'\n';
        page.texts.push_back(std::move(text));
    }
    Sample sample(std::string kind, bool screen)
    {
        std::string joined;
        for (const auto& line : reference)
            joined += line + "\n";
        return { std::move(kind), joined, drawn, render_page_png(page), screen };
    }
};

int text_width(const TextSpec& text)
{
    int width = 0, height = 0;
    measure_text(text, width, height);
    return width;
}

Sample line_sample(const std::string& kind, const TextSpec& text, Colour background)
{
    int width = 0, height = 0;
    measure_text(text, width, height);
    // A label or a dialogue line: a few pixels of margin, as a window shows it.
    int margin = std::max(8, text.pixel_size / 2);
    TextSpec placed = text;
    placed.x = margin;
    placed.y = margin / 2;
    PageBuilder builder { { width + 2 * margin, height + margin, background, {}, {} }, {} };
    builder.add(placed);
    return builder.sample(kind, false);
}

// Buttons, tabs and badges: light text on coloured fills inside a light page,
// with a line of ordinary dark text above them.
Sample buttons_sample(const Material& m, std::size_t variant)
{
    PageBuilder b { { 960, 300, LIGHT_BACKGROUND, {}, {} }, {} };
    const std::string& font = m.fonts[variant % m.fonts.size()];
    b.add({ m.sentences[variant % m.sentences.size()], font, 16, 24, 16, LIGHT_INK });
    // A tab bar: a dark strip with light labels.
    b.page.panels.push_back({ 0, 60, 960, 44, { 0.18, 0.20, 0.25 } });
    int x = 24;
    for (std::size_t i = 0; i < 3; ++i) {
        TextSpec tab { m.labels[(variant + i) % m.labels.size()], font, 15, x, 71, { 0.92, 0.93, 0.95 } };
        x += text_width(tab) + 48;
        b.add(tab);
    }
    // A row of buttons and a row of badges, each its own colour.
    x = 24;
    for (std::size_t i = 0; i < 4; ++i) {
        int size = i % 2 ? 16 : 14;
        TextSpec label { m.labels[(variant + 3 + i) % m.labels.size()], font, size, 0, 0, WHITE };
        int width = text_width(label) + 40;
        b.page.panels.push_back({ x, 140, width, size * 2 + 10, m.fills[(variant + i) % m.fills.size()], {}, 6 });
        label.x = x + 20;
        label.y = 140 + 5 + size / 2 - 2;
        b.add(label);
        x += width + 40;
    }
    x = 24;
    for (std::size_t i = 0; i < 3; ++i) {
        TextSpec badge { std::to_string(3 + 7 * i + variant) + " 件", font, 12, 0, 0, WHITE };
        int width = text_width(badge) + 16;
        b.page.panels.push_back({ x, 230, width, 24, m.fills[(variant + i + 2) % m.fills.size()], {}, 12 });
        badge.x = x + 8;
        badge.y = 233;
        b.add(badge);
        x += width + 60;
    }
    return b.sample("buttons: light on colour", true);
}

// A game's dialogue box: white bold text with a dark outline, or with a drop
// shadow, on a vertical gradient.
Sample game_gradient_sample(const Material& m, std::size_t variant, bool shadow)
{
    const std::string& font = m.fonts[variant % m.fonts.size()];
    int size = m.sizes[2 + variant % 3];
    PageBuilder b { { 1000, 4 * size + 40, BLACK, {}, {} }, {} };
    b.page.panels.push_back({ 0, 0, 1000, b.page.height, m.game_top, m.game_bottom });
    for (int line = 0; line < 2; ++line) {
        TextSpec text { m.sentences[(variant + line) % m.sentences.size()], font, size, 30, 16 + line * (size * 2),
            WHITE, true };
        if (shadow) {
            text.shadow_offset = std::max(2, size / 12);
            text.shadow = { 0.05, 0.05, 0.1 };
        } else {
            text.outline_width = std::max(1.5, size / 14.0);
            text.outline = { 0.05, 0.05, 0.15 };
        }
        b.add(text);
    }
    return b.sample(shadow ? "game: shadow on gradient" : "game: outline on gradient", false);
}

// Text over a picture: bold white text with a thin dark outline (a caption on
// a photograph, a game's title screen), or outlined game text on a painted
// scene.
Sample picture_sample(const Material& m, std::size_t variant, bool game)
{
    const std::string& font = m.fonts[variant % m.fonts.size()];
    int size = m.sizes[2 + (variant + 1) % 3];
    PageBuilder b { { 1000, 4 * size + 40, BLACK, {}, {} }, {} };
    b.page.panels.push_back(
        { 0, 0, 1000, b.page.height, { 0.4, 0.45, 0.5 }, {}, 0, m.seed * 101 + static_cast<unsigned>(variant) });
    for (int line = 0; line < 2; ++line) {
        TextSpec text { m.sentences[(variant + 3 + line) % m.sentences.size()], font, size, 30, 16 + line * (size * 2),
            WHITE, true };
        text.outline_width = game ? std::max(1.5, size / 12.0) : 1;
        text.outline = BLACK;
        if (game) {
            text.ink = { 1.0, 0.95, 0.6 };
            text.shadow_offset = 2;
        }
        b.add(text);
    }
    return b.sample(game ? "game: outline on picture" : "photo: caption", false);
}

// Half-width katakana and full-width letters and digits, as old games and
// forms show them.
Sample widths_sample(const Material& m, std::size_t variant)
{
    const std::string& font = m.fonts[variant % m.fonts.size()];
    int size = m.sizes[1 + variant % 3];
    PageBuilder b { { 700, 3 * (size * 2) + 20, LIGHT_BACKGROUND, {}, {} }, {} };
    for (int line = 0; line < 3; ++line)
        b.add({ m.widths[(variant + line) % m.widths.size()], font, size, 20, 10 + line * size * 2, LIGHT_INK });
    return b.sample("half/full-width forms", true);
}

// 10-12 px text, and grey text on a grey panel.
Sample small_sample(const Material& m, std::size_t variant)
{
    int size = 10 + static_cast<int>(variant % 3);
    if (m.seed != 1)
        size = 11 + static_cast<int>(variant % 2);
    TextSpec text { m.sentences[variant % m.sentences.size()], m.fonts[variant % m.fonts.size()], size, 0, 0,
        variant % 2 ? DARK_INK : LIGHT_INK };
    return line_sample("small text 10-12 px", text, variant % 2 ? DARK_BACKGROUND : LIGHT_BACKGROUND);
}

Sample low_contrast_sample(const Material& m, std::size_t variant)
{
    double base = m.seed == 1 ? 0.75 : 0.82;
    TextSpec text { m.sentences[(variant + 2) % m.sentences.size()], m.fonts[variant % m.fonts.size()],
        m.sizes[variant % m.sizes.size()], 0, 0, { base - 0.28, base - 0.28, base - 0.27 } };
    if (variant % 2)
        text.ink = { 0.62, 0.62, 0.64 }; // grey on dark grey
    return line_sample("low contrast grey on grey", text,
        variant % 2 ? Colour { 0.30, 0.30, 0.32 } : Colour { base, base, base + 0.01 });
}

// A 1920 x 1080 application screen: title bar, side bar, body text at several
// sizes, coloured buttons, a dialogue box and a status bar; light or dark.
Sample screen_sample(const Material& m, bool dark)
{
    Colour background = dark ? DARK_BACKGROUND : LIGHT_BACKGROUND;
    Colour panel = dark ? Colour { 0.20, 0.21, 0.24 } : Colour { 0.88, 0.90, 0.93 };
    Colour ink = dark ? DARK_INK : LIGHT_INK;
    PageBuilder b { { 1920, 1080, background,
                        { { 0, 0, 1920, 64, panel }, { 0, 64, 360, 986, panel }, { 700, 620, 900, 300, panel },
                            { 0, 1050, 1920, 30, m.fills[0] } },
                        {} },
        {} };
    const std::string& font = m.fonts[0];
    b.add({ m.labels[5], font, 20, 32, 18, ink });
    int y = 110;
    for (std::size_t i = 0; i < 4; ++i) {
        b.add({ m.labels[(i + 1) % m.labels.size()] + " " + std::to_string(i + 1), font, 16, 40, y, ink });
        y += 48;
    }
    y = 110;
    for (std::size_t i = 0; i < m.sentences.size(); ++i) {
        int size = m.sizes[i % m.sizes.size()];
        b.add({ m.sentences[i], m.fonts[i % m.fonts.size()], size, 420, y, ink });
        y += size * 2 + 8;
    }
    // Buttons in the body, light on colour.
    int x = 420;
    for (std::size_t i = 0; i < 3; ++i) {
        TextSpec label { m.labels[(i + 2) % m.labels.size()], font, 16, 0, 0, WHITE };
        int width = text_width(label) + 40;
        b.page.panels.push_back({ x, 560, width, 40, m.fills[i % m.fills.size()], {}, 6 });
        label.x = x + 20;
        label.y = 569;
        b.add(label);
        x += width + 60;
    }
    b.add({ m.sentences[1], font, 24, 760, 660, ink });
    TextSpec yes { m.labels[0], font, 18, 820, 840, WHITE };
    b.page.panels.push_back({ 780, 830, text_width(yes) + 80, 44, m.fills[0], {}, 8 });
    b.add(yes);
    b.add({ m.labels[1], font, 18, 1380, 840, ink });
    b.add({ m.widths[3] + " " + m.sentences[0], font, 13, 16, 1055, WHITE });
    return b.sample(std::string("screen 1920x1080 ") + (dark ? "dark" : "light"), true);
}

std::vector<Sample> make_samples(const Material& m)
{
    std::vector<Sample> samples;
    // Clean UI lines: every sentence in every font at every size, light and dark.
    for (int size : m.sizes)
        for (bool dark : { false, true })
            for (std::size_t f = 0; f < m.fonts.size(); ++f)
                for (std::size_t i = f % 2; i < m.sentences.size(); i += 2)
                    samples.push_back(line_sample("clean UI lines",
                        { m.sentences[i], m.fonts[f], size, 0, 0, dark ? DARK_INK : LIGHT_INK },
                        dark ? DARK_BACKGROUND : LIGHT_BACKGROUND));
    for (std::size_t v = 0; v < 4; ++v)
        samples.push_back(buttons_sample(m, v));
    for (std::size_t v = 0; v < 4; ++v) {
        samples.push_back(game_gradient_sample(m, v, false));
        samples.push_back(game_gradient_sample(m, v, true));
        samples.push_back(picture_sample(m, v, true));
        samples.push_back(picture_sample(m, v, false));
    }
    for (std::size_t v = 0; v < 4; ++v)
        samples.push_back(widths_sample(m, v));
    for (std::size_t v = 0; v < 6; ++v) {
        samples.push_back(small_sample(m, v));
        samples.push_back(low_contrast_sample(m, v));
    }
    samples.push_back(screen_sample(m, false));
    samples.push_back(screen_sample(m, true));
    return samples;
}

// ocr_image through the same dispatch path the pages use. Returns the text,
// or the error text prefixed with "error: ".
std::string run_ocr_image(const std::shared_ptr<HeadlessShell>& shell, const std::string& data_url)
{
    Json arguments = Json::object();
    arguments["dataUrl"] = data_url;
    const HeadlessOutcome outcome = run_headless(shell, "ocr_image", std::move(arguments));
    auto value = parse_json(outcome.json_text);
    std::string text = value && value->is_string() ? value->get<std::string>() : outcome.json_text;
    return outcome.resolved ? text : "error: " + text;
}

std::string run_plain_tesseract(const std::filesystem::path& image)
{
    std::string command = "tesseract '" + image.string() + "' - -l jpn 2>/dev/null";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, got);
        pclose(pipe);
    }
    return text;
}

// Processor time (user + system, all threads) of this process or of its
// waited-for children: on a shared machine it varies far less than wall time.
double cpu_seconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    auto seconds
        = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string data_url_of(const std::vector<std::uint8_t>& png)
{
    return std::string(PNG_DATA_URL_PREFIX) + base64_encode(png);
}

void print_row(const std::string& kind, const Score& ours, const Score& plain)
{
    std::printf("%-28s %4d  %7.2f%%  %7.2f%%  %7.2f%%  %8.3f s  %8.3f s  %8.3f s  %8.3f s\n", kind.c_str(),
        ours.images, 100 * ours.cer(), 100 * ours.cer_widths_aside(), 100 * plain.cer(), ours.time(), plain.time(),
        ours.cpu(), plain.cpu());
}

// A whole number spelt out in full, or nothing.
std::optional<unsigned> whole_number(std::string_view text)
{
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A size past this is a slip of the keyboard: the samples' pages are at
// most 1000 pixels wide, and their texts would run off them.
constexpr unsigned MAX_TEXT_SIZE = 128;

std::vector<std::string> split_list(const std::string& text)
{
    std::vector<std::string> out;
    for (std::size_t start = 0; start <= text.size();) {
        auto end = std::min(text.find(',', start), text.size());
        if (end > start)
            out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    bool verbose = false;
    bool plain_peer = true;
    bool held_back = false;
    std::string only;
    std::optional<std::filesystem::path> keep;
    // The tuning set's texts in other fonts: a check on fonts it was not
    // tuned on.
    std::vector<std::string> fonts;
    std::vector<int> sizes;
    // Other texts for the width forms, three a sample, and other sentences.
    std::vector<std::string> widths;
    std::vector<std::string> sentences;
    std::vector<std::string> labels;
    std::optional<std::string_view> seed_text;
    std::vector<std::string> size_texts;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--verbose")
            verbose = true;
        else if (arg == "--no-peer")
            plain_peer = false;
        else if (arg == "--held-back")
            held_back = true;
        else if (arg == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (arg == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else if (arg == "--fonts" && i + 1 < argc)
            fonts = split_list(argv[++i]);
        else if (arg == "--widths" && i + 1 < argc)
            widths = split_list(argv[++i]);
        else if (arg == "--sentences" && i + 1 < argc)
            sentences = split_list(argv[++i]);
        else if (arg == "--labels" && i + 1 < argc)
            labels = split_list(argv[++i]);
        else if (arg == "--seed" && i + 1 < argc)
            seed_text = argv[++i];
        else if (arg == "--sizes" && i + 1 < argc)
            size_texts = split_list(argv[++i]);
        else {
            std::cerr << "usage: ocr_eval [--verbose] [--no-peer] [--held-back] [--only KIND] [--fonts A,B] [--sizes 12,16,20,24,32] [--widths A,B,C,D] [--sentences A,...,H] [--labels A,...,F] [--seed N] [--keep DIR]\n";
            return 2;
        }
    }

    Material material = held_back ? HELD_BACK : TUNING;
    if (!fonts.empty())
        material.fonts = fonts;
    if (!widths.empty()) {
        // A screen shows the fourth of them.
        if (widths.size() < 4) {
            std::cerr << "ocr_eval: --widths takes four texts or more\n";
            return 2;
        }
        material.widths = widths;
    }
    if (!sentences.empty()) {
        // The kinds of images pick sentences by position in a list of eight.
        if (sentences.size() < 8) {
            std::cerr << "ocr_eval: --sentences takes eight sentences or more\n";
            return 2;
        }
        material.sentences = sentences;
    }
    // Other pictures behind the captions and game text; any seed but the
    // tuning set's also draws small text and low contrast as the held-back
    // set does.
    if (seed_text) {
        auto seed = whole_number(*seed_text);
        if (!seed) {
            std::cerr << "ocr_eval: --seed takes a whole number\n";
            return 2;
        }
        material.seed = *seed;
    }
    for (const std::string& text : size_texts) {
        auto size = whole_number(text);
        if (!size || *size < 1 || *size > MAX_TEXT_SIZE) {
            std::cerr << "ocr_eval: --sizes takes sizes in pixels from 1 to " << MAX_TEXT_SIZE << '\n';
            return 2;
        }
        sizes.push_back(static_cast<int>(*size));
    }
    if (!labels.empty()) {
        // A screen's dialog takes the sixth of them.
        if (labels.size() < 6) {
            std::cerr << "ocr_eval: --labels takes six labels or more\n";
            return 2;
        }
        material.labels = labels;
    }
    if (!sizes.empty()) {
        // The kinds of images pick their sizes by position in a list of five.
        if (sizes.size() < 5) {
            std::cerr << "ocr_eval: --sizes takes five sizes or more\n";
            return 2;
        }
        material.sizes = sizes;
    }
    std::vector<Sample> samples = make_samples(material);
    std::erase_if(samples, [&](const Sample& sample) { return sample.kind.find(only) == std::string::npos; });
    if (samples.empty()) {
        std::cerr << "ocr_eval: no kind of image matches " << only << '\n';
        return 2;
    }

    auto folder = keep.value_or(std::filesystem::temp_directory_path() / ("ocr_eval." + std::to_string(getpid())));
    std::filesystem::create_directories(folder);

    auto config = build_application_config();
    if (!config) {
        std::cerr << config.error().message << '\n';
        return 1;
    }
    auto shell = std::make_shared<HeadlessShell>(std::move(*config), make_platform_services());
    // The first call loads the recogniser; the figures are for a warm engine.
    run_ocr_image(shell, data_url_of(samples.front().png));

    std::map<std::string, std::pair<Score, Score>> kinds;
    std::vector<std::string> order;
    std::size_t either_width = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto& sample = samples[i];
        auto file = folder / ("sample" + std::to_string(i) + ".png");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(sample.png.data()), static_cast<std::streamsize>(sample.png.size()));
        std::string url = data_url_of(sample.png);

        double cpu_start = cpu_seconds(RUSAGE_SELF);
        auto start = Clock::now();
        std::string ours = run_ocr_image(shell, url);
        double ours_seconds = std::chrono::duration<double>(Clock::now() - start).count();
        double ours_cpu = cpu_seconds(RUSAGE_SELF) - cpu_start;
        cpu_start = cpu_seconds(RUSAGE_CHILDREN);
        start = Clock::now();
        std::string plain = plain_peer ? run_plain_tesseract(file) : std::string();
        double plain_seconds = std::chrono::duration<double>(Clock::now() - start).count();
        double plain_cpu = cpu_seconds(RUSAGE_CHILDREN) - cpu_start;

        auto reference = code_points_without_space(sample.drawn);
        auto ours_edits = sample.screen ? screen_edit_distance(sample.drawn, ours)
                                        : edit_distance(reference, code_points_without_space(ours), same_as_drawn);
        auto aside_edits = sample.screen
            ? screen_edit_distance(utf32_from_utf8(without_widths(sample.reference)), without_widths(ours))
            : edit_distance(code_points_without_space(without_widths(sample.reference)),
                code_points_without_space(without_widths(ours)));
        auto plain_edits = sample.screen ? screen_edit_distance(sample.drawn, plain)
                                         : edit_distance(reference, code_points_without_space(plain), same_as_drawn);
        either_width += static_cast<std::size_t>(
            std::ranges::count_if(sample.drawn, [](char32_t c) { return (c & EITHER_WIDTH) != 0; }));
        if (!kinds.contains(sample.kind))
            order.push_back(sample.kind);
        auto& [kind_ours, kind_plain] = kinds[sample.kind];
        kind_ours.add(ours_edits, aside_edits, reference.size(), ours_seconds, ours_cpu);
        kind_plain.add(plain_edits, 0, reference.size(), plain_seconds, plain_cpu);
        if (verbose && (ours_edits || (plain_peer && plain_edits)))
            std::printf("%s (%s) %zu/%zu edits\n  want:  %s\n  ocr:   %s\n  plain: %s\n", sample.kind.c_str(),
                file.c_str(), ours_edits, plain_edits, sample.reference.c_str(), ours.c_str(), plain.c_str());
    }
    if (!keep)
        std::filesystem::remove_all(folder);

    std::printf("%s material\n%-28s %4s  %8s  %8s  %8s  %10s  %10s  %10s  %10s\n", held_back ? "held-back" : "tuning",
        "kind", "n", "CER", "widths", "plain", "time", "plain", "cpu", "plain");
    std::printf("%-28s %4s  %8s  %8s\n", "", "", "", "aside");
    Score all_ours, all_plain, screen_ours, screen_plain;
    double worst = 0, worst_ratio = 0;
    for (const auto& kind : order) {
        const auto& [ours, plain] = kinds[kind];
        print_row(kind, ours, plain);
        all_ours.add(ours);
        all_plain.add(plain);
        if (kind.starts_with("screen")) {
            screen_ours.add(ours);
            screen_plain.add(plain);
        }
        worst = std::max(worst, ours.cer());
        if (plain.cer() > 0)
            worst_ratio = std::max(worst_ratio, ours.cer() / plain.cer());
    }
    print_row("all", all_ours, all_plain);
    if (either_width)
        std::printf("%zu characters drawn as wide in either width form: either form counts\n", either_width);
    if (!plain_peer)
        return 0;
    std::printf("\nCER ocr_image %.2f%%, plain tesseract %.2f%% (ratio %.2f); worst kind %.2f%%, worst ratio to "
                "plain %.2f\n",
        100 * all_ours.cer(), 100 * all_plain.cer(), all_plain.cer() > 0 ? all_ours.cer() / all_plain.cer() : 0.0,
        100 * worst, worst_ratio);
    if (screen_ours.images)
        std::printf("time per 1920x1080 screen: ocr_image %.3f s, plain tesseract %.3f s (ratio %.2f); processor "
                    "time %.3f s vs %.3f s (ratio %.2f)\n",
            screen_ours.time(), screen_plain.time(),
            screen_plain.time() > 0 ? screen_ours.time() / screen_plain.time() : 0.0, screen_ours.cpu(),
            screen_plain.cpu(), screen_plain.cpu() > 0 ? screen_ours.cpu() / screen_plain.cpu() : 0.0);
    return 0;
}
