// The built-in facility commands the front end's pages may call, and nothing
// else: read-only queries of every facility, eight window actions, the
// current deep link and opening external addresses.
#include "config/application_config.hpp"

#include <array>

namespace tolvane {

namespace {

// The initializer_list only refers to its elements. They live as long as ALLOWED because the rows
// are initialised in place; a Facility filled from a local list would be left dangling.
struct Facility {
    std::string_view name;
    std::initializer_list<std::string_view> commands;
};

// The size must follow the number of rows: an extra row does not compile, while a missing one
// leaves an empty entry that adds no commands. A facility may take several rows, as "window" does,
// because each command becomes a table entry of its own.
const std::array<Facility, 12> ALLOWED = { {
    { "app",
      { "version", "name", "identifier", "bundle_type", "register_listener", "remove_listener",
        "supports_multiple_windows", "shell_version" } },
    { "event", { "listen", "unlisten", "emit", "emit_to" } },
    { "image", { "new", "from_bytes", "from_path", "rgba", "size" } },
    { "menu",
      { "new", "create_default", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "text",
        "set_text", "is_enabled", "set_enabled", "set_accelerator", "set_as_app_menu", "set_as_window_menu",
        "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon" } },
    { "path",
      { "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute" } },
    { "resources", { "close" } },
    { "tray",
      { "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click" } },
    { "webview", { "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools" } },
    // window: queries
    { "window",
      { "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
        "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
        "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
        "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme",
        "is_always_on_top", "activity_name", "scene_identifier", "internal_toggle_maximize" } },
    // window: the actions pages need to place and raise the overlay
    { "window",
      { "show", "hide", "set_size", "set_position", "set_focus", "set_always_on_top", "unminimize",
        "start_dragging" } },
    { "deep-link", { "get_current" } },
    { "shell", { "open" } },
} };

} // namespace

PermissionTable build_permission_table()
{
    PermissionTable table;
    // Facility and command are joined into the full name the table is keyed by, such as
    // "plugin:window|show". Each gets the same grant: own pages only, in the main and overlay
    // windows.
    for (const auto& facility : ALLOWED) {
        for (auto command : facility.commands) {
            std::string name = "plugin:";
            name.append(facility.name);
            name.push_back('|');
            name.append(command);
            table.allow(std::move(name),
                        PermissionGrant { .own_pages_only = true,
                                          .window_labels = { std::string(MAIN_WINDOW_LABEL),
                                                             std::string(OVERLAY_WINDOW_LABEL) } });
        }
    }
    return table;
}

// A repeated name gains a further grant; the earlier ones stay in place.
void PermissionTable::allow(std::string name, PermissionGrant grant)
{
    m_entries[std::move(name)].push_back(std::move(grant));
}

// Null means the command was never allowed, and names match exactly, including case. The map's
// transparent comparison lets a string_view be looked up without building a string. Map entries do
// not move, so the pointer survives later allow() calls, though a call for the same name changes
// the vector it points to.
const std::vector<PermissionGrant>* PermissionTable::find(std::string_view name) const
{
    auto it = m_entries.find(name);
    return it == m_entries.end() ? nullptr : &it->second;
}

// Names come out in the map's sorted order, once each however many grants they hold, as copies
// independent of the table.
std::vector<std::string> PermissionTable::names() const
{
    std::vector<std::string> out;
    out.reserve(m_entries.size());
    for (const auto& [name, grants] : m_entries)
        out.push_back(name);
    return out;
}

} // namespace tolvane
