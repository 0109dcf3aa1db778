#include "config/permissions.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace tolvane;

namespace {

const ApplicationConfig& config()
{
    static const ApplicationConfig value = *build_application_config("https://app.tolvane.com/");
    return value;
}

} // namespace

TEST(Permissions, TableHoldsExactlyTheAllowedBuiltInCommands)
{
    const std::set<std::string> expected = {
        "plugin:app|version", "plugin:app|name", "plugin:app|identifier", "plugin:app|bundle_type",
        "plugin:app|register_listener", "plugin:app|remove_listener", "plugin:app|supports_multiple_windows",
        "plugin:app|shell_version",
        "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to",
        "plugin:image|new", "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|rgba",
        "plugin:image|size",
        "plugin:menu|new", "plugin:menu|create_default", "plugin:menu|append", "plugin:menu|prepend",
        "plugin:menu|insert", "plugin:menu|remove", "plugin:menu|remove_at", "plugin:menu|items", "plugin:menu|get",
        "plugin:menu|popup", "plugin:menu|text", "plugin:menu|set_text", "plugin:menu|is_enabled",
        "plugin:menu|set_enabled", "plugin:menu|set_accelerator", "plugin:menu|set_as_app_menu",
        "plugin:menu|set_as_window_menu", "plugin:menu|set_as_windows_menu_for_nsapp",
        "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|is_checked", "plugin:menu|set_checked",
        "plugin:menu|set_icon",
        "plugin:path|resolve_directory", "plugin:path|resolve", "plugin:path|normalize", "plugin:path|join",
        "plugin:path|dirname", "plugin:path|extname", "plugin:path|basename", "plugin:path|is_absolute",
        "plugin:resources|close",
        "plugin:tray|new", "plugin:tray|get_by_id", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
        "plugin:tray|set_menu", "plugin:tray|set_tooltip", "plugin:tray|set_title", "plugin:tray|set_visible",
        "plugin:tray|set_temp_dir_path", "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template",
        "plugin:tray|set_show_menu_on_left_click",
        "plugin:webview|get_all_webviews", "plugin:webview|webview_position", "plugin:webview|webview_size",
        "plugin:webview|internal_toggle_devtools",
        "plugin:window|get_all_windows", "plugin:window|scale_factor", "plugin:window|inner_position",
        "plugin:window|outer_position", "plugin:window|inner_size", "plugin:window|outer_size",
        "plugin:window|is_fullscreen", "plugin:window|is_minimized", "plugin:window|is_maximized",
        "plugin:window|is_focused", "plugin:window|is_decorated", "plugin:window|is_resizable",
        "plugin:window|is_maximizable", "plugin:window|is_minimizable", "plugin:window|is_closable",
        "plugin:window|is_visible", "plugin:window|is_enabled", "plugin:window|title",
        "plugin:window|current_monitor", "plugin:window|primary_monitor", "plugin:window|monitor_from_point",
        "plugin:window|available_monitors", "plugin:window|cursor_position", "plugin:window|theme",
        "plugin:window|is_always_on_top", "plugin:window|activity_name", "plugin:window|scene_identifier",
        "plugin:window|internal_toggle_maximize",
        "plugin:window|show", "plugin:window|hide", "plugin:window|set_size", "plugin:window|set_position",
        "plugin:window|set_focus", "plugin:window|set_always_on_top", "plugin:window|unminimize",
        "plugin:window|start_dragging",
        "plugin:deep-link|get_current",
        "plugin:shell|open",
    };
    ASSERT_EQ(expected.size(), 102u);
    auto names = config().permissions.names();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    EXPECT_EQ(config().permissions.size(), 102u);
}

TEST(Permissions, OwnPageComparesParsedAddresses)
{
    const struct {
        const char* address;
        bool own;
    } cases[] = {
        { "https://app.tolvane.com/", true },
        { "https://app.tolvane.com/overlay/", true },
        { "https://app.tolvane.com/deep/page?x=1#y", true },
        { "HTTPS://APP.TOLVANE.COM/", true },
        { "https://app.tolvane.com:443/", true },
        { "https://app.tolvane.com.", false },
        { "https://app.tolvane.com:444/", false },
        { "http://app.tolvane.com/", false },
        { "wss://app.tolvane.com/", false },
        { "https://app.tolvane.com.evil/", false },
        { "https://app.tolvane.com@evil/", false },
        { "https://app.tolvane.com:443@evil/", false },
        { "https://evil/app.tolvane.com/", false },
        { "https://evil\\@app.tolvane.com/", false },
        { "https://evil?https://app.tolvane.com/", false },
        { "https://evil#https://app.tolvane.com/", false },
        { "https:\\\\app.tolvane.com\\", true },
        { "https://user@app.tolvane.com/", true },
        { "https://xapp.tolvane.com/", false },
        { "https://app.tolvane.co/", false },
        { "data:text/html,https://app.tolvane.com/", false },
        { "about:blank", false },
        { "file:///app.tolvane.com/", false },
        { "", false },
        { "not a url", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(is_own_page(config(), c.address), c.own);
    }
}

TEST(Permissions, BasePathIsAPrefixOfWholeSegments)
{
    auto nested = build_application_config("https://app.tolvane.com:8443/desk/");
    ASSERT_TRUE(nested);
    EXPECT_TRUE(is_own_page(*nested, "https://app.tolvane.com:8443/desk/"));
    EXPECT_TRUE(is_own_page(*nested, "https://app.tolvane.com:8443/desk/overlay/"));
    EXPECT_FALSE(is_own_page(*nested, "https://app.tolvane.com:8443/desk"));
    EXPECT_FALSE(is_own_page(*nested, "https://app.tolvane.com:8443/desktop/"));
    EXPECT_FALSE(is_own_page(*nested, "https://app.tolvane.com:8443/desk/../other/"));
    EXPECT_FALSE(is_own_page(*nested, "https://app.tolvane.com/desk/"));
}

TEST(Permissions, CheckPageCallDecidesByOriginNameAndWindow)
{
    const char* own = "https://app.tolvane.com/";
    const char* foreign = "https://elsewhere.example/";
    const struct {
        const char* command;
        const char* label;
        const char* page;
        bool allowed;
    } cases[] = {
        { "plugin:window|set_size", "main", own, true },
        { "plugin:window|hide", "overlay", own, true },
        { "plugin:window|close", "main", own, false },
        { "plugin:window|minimize", "overlay", own, false },
        { "plugin:window|Show", "main", own, false },
        { "plugin:deep-link|get_current", "main", own, true },
        { "plugin:deep-link|register", "main", own, false },
        { "plugin:deep-link|unregister", "main", own, false },
        { "plugin:deep-link|is_registered", "main", own, false },
        { "plugin:shell|open", "main", own, true },
        { "plugin:shell|execute", "main", own, false },
        { "plugin:shell|spawn", "main", own, false },
        { "plugin:shell|stdin_write", "main", own, false },
        { "plugin:shell|kill", "main", own, false },
        { "plugin:window|set_size", "other", own, false },
        { "plugin:window|set_size", "main", foreign, false },
        { "plugin:app|version", "overlay", foreign, false },
        { "plugin:", "main", own, false },
        { "ping", "main", own, true },
        { "ping", "anything", own, true },
        { "no_such_command", "main", own, true },
        { "ping", "main", foreign, false },
        { "no_such_command", "main", foreign, false },
        { "capture_screen", "overlay", "about:blank", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.label + " " + c.page);
        auto outcome = check_page_permission(config(), c.command, c.label, c.page);
        EXPECT_EQ(outcome.has_value(), c.allowed);
        if (!outcome) {
            EXPECT_EQ(outcome.error().message, std::string("Command ") + c.command + " not allowed by ACL");
        }
    }
}

TEST(Permissions, OpenTargetCheck)
{
    const struct {
        std::string target;
        bool allowed;
    } cases[] = {
        { "tel:0123", true },
        { "mailto:someone@example.com", true },
        { "https://example.com/", true },
        { "http://example.com", true },
        { "https://a/", true },
        { "https://a", false },      // one word character and nothing after it
        { "tel:1", false },
        { "tel:12", true },
        { "tel:1+", true },
        { "tel:+1", false },         // the first character must be a word character
        { "https://-a.com/", false },
        { "https://_a.com/", true },
        { "https://\xE6\x97\xA5\xE6\x9C\xAC.jp/", true },
        { "https://a\nb", false },
        { "https://ab\n", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "HTTPS://example.com/", false },
        { "ftp://example.com/", false },
        { " https://example.com/", false },
        { "", false },
        { "https://", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(is_allowed_open_target(c.target), c.allowed);
    }
}
