#pragma once

#include "commands/invocation.hpp"

#include <span>
#include <string_view>

namespace tolvane {

enum class RunMode {
    Inline, // on the event-loop thread, inside dispatch_command
    Task,   // on the task pool; answers when it finishes
};

struct CommandEntry {
    std::string_view name;
    RunMode mode;
    // Runs the command and answers through invocation.responder, exactly once.
    void (*body)(CommandInvocation invocation);
};

// The thirteen native commands, in table order.
std::span<const CommandEntry> command_table();

// Handles one call that passed the permission check. Returns false, leaving
// the invocation unanswered, when the name is not in the table (matched
// exactly and case-sensitively); the shell then rejects it with
// not_found_text.
bool dispatch_command(CommandInvocation& invocation);

// "Command {name} not found".
std::string not_found_text(std::string_view command);

} // namespace tolvane
