#pragma once

// Window and monitor enumeration on Win32: gathering the OS's facts about
// windows, monitors and processes. The decisions on them live in
// window_facts.hpp. Windows builds only.

#include "capture/window_facts.hpp"
#include "capture/window_records.hpp"
#include "core/result.hpp"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::win32 {

// The facts the listing rules decide on. Stops after the visibility test:
// hidden windows are the great majority and need nothing more.
WindowFacts gather_window_facts(HWND window);

// The window text up to its first NUL; invalid UTF-16 is an error.
Result<std::string> window_title(HWND window);

// The display name of a process's program: a version-resource string, else
// the executable's base name, else its full path; "" when the process cannot
// be opened.
Result<std::string> resolve_app_name(std::uint32_t process_id);

Result<DisplayMonitor> describe_monitor(HMONITOR monitor);
Result<std::vector<DisplayMonitor>> enumerate_monitors();

// The record of one window that passed the listing rules; an error drops it.
Result<TopLevelWindow> describe_window(HWND window);

Result<std::vector<TopLevelWindow>> enumerate_top_level_windows();

} // namespace tolvane::win32
