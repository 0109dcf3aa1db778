#pragma once

#include "core/result.hpp"
#include "core/url.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
inline constexpr std::string_view OVERLAY_WINDOW_LABEL = "overlay";

struct LogicalSize {
    double width = 0;
    double height = 0;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
};

// One window created at start. Sizes and positions are logical pixels.
struct WindowSpec {
    std::string label;
    std::string title;
    std::string page_path; // resolved against FrontEndBase
    std::optional<LogicalPosition> position; // absent: the window system places it
    LogicalSize inner_size;
    std::optional<LogicalSize> min_inner_size;
    std::optional<LogicalSize> max_inner_size;
    bool visible = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool focus = true;
    bool shadow = true;
    bool center = false;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
};

// Who may call one built-in facility command.
struct PermissionGrant {
    bool own_pages_only = true;
    std::vector<std::string> window_labels;
};

// Built-in facility commands ("plugin:facility|command") the pages may call.
class PermissionTable {
public:
    void allow(std::string name, PermissionGrant grant);
    [[nodiscard]] const std::vector<PermissionGrant>* find(std::string_view name) const;
    [[nodiscard]] std::vector<std::string> names() const;
    [[nodiscard]] std::size_t size() const { return m_entries.size(); }

private:
    std::map<std::string, std::vector<PermissionGrant>, std::less<>> m_entries;
};

// The fixed description of the application; built once at start, never changed.
struct ApplicationConfig {
    std::string identifier;
    std::string product_name;
    std::string version;
    std::string description;
    std::string package_name;
    std::vector<std::string> authors;
    Url front_end_base;
    std::vector<WindowSpec> windows;
    std::vector<std::string> deep_link_schemes;
    std::string window_icon_path; // relative to config/
    PermissionTable permissions;
    // The fixed names of a downloaded installer, per platform.
    std::string installer_file_name;
    std::string linux_installer_file_name;
    // The Ed25519 public key of the publisher; a downloaded installer runs
    // only with a valid signature made with its private half.
    std::array<std::uint8_t, 32> installer_public_key {};
    // Windows installers carry an Authenticode signature instead; it must
    // chain to a trusted root and name this publisher (the signing
    // certificate's subject common name).
    std::string installer_publisher;

    // FrontEndBase followed by the page path without its leading slash.
    [[nodiscard]] std::string page_url(std::string_view page_path) const;
    [[nodiscard]] std::string overlay_page_url() const;
    [[nodiscard]] const WindowSpec* window_spec(std::string_view label) const;
};

// The fixed table of built-in commands the pages may call.
PermissionTable build_permission_table();

// Builds the configuration. Fails only when the built-in front-end address is
// not an absolute https address with a path ending in '/'.
Result<ApplicationConfig> build_application_config();

// The same, for an explicit front-end address (development and tests).
Result<ApplicationConfig> build_application_config(std::string_view front_end_base);

} // namespace tolvane
