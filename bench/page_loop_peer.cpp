// The page's capture-and-read loop without the page: capture_window of one
// window, then ocr_image_detail of its data URL, through the same command
// dispatch the bridge uses, in this process. bench/bridge_page.mjs runs it
// beside the same loop driven from a page.
//
//   page_loop_peer TITLE [REPEAT] [--capture-only]
//
// Prints one line: "capture_ms ocr_ms loop_ms data_url_bytes", medians
// (ocr_ms 0 with --capture-only).

#include "app/platform_services.hpp"
#include "commands/run_headless.hpp"
#include "config/application_config.hpp"
#include "core/json.hpp"
#include "shell/headless_shell.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tolvane;
using Clock = std::chrono::steady_clock;

// One command through dispatch; the resolved value's JSON text, or none.
std::optional<std::string> run(const std::shared_ptr<HeadlessShell>& shell, const char* name, Json arguments)
{
    HeadlessOutcome outcome = run_headless(shell, name, std::move(arguments));
    if (!outcome.resolved) {
        std::cerr << name << ": " << outcome.json_text << '\n';
        return std::nullopt;
    }
    return std::move(outcome.json_text);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: page_loop_peer TITLE [REPEAT] [--capture-only]\n";
        return 2;
    }
    const std::string title = argv[1];
    const int repeat = argc > 2 ? std::stoi(argv[2]) : 9;
    const bool capture_only = argc > 3 && std::string(argv[3]) == "--capture-only";
    auto config = build_application_config();
    if (!config) {
        std::cerr << config.error().message << '\n';
        return 1;
    }
    auto shell = std::make_shared<HeadlessShell>(std::move(*config), make_platform_services());
    std::vector<double> capture_ms, ocr_ms, loop_ms;
    std::size_t url_bytes = 0;
    // The first round loads what later rounds keep (recognisers, the X
    // connection), as the page's first call does.
    for (int i = 0; i <= repeat; ++i) {
        Json capture_arguments = Json::object();
        capture_arguments["titleContains"] = title;
        auto start = Clock::now();
        auto captured = run(shell, "capture_window", std::move(capture_arguments));
        auto captured_at = Clock::now();
        if (!captured)
            return 1;
        auto url = parse_json(*captured);
        if (!url || !url->is_string())
            return 1;
        url_bytes = url->get_ref<const std::string&>().size();
        Json ocr_arguments = Json::object();
        ocr_arguments["dataUrl"] = std::move(*url);
        if (!capture_only && !run(shell, "ocr_image_detail", std::move(ocr_arguments)))
            return 1;
        auto done = Clock::now();
        if (i == 0)
            continue;
        auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
        capture_ms.push_back(ms(captured_at - start));
        ocr_ms.push_back(ms(done - captured_at));
        loop_ms.push_back(ms(done - start));
    }
    std::printf("%.1f %.1f %.1f %zu\n", median(capture_ms), median(ocr_ms), median(loop_ms), url_bytes);
    return 0;
}
