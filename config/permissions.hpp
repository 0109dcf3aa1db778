#pragma once

#include "config/application_config.hpp"

#include <string_view>

namespace tolvane {

// True when the address lies under FrontEndBase: same scheme, host and port,
// and a path that begins with the base path. Addresses are compared parsed,
// never as strings, so "https://host.evil/" or "https://host@evil/" are not
// taken for "https://host/".
bool is_own_page(const ApplicationConfig& config, std::string_view address);

// The check every page call passes before it reaches a built-in facility or
// the command table. Refusal text: "Command {name} not allowed by ACL".
Result<void> check_page_permission(const ApplicationConfig& config, std::string_view command_name,
                                   std::string_view window_label, std::string_view page_address);

// The target check of "plugin:shell|open": mailto: or tel: followed by a word
// character, or an http(s) address whose host begins with one, then at least
// one more character.
bool is_allowed_open_target(std::string_view target);

} // namespace tolvane
