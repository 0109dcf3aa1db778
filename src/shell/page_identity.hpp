#pragma once

// Which document of a webview is speaking. Every load gets a fresh token that
// only the new document's hook holds; the document that commits owns it,
// together with the address it committed at. A call is judged by that
// address, never by what the webview shows while a later navigation is still
// provisional (by then the old document, with its valid token, may still be
// the one running).

#include "config/application_config.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

class PageIdentity {
public:
    // A navigation starts: returns the token the next document's hook carries.
    const std::string& begin_load();
    // The new document has committed at this address.
    void commit(std::string address);
    // The committed document changed its own address (history API or a
    // fragment); ignored while a navigation is provisional and for another
    // origin, when the webview's address is a pending document's.
    void moved_within_document(std::string address);

    // The committed document's address when the token is its token; none for
    // any other sender (a frame, an earlier or a pending document).
    [[nodiscard]] std::optional<std::string> sender_address(std::string_view token) const;
    // The committed document's token (empty before the first commit).
    [[nodiscard]] const std::string& committed_token() const { return m_committed_token; }
    [[nodiscard]] const std::string& committed_address() const { return m_address; }
    // Whether the committed document of the window with this label may
    // listen for events.
    [[nodiscard]] bool may_receive_events(const ApplicationConfig& config, std::string_view window_label) const;

private:
    std::string m_pending_token;
    std::string m_committed_token;
    std::string m_address;
    bool m_provisional = false;
};

} // namespace tolvane
