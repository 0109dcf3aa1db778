// Evaluation of text recognition on screen-like images, side by side with the
// plain `tesseract IMAGE - -l jpn` command on the same images.
//
//   ocr_eval [--verbose] [--no-peer] [--keep DIR]
//
// Renders Japanese and mixed Japanese/English UI lines with the installed CJK
// fonts at 12-32 px on light and dark backgrounds, plus two 1920 x 1080
// screens, runs ocr_image on each through the command dispatch path, and
// prints the character error rate (edit distance / reference length, white
// space ignored on both sides) and the time per image for both.

#include "app/platform_services.hpp"
#include "image/base64.hpp"
#include "image/data_url.hpp"
#include "commands/dispatch.hpp"
#include "config/application_config.hpp"
#include "core/json.hpp"
#include "ocr_text_image.hpp"
#include "shell/headless_shell.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tolvane;
using namespace tolvane::bench;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> SENTENCES = {
    "ファイルを保存しました",
    "このゲームを終了しますか？",
    "設定を変更するには管理者の権限が必要です",
    "ネットワークに接続できません。もう一度お試しください。",
    "Wi-Fi に接続しています",
    "HP 120/300 攻撃力 45 防御力 30",
    "ダウンロード 75% 完了 (12.5 MB / 16.7 MB)",
    "OK を押すと次のステージへ進みます",
};
const std::vector<std::string> FONTS = { "Noto Sans CJK JP", "IPAGothic" };
const std::vector<int> SIZES = { 12, 16, 20, 24, 32 };

constexpr Colour LIGHT_BACKGROUND { 0.96, 0.96, 0.97 };
constexpr Colour LIGHT_INK { 0.12, 0.12, 0.14 };
constexpr Colour DARK_BACKGROUND { 0.13, 0.14, 0.16 };
constexpr Colour DARK_INK { 0.88, 0.89, 0.90 };

struct Sample {
    std::string group; // e.g. "line 12px dark"
    std::string reference; // the lines, '\n'-separated
    std::vector<std::uint8_t> png;
    bool screen = false;
};

struct Score {
    std::size_t edits = 0;
    std::size_t length = 0;
    double seconds = 0;
    double cpu_seconds = 0;
    int images = 0;
    void add(std::size_t e, std::size_t l, double s, double cpu)
    {
        edits += e;
        length += l;
        seconds += s;
        cpu_seconds += cpu;
        ++images;
    }
    [[nodiscard]] double cpu() const { return images ? cpu_seconds / images : 0; }
    [[nodiscard]] double cer() const { return length ? static_cast<double>(edits) / static_cast<double>(length) : 0; }
    [[nodiscard]] double time() const { return images ? seconds / images : 0; }
};

std::u32string code_points_without_space(const std::string& text)
{
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : 4;
        char32_t c = length == 1 ? byte : byte & (0x3F >> (length - 1));
        for (int k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += static_cast<std::size_t>(length);
        if (c == U' ' || c == U'\n' || c == U'\t' || c == U'\r' || c == U'\f' || c == U'\u3000')
            continue;
        out.push_back(c);
    }
    return out;
}

std::size_t edit_distance(const std::u32string& a, const std::u32string& b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t above = row[j];
            row[j] = std::min({ row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::vector<std::u32string> split_lines(const std::string& text)
{
    std::vector<std::u32string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        auto line = code_points_without_space(text.substr(start, end - start));
        if (!line.empty())
            lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// Edits between a screen's reference and a recognised text whatever order the
// lines were read in (a side bar may come before or after the body): each
// reference line is matched to the closest unused recognised line; unmatched
// lines on either side count in full.
std::size_t screen_edit_distance(const std::string& reference, const std::string& recognised)
{
    auto wanted = split_lines(reference);
    auto got = split_lines(recognised);
    std::vector<bool> used(got.size(), false);
    std::size_t edits = 0;
    for (const auto& line : wanted) {
        std::size_t best = line.size();
        std::size_t best_index = got.size();
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (used[i])
                continue;
            std::size_t distance = edit_distance(line, got[i]);
            if (distance < best) {
                best = distance;
                best_index = i;
            }
        }
        if (best_index < got.size())
            used[best_index] = true;
        edits += best;
    }
    for (std::size_t i = 0; i < got.size(); ++i)
        if (!used[i])
            edits += got[i].size();
    return edits;
}

Sample line_sample(const std::string& text, const std::string& font, int size, bool dark)
{
    TextSpec spec { text, font, size, 0, 0, dark ? DARK_INK : LIGHT_INK };
    int width = 0, height = 0;
    measure_text(spec, width, height);
    // A label or a dialogue line: a few pixels of margin, as a window shows it.
    int margin = std::max(8, size / 2);
    spec.x = margin;
    spec.y = margin / 2;
    PageSpec page { width + 2 * margin, height + margin, dark ? DARK_BACKGROUND : LIGHT_BACKGROUND, {}, { spec } };
    return { "line " + std::to_string(size) + "px " + (dark ? "dark" : "light"), text, render_page_png(page), false };
}

// A 1920 x 1080 screen: a side bar, a title bar, body text at several sizes
// and a dialogue box; dark or light theme.
Sample screen_sample(bool dark)
{
    Colour background = dark ? DARK_BACKGROUND : LIGHT_BACKGROUND;
    Colour panel = dark ? Colour { 0.20, 0.21, 0.24 } : Colour { 0.88, 0.90, 0.93 };
    Colour ink = dark ? DARK_INK : LIGHT_INK;
    PageSpec page { 1920, 1080, background,
        { { 0, 0, 1920, 64, panel }, { 0, 64, 360, 1016, panel }, { 700, 620, 900, 300, panel } }, {} };
    std::vector<std::string> reference;
    auto add = [&](const std::string& text, const std::string& font, int size, int x, int y) {
        page.texts.push_back({ text, font, size, x, y, ink });
        reference.push_back(text);
    };
    add("ホーム", FONTS[0], 20, 32, 18);
    int y = 110;
    for (const char* item : { "ライブラリ", "ダウンロード", "フレンド", "設定" }) {
        add(item, FONTS[0], 16, 40, y);
        y += 48;
    }
    y = 110;
    for (std::size_t i = 0; i < SENTENCES.size(); ++i) {
        int size = SIZES[i % SIZES.size()];
        add(SENTENCES[i], FONTS[i % FONTS.size()], size, 420, y);
        y += size * 2 + 8;
    }
    add("セーブデータを上書きしますか？", FONTS[0], 24, 760, 660);
    add("はい", FONTS[0], 18, 800, 840);
    add("いいえ", FONTS[0], 18, 1400, 840);
    std::string joined;
    for (const auto& line : reference)
        joined += line + "\n";
    return { std::string("screen 1920x1080 ") + (dark ? "dark" : "light"), joined, render_page_png(page), true };
}

// ocr_image through the same dispatch path the pages use. Returns the text,
// or the error text prefixed with "error: ".
std::string run_ocr_image(const std::shared_ptr<HeadlessShell>& shell, const std::string& data_url)
{
    std::optional<std::pair<bool, std::string>> outcome;
    Responder responder([shell_ref = std::weak_ptr<HeadlessShell>(shell), &outcome](bool resolved, std::string text) {
        if (auto owner = shell_ref.lock())
            owner->post_to_event_loop(
                [&outcome, resolved, text = std::move(text)] { outcome.emplace(resolved, text); });
    });
    Json arguments = Json::object();
    arguments["dataUrl"] = data_url;
    CommandInvocation invocation { "ocr_image", std::move(arguments), shell, "", std::move(responder) };
    shell->post_to_event_loop([&] { dispatch_command(invocation); });
    shell->run_until([&] { return outcome.has_value(); });
    auto value = parse_json(outcome->second);
    std::string text = value && value->is_string() ? value->get<std::string>() : outcome->second;
    return outcome->first ? text : "error: " + text;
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

void print_row(const std::string& group, const Score& ours, const Score& plain)
{
    std::printf("%-26s %4d  %7.2f%%  %7.2f%%  %8.3f s  %8.3f s  %8.3f s  %8.3f s\n", group.c_str(), ours.images,
        100 * ours.cer(), 100 * plain.cer(), ours.time(), plain.time(), ours.cpu(), plain.cpu());
}

} // namespace

int main(int argc, char** argv)
{
    bool verbose = false;
    bool plain_peer = true;
    std::optional<std::filesystem::path> keep;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--verbose")
            verbose = true;
        else if (arg == "--no-peer")
            plain_peer = false;
        else if (arg == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else {
            std::cerr << "usage: ocr_eval [--verbose] [--no-peer] [--keep DIR]\n";
            return 2;
        }
    }

    std::vector<Sample> samples;
    for (int size : SIZES)
        for (bool dark : { false, true })
            for (const auto& font : FONTS)
                for (const auto& sentence : SENTENCES)
                    samples.push_back(line_sample(sentence, font, size, dark));
    samples.push_back(screen_sample(false));
    samples.push_back(screen_sample(true));

    auto folder = keep.value_or(std::filesystem::temp_directory_path() / ("ocr_eval." + std::to_string(getpid())));
    std::filesystem::create_directories(folder);

    auto config = build_application_config();
    if (!config) {
        std::cerr << config.error().message << '\n';
        return 1;
    }
    auto shell = std::make_shared<HeadlessShell>(std::move(*config), make_platform_services());

    std::map<std::string, std::pair<Score, Score>> groups;
    Score line_ours, line_plain, screen_ours, screen_plain;
    std::vector<std::string> order;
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

        auto reference = code_points_without_space(sample.reference);
        auto ours_edits = sample.screen ? screen_edit_distance(sample.reference, ours)
                                        : edit_distance(reference, code_points_without_space(ours));
        auto plain_edits = sample.screen ? screen_edit_distance(sample.reference, plain)
                                         : edit_distance(reference, code_points_without_space(plain));
        if (!groups.contains(sample.group))
            order.push_back(sample.group);
        auto& [group_ours, group_plain] = groups[sample.group];
        group_ours.add(ours_edits, reference.size(), ours_seconds, ours_cpu);
        group_plain.add(plain_edits, reference.size(), plain_seconds, plain_cpu);
        (sample.screen ? screen_ours : line_ours).add(ours_edits, reference.size(), ours_seconds, ours_cpu);
        (sample.screen ? screen_plain : line_plain).add(plain_edits, reference.size(), plain_seconds, plain_cpu);
        if (verbose && (ours_edits || (plain_peer && plain_edits)))
            std::printf("%s (%s)\n  want:  %s\n  ocr:   %s\n  plain: %s\n", sample.group.c_str(), file.c_str(),
                sample.reference.c_str(), ours.c_str(), plain.c_str());
    }
    if (!keep)
        std::filesystem::remove_all(folder);

    std::printf("%-26s %4s  %8s  %8s  %10s  %10s  %10s  %10s\n", "images", "n", "CER", "plain", "time", "plain", "cpu",
        "plain");
    for (const auto& group : order)
        print_row(group, groups[group].first, groups[group].second);
    print_row("all lines", line_ours, line_plain);
    print_row("screens 1920x1080", screen_ours, screen_plain);
    Score all_ours = line_ours, all_plain = line_plain;
    all_ours.edits += screen_ours.edits;
    all_ours.length += screen_ours.length;
    all_plain.edits += screen_plain.edits;
    all_plain.length += screen_plain.length;
    if (!plain_peer)
        return 0;
    std::printf("\nCER ocr_image %.2f%%, plain tesseract %.2f%% (ratio %.2f)\n", 100 * all_ours.cer(),
        100 * all_plain.cer(), all_plain.cer() > 0 ? all_ours.cer() / all_plain.cer() : 0.0);
    std::printf("time per 1920x1080 screen: ocr_image %.3f s, plain tesseract %.3f s (ratio %.2f); processor time "
                "%.3f s vs %.3f s (ratio %.2f)\n",
        screen_ours.time(), screen_plain.time(),
        screen_plain.time() > 0 ? screen_ours.time() / screen_plain.time() : 0.0, screen_ours.cpu(), screen_plain.cpu(),
        screen_plain.cpu() > 0 ? screen_ours.cpu() / screen_plain.cpu() : 0.0);
    std::printf("time per line image: ocr_image %.3f s, plain tesseract %.3f s (ratio %.2f)\n", line_ours.time(),
        line_plain.time(), line_plain.time() > 0 ? line_ours.time() / line_plain.time() : 0.0);
    return 0;
}
