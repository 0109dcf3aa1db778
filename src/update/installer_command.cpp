#include "commands/arguments.hpp"
#include "commands/command_bodies.hpp"

namespace tolvane {

// FIXME: the installer download arrives with its HTTP client.
void command_download_and_run_installer(CommandInvocation invocation)
{
    if (auto url = read_required_string(invocation.arguments, invocation.command, "url"); !url)
        return invocation.responder.send(fail(url.error()));
    invocation.responder.reject(not_available_text(invocation.command));
}

} // namespace tolvane
