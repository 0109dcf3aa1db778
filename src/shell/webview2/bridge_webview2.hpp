#pragma once

// The page bridge over WebView2's web messages. The pages see the same
// `__TOLVANE__` hook and the same request and reply envelopes as on Linux
// (shell/bridge.hpp); only the transport differs:
//   page -> shell  chrome.webview.postMessage("<document key>\n")   once, as the document starts
//                  chrome.webview.postMessage("<call id>\n<request JSON text>")
//   shell -> page  PostWebMessageAsJson({"id": "<call id>", "reply": <reply envelope>})
//                  PostWebMessageAsJson({"document": "<document key>", "event": "<name>", "payload": <JSON>})
// The document key is a random prefix the hook of each document makes; its
// call ids are the key and a counter. WebView2 posts to whichever document
// is current, so the shell sends a document only what is for its key (an
// answer to its own call, an event it may hear), and the hook takes the
// shell's messages for itself before any page listener sees them.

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

// The key of the document that made a call: its id up to the last '-'.
std::string_view webview2_document_key(std::string_view call_id);

// Whether a web message is a document announcing its key ("<key>\n").
bool is_document_announcement(std::string_view message);

// Reads one web message that has a call id. The token is compared before any
// argument is built (see parse_bridge_request).
Result<Webview2Call> parse_webview2_call(std::string_view message, std::string_view expected_token);

// The web message answering a call; reply_envelope is bridge_reply's text.
std::string webview2_reply_message(std::string_view call_id, std::string_view reply_envelope);

// The web message carrying an event to the listeners of one document.
std::string webview2_event_message(
    std::string_view document_key, std::string_view event, std::string_view payload_json);

// The one script placed in every document: the hook, then the given
// link-click script, both in the top frame only (the hook must exist before
// the link-click script looks for it).
std::string webview2_document_script(std::string_view token, std::string_view link_click_script);

} // namespace tolvane
