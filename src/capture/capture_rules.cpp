/*
 * Holds the decisions behind screen capture: which window or monitor to take, how a window image
 * is cropped to its client area, and which pixels of a desktop image belong to no monitor. Apart
 * from the monitor choice, which enumerates through the facility, the functions work only on the
 * values passed in. Coordinates are widened to 64 bits before they are added or subtracted,
 * because desktop positions can be negative and a position plus a size can exceed 32 bits.
 */
#include "capture/capture_rules.hpp"

#include "core/unicode_case.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvane {

// Picks the largest window that is not minimized and whose title contains the text, ignoring case.
// The result points into the given vector, and is null when nothing matches.
const TopLevelWindow* select_capture_window(const std::vector<TopLevelWindow>& windows, std::string_view title_contains)
{
    const auto needle = to_lower_full(title_contains);
    const TopLevelWindow* chosen = nullptr;
    std::uint64_t chosen_area = 0;
    for (const auto& window : windows) {
        if (window.is_minimized)
            continue;
        if (to_lower_full(window.title).find(needle) == std::string::npos)
            continue;
        // 64-bit: two 32-bit sides multiply past 32 bits.
        const auto area = std::uint64_t { window.width } * window.height;
        // With >= the later of two equally large windows wins: areas 100, 300, 300 select the
        // third. The null test lets a first match of area 0 be chosen too.
        if (!chosen || area >= chosen_area) {
            chosen = &window;
            chosen_area = area;
        }
    }
    return chosen;
}

std::string no_window_message(std::string_view title_contains)
{
    std::string text = "no window found whose title contains \"";
    text.append(title_contains);
    text.push_back('"');
    return text;
}

std::string capture_window_log_line(const TopLevelWindow& window)
{
    std::string line = "[capture] window \"";
    // Titles are chosen by other programs: a line feed or other control
    // character in one must not end the line early or forge a second one, so
    // those (and only those) are written as escapes.
    for (char c : window.title) {
        // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up could compare as
        // negative and be escaped.
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            line.push_back(c);
            continue;
        }
        static constexpr char HEX[] = "0123456789abcdef";
        switch (c) {
        case '\n':
            line.append("\\n");
            break;
        case '\r':
            line.append("\\r");
            break;
        case '\t':
            line.append("\\t");
            break;
        default:
            line.append("\\u00");
            line.push_back(HEX[byte >> 4]);
            line.push_back(HEX[byte & 0xF]);
        }
    }
    line.append("\" size ");
    line.append(std::to_string(window.width));
    line.push_back('x');
    line.append(std::to_string(window.height));
    return line;
}

namespace {

// Converting a float outside the target's range is undefined behaviour, so both ends are caught
// before the cast.
std::uint32_t saturate_u32(float value)
{
    if (!(value > 0.0f)) // negative, zero and NaN
        return 0;
    // The bound is 2^32 because a float cannot represent 2^32 - 1 exactly.
    if (value >= 4294967296.0f)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

float scaled(std::int64_t length, float scale)
{
    return static_cast<float>(length) * scale;
}

// Right and bottom edges are exclusive: a monitor at x = -1920 with width 1920 ends at 0 and does
// not hold the origin.
bool holds_desktop_origin(const DisplayMonitor& monitor)
{
    return monitor.x <= 0 && monitor.y <= 0 && std::int64_t { monitor.x } + monitor.width > 0
        && std::int64_t { monitor.y } + monitor.height > 0;
}

} // namespace

// Gives the client area's position and size inside an image of the whole window, with scale
// turning rectangle units into image pixels. Offsets round up and sizes round down, which keeps
// partly covered border pixels out. At scale 1.5, a client area 7 units from the window's left
// edge and 101 wide gives left 11 (from 10.5) and width 151 (from 151.5).
CropRect client_area_crop(
    Rect window_rect, Rect client_rect, float scale, std::uint32_t image_width, std::uint32_t image_height)
{
    CropRect crop;
    crop.left = saturate_u32(std::ceil(scaled(std::int64_t { client_rect.left } - window_rect.left, scale)));
    crop.top = saturate_u32(std::ceil(scaled(std::int64_t { client_rect.top } - window_rect.top, scale)));
    crop.width = saturate_u32(std::floor(scaled(std::int64_t { client_rect.right } - client_rect.left, scale)));
    crop.height = saturate_u32(std::floor(scaled(std::int64_t { client_rect.bottom } - client_rect.top, scale)));
    // The offsets must be limited first: only then can the unsigned subtractions below not wrap.
    // An offset past the image leaves a size of 0.
    crop.left = std::min(crop.left, image_width);
    crop.top = std::min(crop.top, image_height);
    crop.width = std::min(crop.width, image_width - crop.left);
    crop.height = std::min(crop.height, image_height - crop.top);
    return crop;
}

// Prefers the primary monitor, then the one holding the desktop origin, then the first listed;
// only an empty list is an error.
Result<DisplayMonitor> choose_screen_monitor(CaptureFacility& facility)
{
    auto monitors = facility.enumerate_monitors();
    if (!monitors)
        return fail(monitors.error().with_context("Monitor::all: "));
    for (const auto& monitor : *monitors) {
        if (monitor.is_primary)
            return monitor;
    }
    // A primary monitor is optional on X11 (a bare X server, or a window
    // manager that never flags one). The choice is made from this one
    // enumeration: asking the OS again would make the answer depend on a
    // second query succeeding, and could see a different desktop.
    for (const auto& monitor : *monitors) {
        if (holds_desktop_origin(monitor))
            return monitor;
    }
    if (!monitors->empty())
        return monitors->front();
    return fail("no monitor available");
}

// Zeroes all four bytes of each pixel that lies on no monitor, as in the gaps beside monitors of
// different sizes. The origin is the desktop position of the frame's top-left pixel, and the frame
// must hold width * height * 4 bytes.
void clear_outside_monitors(
    RgbaFrame& frame, std::int64_t origin_x, std::int64_t origin_y, const std::vector<DisplayMonitor>& monitors)
{
    std::vector<bool> covered(frame.width);
    for (std::uint32_t row = 0; row < frame.height; ++row) {
        const std::int64_t y = origin_y + row;
        std::fill(covered.begin(), covered.end(), false);
        for (const auto& m : monitors) {
            if (y < m.y || y >= std::int64_t { m.y } + m.height)
                continue;
            // Clamping keeps the range inside the row: in a frame 2500 wide with origin 0, a
            // monitor at x = 1920 of width 1280 covers columns 1920 to 2499. One wholly outside
            // gives an empty range.
            const std::int64_t from = std::clamp<std::int64_t>(m.x - origin_x, 0, frame.width);
            const std::int64_t to = std::clamp<std::int64_t>(std::int64_t { m.x } + m.width - origin_x, 0, frame.width);
            std::fill(covered.begin() + from, covered.begin() + to, true);
        }
        auto* pixels = frame.pixels.data() + std::size_t { row } * frame.width * 4;
        for (std::uint32_t column = 0; column < frame.width; ++column) {
            if (!covered[column])
                std::fill_n(pixels + std::size_t { column } * 4, 4, std::uint8_t { 0 });
        }
    }
}

// Returns the index of the monitor sharing the largest area with the window or, if none overlaps
// it, the closest one. Empty only when there are no monitors.
std::optional<std::size_t> nearest_monitor(const std::vector<DisplayMonitor>& monitors, Rect window)
{
    std::optional<std::size_t> best;
    std::int64_t best_overlap = -1;
    std::int64_t best_distance = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto& m = monitors[i];
        const std::int64_t left = m.x;
        const std::int64_t top = m.y;
        const std::int64_t right = left + m.width;
        const std::int64_t bottom = top + m.height;
        const std::int64_t overlap_w
            = std::min<std::int64_t>(right, window.right) - std::max<std::int64_t>(left, window.left);
        const std::int64_t overlap_h
            = std::min<std::int64_t>(bottom, window.bottom) - std::max<std::int64_t>(top, window.top);
        const std::int64_t overlap = overlap_w > 0 && overlap_h > 0 ? overlap_w * overlap_h : 0;
        // At most one of the two differences is positive, and 0 means no gap on this axis. A
        // window starting at x = 4000 beside a monitor ending at 3840 has a gap of 160.
        const std::int64_t gap_x = std::max<std::int64_t>({ 0, left - window.right, window.left - right });
        const std::int64_t gap_y = std::max<std::int64_t>({ 0, top - window.bottom, window.top - bottom });
        // The squared distance orders monitors just as the real one would, without a square root.
        const std::int64_t distance = gap_x * gap_x + gap_y * gap_y;
        // Any overlap beats none, whatever the distances; distance counts only while nothing has
        // overlapped. Both comparisons are strict, so the earlier monitor wins a tie.
        const bool better
            = !best || (overlap > 0 ? overlap > best_overlap : best_overlap <= 0 && distance < best_distance);
        if (better) {
            best = i;
            best_overlap = overlap;
            best_distance = distance;
        }
    }
    return best;
}

} // namespace tolvane
