#pragma once

// The decisions of the capture commands that involve no OS call: which window
// capture_window takes, what it says, how a window image is cropped to the
// client area, and which monitor capture_screen takes.

#include "capture/capture_facility.hpp"
#include "capture/window_records.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The non-minimised window whose lower-cased title contains the lower-cased
// needle (Unicode full lowercase mapping; an empty needle matches every
// title, the empty one too) with the largest width × height; on a tie the
// last in enumeration order. Null when there is none.
const TopLevelWindow* select_capture_window(
    const std::vector<TopLevelWindow>& windows, std::string_view title_contains);

// "no window found whose title contains \"{title_contains}\"", the argument as sent.
std::string no_window_message(std::string_view title_contains);

// "[capture] window \"{title}\" size {width}x{height}", with control
// characters in the title escaped so the line stays one line.
std::string capture_window_log_line(const TopLevelWindow& window);

// A sub-rectangle of an image.
struct CropRect {
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const CropRect&, const CropRect&) = default;
};

// Where the client area lies in an image of the whole window (image_width ×
// image_height device pixels, scaled by scale from the enumerated geometry):
// offsets rounded up, sizes rounded down, in single precision with saturating
// conversions, and clamped so the rectangle never leaves the image.
CropRect client_area_crop(
    Rect window_rect, Rect client_rect, float scale, std::uint32_t image_width, std::uint32_t image_height);

// capture_screen's monitor, from one enumeration: the first primary one;
// when none is primary the first holding the desktop origin (0, 0), else the
// first; else "no monitor available". An enumeration failure is
// "Monitor::all: {error}".
Result<DisplayMonitor> choose_screen_monitor(CaptureFacility& facility);

// Makes the pixels of a frame whose top-left pixel lies at (origin_x,
// origin_y) on the desktop transparent (all four bytes 0) wherever they lie
// on no monitor: a window image read from the screen holds nothing of its
// own there.
void clear_outside_monitors(
    RgbaFrame& frame, std::int64_t origin_x, std::int64_t origin_y, const std::vector<DisplayMonitor>& monitors);

// The index of the monitor nearest to a window: the one sharing the largest
// area with it, else the one at the smallest distance; the first on a tie.
std::optional<std::size_t> nearest_monitor(const std::vector<DisplayMonitor>& monitors, Rect window);

} // namespace tolvane
