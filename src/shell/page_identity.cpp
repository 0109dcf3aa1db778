#include "shell/page_identity.hpp"

#include "config/permissions.hpp"
#include "core/url.hpp"
#include "shell/bridge.hpp"

namespace tolvane {

const std::string& PageIdentity::begin_load()
{
    m_pending_key = new_bridge_token();
    m_provisional = true;
    return m_pending_key;
}

void PageIdentity::commit(std::string address)
{
    commit(m_pending_key, std::move(address));
}

void PageIdentity::commit(std::string key, std::string address)
{
    m_committed_key = std::move(key);
    m_address = std::move(address);
    m_provisional = false;
}

void PageIdentity::confirm(std::string_view key)
{
    if (!m_committed_key.empty() && key == m_committed_key)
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
    if (!m_provisional && !m_committed_key.empty() && same_origin(m_address, address))
        m_address = std::move(address);
}

std::optional<std::string> PageIdentity::sender_address(std::string_view key) const
{
    if (m_committed_key.empty() || key != m_committed_key)
        return std::nullopt;
    return m_address;
}

Delivery PageIdentity::answer_for(std::string_view key) const
{
    if (m_committed_key.empty() || key != m_committed_key)
        return Delivery::Drop;
    if (m_provisional && m_answers == Answers::ToCurrentDocument)
        return Delivery::Hold;
    return Delivery::Send;
}

Delivery PageIdentity::event_for(const ApplicationConfig& config, std::string_view window_label) const
{
    if (m_committed_key.empty()
        || !check_page_permission(config, "plugin:event|listen", window_label, m_address).has_value())
        return Delivery::Drop;
    // Events are broadcasts, not answers: while the document may be leaving,
    // the next one asks for the current state itself when it starts.
    if (m_provisional && m_answers == Answers::ToCurrentDocument)
        return Delivery::Drop;
    return Delivery::Send;
}

} // namespace tolvane
