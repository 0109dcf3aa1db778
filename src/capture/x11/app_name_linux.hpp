#pragma once

#include "capture/desktop_entry.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// Names the program that owns a window, for one enumeration: the desktop
// entry's Name for its window class or executable, else the executable's base
// name, else the process name; empty when the process cannot be inspected.
// Desktop entries are read at most once per resolver, i.e. once per call.
class AppNameResolver {
public:
    // process_id 0, or a process on another machine, is not inspected.
    std::string resolve(
        std::uint32_t process_id, bool local_process, std::string_view wm_instance, std::string_view wm_class);

private:
    const std::vector<DesktopEntry>& entries();

    std::optional<std::vector<DesktopEntry>> m_entries;
    // A program's windows usually come together: its name is looked up once.
    std::map<std::uint32_t, std::string> m_executables;
};

} // namespace tolvane
