#pragma once

// The capture facility's records of desktop windows and monitors, and the
// WindowInfo entries that list_windows answers with.

#include "core/json.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

// Edges in desktop pixels; right and bottom are exclusive.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
};

struct DisplayMonitor {
    std::uint64_t handle = 0; // the back end's own monitor identifier
    std::string name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Device pixels per pixel as the program sees them; the window crop
    // scales by it.
    float scale_factor = 1.0f;
    bool is_primary = false;
};

struct TopLevelWindow {
    std::uint64_t handle = 0; // the native window (on X11 the client window)
    std::uint64_t frame_handle = 0; // the outermost window around it (on X11 the manager's frame)
    std::uint32_t id = 0; // handle truncated to its low 32 bits
    std::string title; // UTF-8
    std::string app_name; // UTF-8, empty when the process could not be inspected
    std::uint32_t process_id = 0;
    Rect window_rect; // the whole window, frame and title bar included
    Rect client_rect; // the client area
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool is_minimized = false;
    bool is_maximized = false;
    DisplayMonitor monitor; // the monitor nearest to the window
};

struct WindowInfo {
    std::uint32_t id = 0;
    std::string title;
    std::string app_name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool is_minimized = false;
};

// {"id","title","app_name","width","height","is_minimized"}, in that order.
Json window_info_json(const WindowInfo& info);

// The list_windows rule: every enumerated window with a non-empty title, in
// enumeration order, minimised ones included.
std::vector<WindowInfo> listed_windows(const std::vector<TopLevelWindow>& windows);

// The list_windows result: a JSON array of WindowInfo objects.
Json window_list_json(const std::vector<TopLevelWindow>& windows);

} // namespace tolvane
