#pragma once

// The one place an errno value becomes text. POSIX back ends only.

#include "core/result.hpp"

#include <string>
#include <string_view>

namespace tolvane::posix {

// The system's message for an errno value ("No such file or directory").
std::string system_message(int code);
// "{system message} (os error {n})": the form of the texts whose label names
// the object rather than the call (the installer's "create <path>: ...").
std::string os_error_text(int code);

// "{call}: {system message}", the failed call named once.
Error os_error(std::string_view call, int code);
// The same for the errno the failed call just left.
Error last_os_error(std::string_view call);

} // namespace tolvane::posix
