#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// The script every page gets: a click on (or inside) an anchor whose address
// starts with http://, https://, mailto: or tel: and whose target is _blank
// asks "plugin:shell|open" to open the address in the desktop's default
// handler instead of opening a new window. Other clicks are the webview's.
//
// invoke_expression is a script expression that evaluates to a function
// (command, args) the shell provides in the page's world; the address travels
// as a JSON argument, never spliced into script text.
std::string link_click_script(std::string_view invoke_expression);

} // namespace tolvane
