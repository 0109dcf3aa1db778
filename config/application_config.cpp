/*
 * Assembles the application's fixed description from literals and build-time macros, and resolves
 * page addresses and window labels against it. The builder without arguments passes the built-in
 * address to the other one, which checks it before filling in anything. That check is what lets
 * page addresses be formed later by plain appending. A missing front-end address, version or
 * public key stops the compilation.
 */
#include "config/application_config.hpp"

#ifndef TOLVANE_FRONTEND_BASE
#error "TOLVANE_FRONTEND_BASE must be set by the build"
#endif
#ifndef TOLVANE_VERSION
#error "TOLVANE_VERSION must be set by the build"
#endif
#ifndef TOLVANE_INSTALLER_PUBLIC_KEY
#error "TOLVANE_INSTALLER_PUBLIC_KEY must be set by the build"
#endif

namespace tolvane {

namespace {

WindowSpec main_window_spec()
{
    WindowSpec spec;
    spec.label = std::string(MAIN_WINDOW_LABEL);
    spec.title = "tolvane";
    spec.page_path = "/";
    spec.inner_size = { 1200, 800 };
    spec.min_inner_size = LogicalSize { 800, 600 };
    spec.visible = true;
    return spec;
}

// Starts hidden, as a small borderless, transparent window above the others. Fields not set here
// keep the WindowSpec defaults, so it remains resizable and focusable.
WindowSpec overlay_window_spec()
{
    WindowSpec spec;
    spec.label = std::string(OVERLAY_WINDOW_LABEL);
    spec.title = "tolvane overlay";
    spec.page_path = "/overlay/";
    spec.position = LogicalPosition { 24, 100 };
    spec.inner_size = { 64, 64 };
    spec.visible = false;
    spec.decorations = false;
    spec.transparent = true;
    spec.always_on_top = true;
    spec.skip_taskbar = true;
    return spec;
}

// The build checks that the key is 64 hex digits, so no other character occurs.
constexpr std::array<std::uint8_t, 32> decode_public_key(std::string_view hex)
{
    auto nibble = [](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9')
            return static_cast<std::uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f')
            return static_cast<std::uint8_t>(c - 'a' + 10);
        return static_cast<std::uint8_t>(c - 'A' + 10);
    };
    std::array<std::uint8_t, 32> key {};
    // Two digits make one byte, high half first: "a7" gives 10 << 4 | 7 = 167. A short string
    // would leave the remaining bytes zero.
    for (std::size_t i = 0; i < key.size() && 2 * i + 1 < hex.size(); ++i)
        key[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    return key;
}

// Only the length is checked here. Without it the decoder would accept a short key padded with
// zeros or ignore surplus digits.
static_assert(
    std::string_view(TOLVANE_INSTALLER_PUBLIC_KEY).size() == 64, "TOLVANE_INSTALLER_PUBLIC_KEY must be 64 hex digits");

} // namespace

// The base ends in '/', so one leading slash is dropped to avoid a double one: base path "/app/"
// with "/overlay/" gives "/app/overlay/". An empty page path yields the base itself.
std::string ApplicationConfig::page_url(std::string_view page_path) const
{
    std::string url = front_end_base.serialize();
    if (!page_path.empty() && page_path.front() == '/')
        page_path.remove_prefix(1);
    url.append(page_path);
    return url;
}

// The fallback repeats the path from overlay_window_spec and serves a configuration without an
// overlay window; keep the two equal.
std::string ApplicationConfig::overlay_page_url() const
{
    const WindowSpec* overlay = window_spec(OVERLAY_WINDOW_LABEL);
    return page_url(overlay ? std::string_view(overlay->page_path) : std::string_view("/overlay/"));
}

// Returns the first match, or null for an unknown label. The pointer refers into `windows`, so it
// lasts only as long as this configuration and while that vector is not modified.
const WindowSpec* ApplicationConfig::window_spec(std::string_view label) const
{
    for (const auto& spec : windows) {
        if (spec.label == label)
            return &spec;
    }
    return nullptr;
}

Result<ApplicationConfig> build_application_config(std::string_view front_end_base)
{
    auto base = parse_url(front_end_base);
    if (!base)
        return fail(base.error().with_context("front end address: "));
    // A query or fragment would end up in front of the appended page path, so both are refused.
    // The empty-path test must come before back(), which needs at least one character.
    if (base->scheme != "https" || base->host.empty() || base->query || base->fragment || base->path.empty()
        || base->path.back() != '/')
        return fail("front end address: must be an absolute https address ending in '/', got "
                    + std::string(front_end_base));

    ApplicationConfig config;
    config.identifier = "com.tolvane.desktop";
    config.product_name = "tolvane";
    config.version = TOLVANE_VERSION;
    config.description = "tolvane desktop overlay";
    config.package_name = "tolvane-desktop";
    config.front_end_base = std::move(*base);
    config.windows = { main_window_spec(), overlay_window_spec() };
    config.deep_link_schemes = { "tolvane" };
    config.window_icon_path = "icons/icon.ico";
    config.permissions = build_permission_table();
    config.installer_file_name = "tolvane-setup-windows.exe";
    config.linux_installer_file_name = "tolvane-setup-linux";
    config.installer_public_key = decode_public_key(TOLVANE_INSTALLER_PUBLIC_KEY);
    config.installer_publisher = TOLVANE_INSTALLER_PUBLISHER;
    return config;
}

Result<ApplicationConfig> build_application_config()
{
    return build_application_config(TOLVANE_FRONTEND_BASE);
}

} // namespace tolvane
