#pragma once

// Registers the running executable as the current user's handler of a URL
// scheme (HKEY_CURRENT_USER\Software\Classes\{scheme}).

#include "config/application_config.hpp"
#include "core/result.hpp"

#include <string_view>

namespace tolvane {

// Writes the four values (overwriting earlier ones, so the last started
// executable is the handler); the first failing step's OS error ends it.
Result<void> register_url_scheme_win32(const ApplicationConfig& config, std::string_view scheme);

} // namespace tolvane
