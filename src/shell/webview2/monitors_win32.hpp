#pragma once

// Monitors as the built-in commands describe them, from Win32.

#include "shell/web_window.hpp"

#include <windows.h>

#include <optional>

namespace tolvane {

// None for a null monitor or one the system no longer knows.
std::optional<MonitorInfo> win32_monitor_info(HMONITOR monitor);

} // namespace tolvane
