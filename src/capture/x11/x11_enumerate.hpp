#pragma once

#include "capture/window_records.hpp"
#include "capture/x11/x11_support.hpp"

#include <vector>

namespace tolvane::x11 {

// The monitors of the screen (RandR 1.5 monitors; the whole screen as the one
// primary monitor when the server has no RandR or reports none).
Result<std::vector<DisplayMonitor>> enumerate_monitors(const Connection& connection);

// The window manager's clients in mapping order (_NET_CLIENT_LIST; the
// viewable children of the root window when no EWMH manager runs), without
// this process's windows, desktop and dock windows, withdrawn windows and
// windows that vanish while they are being read.
Result<std::vector<TopLevelWindow>> enumerate_windows(const Connection& connection);

} // namespace tolvane::x11
