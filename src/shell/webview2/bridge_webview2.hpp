#pragma once

// The page bridge over WebView2's web messages. The pages see the same
// `__TOLVANE__` hook and the same request and reply envelopes as on Linux
// (shell/bridge.hpp); only the transport differs:
//   page -> shell  chrome.webview.postMessage("<call id>\n<request JSON text>")
//   shell -> page  PostWebMessageAsJson({"id": "<call id>", "reply": <reply envelope>})
//                  PostWebMessageAsJson({"token": "<token>", "event": "<name>", "payload": <JSON>})
// Call ids are made by the hook of one document (a random prefix and a
// counter), so a reply that arrives after a navigation matches nothing in
// the new document and is dropped there.

#include "shell/bridge.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

struct Webview2Call {
    std::string id;
    BridgeRequest request;
};

// The call id a web message starts with: the hook's own kind (hex digits and
// '-', at most 40 characters, then a line feed), so it can go back without
// escaping. None for anything else: a message that is not a call of ours
// gets no answer.
std::optional<std::string_view> webview2_call_id(std::string_view message);

// Reads one web message that has a call id.
Result<Webview2Call> parse_webview2_call(std::string_view message);

// The web message answering a call; reply_envelope is bridge_reply's text.
std::string webview2_reply_message(std::string_view call_id, std::string_view reply_envelope);

// The web message carrying an event to the page's listeners.
std::string webview2_event_message(std::string_view token, std::string_view event, std::string_view payload_json);

// The one script placed in every document: the hook, then the given
// link-click script, both in the top frame only (the hook must exist before
// the link-click script looks for it).
std::string webview2_document_script(std::string_view token, std::string_view link_click_script);

} // namespace tolvane
