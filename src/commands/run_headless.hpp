#pragma once

#include "core/json.hpp"
#include "shell/headless_shell.hpp"

#include <memory>
#include <string>

namespace tolvane {

// How a command run without a page ended.
struct HeadlessOutcome {
    enum class End {
        Answered, // resolved or rejected; json_text holds the value or the error text
        NotFound, // no command has the name
        Exited,   // the command requested the program's exit before it answered
    };
    End end = End::Answered;
    bool resolved = false;
    std::string json_text;
};

// Runs one command through the dispatch the pages use, on `shell`'s event
// loop, and runs that loop on this thread until the command has answered
// (tolvane-cmd and the benchmark programs).
HeadlessOutcome run_headless(const std::shared_ptr<HeadlessShell>& shell, std::string name, Json arguments);

} // namespace tolvane
