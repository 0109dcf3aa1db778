#pragma once

// Desktop entries (the freedesktop.org ".desktop" files) as far as naming a
// window's program needs them: the display name, the program an entry starts
// and the window class it declares.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

struct DesktopEntry {
    std::string id; // file name without ".desktop"
    std::string name; // the untranslated Name
    std::string exec_program; // base name of the program in Exec
    std::string startup_wm_class; // StartupWMClass, may be empty
};

// The application entry in a file's text; nothing for other types, hidden
// entries and entries without a name.
std::optional<DesktopEntry> parse_desktop_entry(std::string_view id, std::string_view text);

// The entry for a window: first one declaring its WM_CLASS as StartupWMClass,
// then one whose id is the class or instance name (ignoring ASCII case, also
// the last dotted part of a reverse-domain id), then one that starts the
// executable. Entries are tried in the order given (the XDG search order).
const DesktopEntry* match_desktop_entry(const std::vector<DesktopEntry>& entries, std::string_view wm_instance,
    std::string_view wm_class, std::string_view executable);

} // namespace tolvane
