#include "commands/arguments.hpp"
#include "commands/command_bodies.hpp"

namespace tolvane {

// FIXME: the capture commands arrive with window listing and capture. Until
// then they read their arguments like the real commands and answer that the
// facility is not available.
void command_list_windows(CommandInvocation invocation)
{
    invocation.responder.reject(not_available_text(invocation.command));
}

void command_capture_window(CommandInvocation invocation)
{
    if (auto title = read_required_string(invocation.arguments, invocation.command, "titleContains"); !title)
        return invocation.responder.send(fail(title.error()));
    invocation.responder.reject(not_available_text(invocation.command));
}

void command_capture_screen(CommandInvocation invocation)
{
    invocation.responder.reject(not_available_text(invocation.command));
}

} // namespace tolvane
