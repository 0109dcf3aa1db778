#include "config/permissions.hpp"

#include <algorithm>

namespace tolvane {

bool is_own_page(const ApplicationConfig& config, std::string_view address)
{
    auto page = parse_url(address);
    if (!page)
        return false;
    const Url& base = config.front_end_base;
    return page->scheme == base.scheme && page->host == base.host && page->effective_port() == base.effective_port()
        && page->path.starts_with(base.path);
}

Result<void> check_page_permission(const ApplicationConfig& config, std::string_view command_name,
                                   std::string_view window_label, std::string_view page_address)
{
    const bool own_page = is_own_page(config, page_address);
    bool allowed = false;
    if (command_name.starts_with("plugin:")) {
        if (const auto* grants = config.permissions.find(command_name)) {
            allowed = std::any_of(grants->begin(), grants->end(), [&](const PermissionGrant& grant) {
                bool origin_ok = own_page || !grant.own_pages_only;
                bool label_ok = std::find(grant.window_labels.begin(), grant.window_labels.end(), window_label)
                    != grant.window_labels.end();
                return origin_ok && label_ok;
            });
        }
    } else {
        // The program's own commands: any window, own pages only.
        allowed = own_page;
    }
    if (allowed)
        return {};
    std::string text = "Command ";
    text.append(command_name);
    text.append(" not allowed by ACL");
    return fail(std::move(text));
}

namespace {

bool is_ascii_word(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Length of the UTF-8 sequence starting with this byte (1 for a stray byte).
std::size_t utf8_length(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

} // namespace

bool is_allowed_open_target(std::string_view target)
{
    // Equivalent of ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ : after the
    // prefix, one word character and then one more character that is not a
    // line feed. Non-ASCII letters count as word characters, as they do for a
    // Unicode-aware \w.
    std::string_view rest;
    for (std::string_view prefix : { "mailto:", "tel:", "http://", "https://" }) {
        if (target.starts_with(prefix)) {
            rest = target.substr(prefix.size());
            break;
        }
    }
    if (rest.empty())
        return false;
    auto first = static_cast<unsigned char>(rest.front());
    if (first < 0x80 && !is_ascii_word(first))
        return false;
    std::size_t first_length = std::min(utf8_length(first), rest.size());
    if (first < 0x80)
        first_length = 1;
    if (rest.size() <= first_length)
        return false;
    return rest[first_length] != '\n';
}

} // namespace tolvane
