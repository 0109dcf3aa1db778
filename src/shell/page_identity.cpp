#include "shell/page_identity.hpp"

#include "config/permissions.hpp"
#include "core/url.hpp"
#include "shell/bridge.hpp"

namespace tolvane {

const std::string& PageIdentity::begin_load()
{
    m_pending_token = new_bridge_token();
    m_provisional = true;
    return m_pending_token;
}

void PageIdentity::commit(std::string address)
{
    m_committed_token = m_pending_token;
    m_address = std::move(address);
    m_provisional = false;
}

namespace {

bool same_origin(std::string_view a, std::string_view b)
{
    auto first = parse_url(a);
    auto second = parse_url(b);
    return first && second && first->scheme == second->scheme && first->host == second->host
        && first->effective_port() == second->effective_port();
}

} // namespace

void PageIdentity::moved_within_document(std::string address)
{
    // A document can only move within its own origin; the webview reports a
    // program-started navigation's address before the load starts, and that
    // one must not become the old document's.
    if (!m_provisional && !m_committed_token.empty() && same_origin(m_address, address))
        m_address = std::move(address);
}

std::optional<std::string> PageIdentity::sender_address(std::string_view token) const
{
    if (m_committed_token.empty() || token != m_committed_token)
        return std::nullopt;
    return m_address;
}

bool PageIdentity::may_receive_events(const ApplicationConfig& config, std::string_view window_label) const
{
    return !m_committed_token.empty()
        && check_page_permission(config, "plugin:event|listen", window_label, m_address).has_value();
}

} // namespace tolvane
