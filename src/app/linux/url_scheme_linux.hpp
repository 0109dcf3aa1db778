#pragma once

#include "config/application_config.hpp"

#include <string>
#include <string_view>

namespace tolvane {

// Registers the running executable as the handler of the URL scheme the
// freedesktop way: a desktop entry in the user's applications folder that
// passes the URL as its only argument, made the default handler of
// x-scheme-handler/<scheme> in the user's mimeapps.list. Rewritten at every
// start, so it points at the executable started last.
Result<void> register_url_scheme_linux(const ApplicationConfig& config, std::string_view scheme);

// The executable path quoted as one argument of a desktop entry's Exec key.
std::string desktop_exec_argument(std::string_view path);

} // namespace tolvane
