// The single-instance check in a real process, for the two-process tests.
// Prints "first" (or "ordinary") once installed, then for every hand-off it
// receives the lines "handoff", "dir:{directory}", one "arg:{argument}" per
// argument and "end"; it ends, releasing the instance, when its standard
// input ends. A second start hands off and exits with install's status.
//
//   single_instance_program [--hang-on-hand-off] [arguments to hand off...]

#include "app/single_instance.hpp"
#include "config/application_config.hpp"
#include "core/utf16.hpp"
#include "end_of_input.hpp"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> command_line_arguments()
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i) {
        const std::wstring_view argument(arguments[i]);
        auto text = tolvane::utf8_from_utf16({ reinterpret_cast<const char16_t*>(argument.data()), argument.size() });
        result.push_back(text ? *text : std::string());
    }
    LocalFree(arguments);
    return result;
}

void print_line(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main()
{
    const auto arguments = command_line_arguments();
    const bool hang = arguments.size() > 1 && arguments[1] == "--hang-on-hand-off";
    auto config = tolvane::build_application_config();
    if (!config)
        return 101;

    auto outcome = tolvane::install_single_instance(*config, arguments, [hang](tolvane::HandOff hand_off) {
        if (hang)
            Sleep(INFINITE); // an instance whose event loop never comes back
        print_line("handoff");
        print_line("dir:" + hand_off.directory);
        for (const auto& argument : hand_off.arguments)
            print_line("arg:" + argument);
        print_line("end");
        return true;
    });
    if (outcome.exit_status)
        return *outcome.exit_status;
    print_line(outcome.guard ? "first" : "ordinary");

    // The message queue exists once a window was created; make sure it does
    // before the input thread may post to it.
    MSG message {};
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    EndOfInputWatch input([thread = GetCurrentThreadId()] { PostThreadMessageW(thread, WM_QUIT, 0, 0); });
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    outcome.guard.reset();
    return 0;
}
