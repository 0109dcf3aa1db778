// tolvane-cmd: runs one native command through the same dispatch path the
// pages use, without any window, and prints its JSON result.
//
//   tolvane-cmd COMMAND [JSON-ARGS]
//   tolvane-cmd --encode-image FILE
//   tolvane-cmd --decode-data-url FILE|-
//
// Exit status 0 with the JSON result on stdout, or 1 with the command's error
// text on stderr; 2 for a usage error.

#include "app/platform_services.hpp"
#include "commands/dispatch.hpp"
#include "commands/run_headless.hpp"
#include "config/application_config.hpp"
#include "data_url_argument.hpp"
#include "image_tools.hpp"
#include "shell/headless_shell.hpp"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

constexpr std::string_view USAGE = "usage: tolvane-cmd COMMAND [JSON-ARGS]\n"
                                   "       tolvane-cmd --encode-image FILE\n"
                                   "       tolvane-cmd --decode-data-url FILE|-\n"
                                   "       tolvane-cmd --list-commands\n";

int run_command(const std::string& name, const std::string& json_args)
{
    using namespace tolvane;
    auto config = build_application_config();
    if (!config) {
        std::cerr << config.error().message << '\n';
        return 1;
    }
    auto arguments = parse_json(json_args);
    if (!arguments) {
        std::cerr << "invalid JSON arguments: " << arguments.error().message << '\n';
        return 2;
    }
    // A file that cannot be read is a failure like the command's own, not a
    // usage error: the same exit status whichever option named the file.
    if (auto expanded = tools::expand_data_url_argument(*arguments); !expanded) {
        std::cerr << expanded.error().message << '\n';
        return 1;
    }

    auto shell = std::make_shared<HeadlessShell>(std::move(*config), make_platform_services());
    const HeadlessOutcome outcome = run_headless(shell, name, std::move(*arguments));
    switch (outcome.end) {
    case HeadlessOutcome::End::NotFound:
        std::cerr << outcome.json_text << '\n';
        return 1;
    case HeadlessOutcome::End::Exited:
        return shell->exit_status().value_or(1);
    case HeadlessOutcome::End::Answered:
        break;
    }
    if (outcome.resolved) {
        std::cout << outcome.json_text << '\n';
        return 0;
    }
    auto message = parse_json(outcome.json_text);
    std::cerr << (message && message->is_string() ? message->get<std::string>() : outcome.json_text) << '\n';
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << USAGE;
        return 2;
    }
    std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        std::cout << USAGE;
        return 0;
    }
    if (first == "--list-commands") {
        for (const auto& entry : tolvane::command_table())
            std::cout << entry.name << '\n';
        return 0;
    }
    if (first == "--encode-image" || first == "--decode-data-url") {
        if (argc != 3) {
            std::cerr << USAGE;
            return 2;
        }
        return first == "--encode-image" ? tolvane::tools::encode_image_command(argv[2])
                                         : tolvane::tools::decode_data_url_command(argv[2]);
    }
    if (argc > 3) {
        std::cerr << USAGE;
        return 2;
    }
    return run_command(first, argc == 3 ? argv[2] : "{}");
}
