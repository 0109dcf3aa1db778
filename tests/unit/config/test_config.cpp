#include "config/application_config.hpp"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(Config, IdentityWindowsAndPages)
{
    auto config = build_application_config("https://app.tolvane.com/");
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->identifier, "com.tolvane.desktop");
    EXPECT_EQ(config->product_name, "tolvane");
    EXPECT_EQ(config->version, "0.0.2");
    EXPECT_EQ(config->description, "tolvane desktop overlay");
    EXPECT_EQ(config->package_name, "tolvane-desktop");
    EXPECT_TRUE(config->authors.empty());
    EXPECT_EQ(config->deep_link_schemes, std::vector<std::string> { "tolvane" });
    EXPECT_EQ(config->window_icon_path, "icons/icon.ico");

    ASSERT_EQ(config->windows.size(), 2u);
    const WindowSpec& main = config->windows[0];
    const WindowSpec& overlay = config->windows[1];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.title, "tolvane");
    EXPECT_FALSE(main.position.has_value());
    EXPECT_EQ(main.inner_size.width, 1200);
    EXPECT_EQ(main.inner_size.height, 800);
    ASSERT_TRUE(main.min_inner_size.has_value());
    EXPECT_EQ(main.min_inner_size->width, 800);
    EXPECT_EQ(main.min_inner_size->height, 600);
    EXPECT_TRUE(main.visible && main.decorations && !main.transparent && !main.always_on_top && !main.skip_taskbar);

    EXPECT_EQ(overlay.label, "overlay");
    EXPECT_EQ(overlay.title, "tolvane overlay");
    ASSERT_TRUE(overlay.position.has_value());
    EXPECT_EQ(overlay.position->x, 24);
    EXPECT_EQ(overlay.position->y, 100);
    EXPECT_EQ(overlay.inner_size.width, 64);
    EXPECT_EQ(overlay.inner_size.height, 64);
    EXPECT_FALSE(overlay.min_inner_size.has_value());
    EXPECT_TRUE(!overlay.visible && !overlay.decorations && overlay.transparent && overlay.always_on_top
                && overlay.skip_taskbar);
    EXPECT_TRUE(overlay.resizable && overlay.shadow && overlay.focus);

    EXPECT_EQ(config->page_url(main.page_path), "https://app.tolvane.com/");
    EXPECT_EQ(config->overlay_page_url(), "https://app.tolvane.com/overlay/");
}

TEST(Config, FrontEndAddressMustBeHttpsWithADirectoryPath)
{
    for (const char* bad : { "http://app.tolvane.com/", "https://app.tolvane.com/index.html", "app.tolvane.com",
                             "https:///", "https://h/?q", "" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(build_application_config(bad));
    }
    auto nested = build_application_config("https://127.0.0.1:8443/desk/");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->overlay_page_url(), "https://127.0.0.1:8443/desk/overlay/");
}

TEST(Config, BuiltInFrontEndIsValid)
{
    auto config = build_application_config();
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->front_end_base.scheme, "https");
}
