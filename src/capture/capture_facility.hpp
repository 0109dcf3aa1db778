#pragma once

// The screen-capture facility: the operating system's windows, monitors and
// pixels. One implementation per back end (capture_x11.cpp, later
// capture_win32.cpp); the commands and their rules only see this interface.

#include "image/frame.hpp"
#include "capture/window_records.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace tolvane {

// Every call stands alone: it opens what it needs from the OS and releases it
// before returning, so calls from several task-pool threads share nothing.
// Errors are the OS's own description; the commands add the context label.
class CaptureFacility {
public:
    virtual ~CaptureFacility() = default;

    // The desktop's top-level application windows in the OS's order. Windows
    // that vanish or cannot be inspected are left out, never an error; the
    // program's own windows are never returned.
    virtual Result<std::vector<TopLevelWindow>> enumerate_top_level_windows() = 0;

    // The display monitors in the OS's order.
    virtual Result<std::vector<DisplayMonitor>> enumerate_monitors() = 0;

    // The client area of the window, with its own content even where other
    // windows cover it when the OS can provide that.
    virtual Result<RgbaFrame> capture_window_frame(const TopLevelWindow& window) = 0;

    // A rectangle of the desktop in desktop pixels.
    virtual Result<RgbaFrame> capture_monitor_frame(
        std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height)
        = 0;
};

// The platform's facility, or null when this build has no capture back end
// (the commands then answer that they are not available).
std::shared_ptr<CaptureFacility> make_capture_facility();

} // namespace tolvane
