#pragma once

// Which document of a webview is speaking, and which one may hear an answer
// or an event. Each document has a key only its hook holds: on WebKitGTK the
// per-load token the window gives the next document, on WebView2 the random
// call-id prefix the document's hook announces when it starts. The document
// that committed last owns the window, together with the address it
// committed at. A call is judged by that address, never by what the webview
// shows while a later navigation is still provisional (by then the old
// document, with its valid key, may still be the one running).

#include "config/application_config.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// What becomes of an answer for a document, or an event.
enum class Delivery {
    Send,
    // The window's document may change before it arrives (a navigation is
    // under way and the toolkit tells no commit): kept until the document
    // speaks again (confirm) or another one commits.
    Hold,
    Drop,
};

class PageIdentity {
public:
    // How the toolkit answers: bound to the document that asked (WebKit's
    // reply object), or posted to whichever document is current (WebView2's
    // web messages). Posted answers wait while a navigation is provisional.
    enum class Answers { BoundToSender, ToCurrentDocument };

    explicit PageIdentity(Answers answers = Answers::BoundToSender)
        : m_answers(answers)
    {
    }

    // A navigation starts: returns a fresh key, for a toolkit that hands the
    // next document its key (the document commits with commit(address)).
    const std::string& begin_load();
    // The document begin_load prepared has committed at this address.
    void commit(std::string address);
    // A document announced its own key, at its address: it is the window's
    // document now.
    void commit(std::string key, std::string address);
    // The committed document spoke while a navigation was starting: it is
    // still the window's document (the navigation was cancelled, or has not
    // committed yet), so what is for it goes to it again.
    void confirm(std::string_view key);
    // The committed document changed its own address (history API or a
    // fragment); ignored while a navigation is provisional and for another
    // origin, when the webview's address is a pending document's.
    void moved_within_document(std::string address);

    // The committed document's address when the key is its key; none for any
    // other sender (a frame, an earlier or a pending document).
    [[nodiscard]] std::optional<std::string> sender_address(std::string_view key) const;
    // The committed document's key (empty before the first commit).
    [[nodiscard]] const std::string& committed_key() const { return m_committed_key; }
    [[nodiscard]] const std::string& committed_address() const { return m_address; }
    [[nodiscard]] bool provisional() const { return m_provisional; }

    // An answer for the document with this key: sent only while it is the
    // window's document.
    [[nodiscard]] Delivery answer_for(std::string_view key) const;
    // An event for the window with this label: only to a committed document
    // the permission table lets listen.
    [[nodiscard]] Delivery event_for(const ApplicationConfig& config, std::string_view window_label) const;

private:
    Answers m_answers;
    std::string m_pending_key;
    std::string m_committed_key;
    std::string m_address;
    bool m_provisional = false;
};

} // namespace tolvane
