/*
 * Turns a monitor handle into name, position, size and scale factor, or into nothing when the
 * handle is null or Windows cannot describe it.
 */
#include "shell/webview2/monitors_win32.hpp"

#include "platform/win32/win32_support.hpp"

#include <shellscalingapi.h>

namespace tolvane {

std::optional<MonitorInfo> win32_monitor_info(HMONITOR monitor)
{
    MONITORINFOEXW info {};
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoW(monitor, &info))
        return std::nullopt;
    UINT dpi_x = USER_DEFAULT_SCREEN_DPI;
    UINT dpi_y = USER_DEFAULT_SCREEN_DPI;
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)))
        dpi_x = USER_DEFAULT_SCREEN_DPI;
    const RECT& area = info.rcMonitor;
    MonitorInfo out;
    out.name = win32::narrow(info.szDevice);
    out.position = { area.left, area.top };
    out.size = { area.right - area.left, area.bottom - area.top };
    // A ratio to 96 DPI: 144 gives 1.5, and a failed DPI query gives 1.0.
    out.scale_factor = static_cast<double>(dpi_x) / USER_DEFAULT_SCREEN_DPI;
    return out;
}

} // namespace tolvane
