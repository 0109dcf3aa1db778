#include "capture/window_records.hpp"

namespace tolvane {

Json window_info_json(const WindowInfo& info)
{
    Json object = Json::object();
    object["id"] = info.id;
    object["title"] = info.title;
    object["app_name"] = info.app_name;
    object["width"] = info.width;
    object["height"] = info.height;
    object["is_minimized"] = info.is_minimized;
    return object;
}

std::vector<WindowInfo> listed_windows(const std::vector<TopLevelWindow>& windows)
{
    std::vector<WindowInfo> infos;
    infos.reserve(windows.size());
    for (const auto& window : windows) {
        // Untitled windows mean nothing to a person picking from a list; they
        // stay reachable through capture_window with an empty needle.
        if (window.title.empty())
            continue;
        infos.push_back(
            WindowInfo { window.id, window.title, window.app_name, window.width, window.height, window.is_minimized });
    }
    return infos;
}

Json window_list_json(const std::vector<TopLevelWindow>& windows)
{
    Json array = Json::array();
    for (const auto& info : listed_windows(windows))
        array.push_back(window_info_json(info));
    return array;
}

} // namespace tolvane
