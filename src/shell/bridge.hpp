#pragma once

// The page-facing protocol of the command bridge, shared by the webview
// shells. A page's call travels as one JSON text:
//   {"token": "<per-load secret>", "cmd": "<name>", "args": <JSON value>}
// or, for a raw byte payload, {"token", "cmd", "bytes": [0..255, ...]}.
// The answer is one JSON text: {"ok": true, "value": <JSON>} or
// {"ok": false, "error": "<text>"}; the hook turns it into a resolved value
// or a rejection with exactly the error text.

#include "core/json.hpp"
#include "core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvane {

inline constexpr std::string_view BRIDGE_HANDLER_NAME = "tolvane";
// The global the hook defines in the top frame (frozen, not enumerable).
inline constexpr std::string_view BRIDGE_GLOBAL = "__TOLVANE__";
// A call's text may also come as the body of a POST to this scheme's
// address (BRIDGE_BODY_ADDRESS), where a shell offers that route: bytes move
// there without the conversions of a script message, which cost about 20 ms
// a megabyte. Large messages take it and get their answer as the response
// body; small ones, and so most large answers (a capture's data URL), stay
// with script messages, which WebKit delivers faster than a response body
// it hands to the page in small pieces.
inline constexpr std::string_view BRIDGE_BODY_SCHEME = "tolvane-bridge";
inline constexpr std::string_view BRIDGE_BODY_ADDRESS = "tolvane-bridge://call";
// Messages from this many characters on take the body route.
inline constexpr std::size_t BRIDGE_BODY_FROM = 65536;
// Event a second launch's deep link reaches the pages with.
inline constexpr std::string_view DEEP_LINK_EVENT = "deep-link://new-url";

// The argument payload of one call: normally a JSON value (an object keyed by
// argument name), but a bridge may deliver raw bytes instead.
using RawPayload = std::vector<std::uint8_t>;
using CommandArguments = std::variant<Json, RawPayload>;

struct BridgeRequest {
    std::string token;
    std::string command;
    CommandArguments arguments;
};

// Sends one reply envelope to the page that made the call; event-loop thread
// only, once.
using BridgeAnswer = std::function<void(std::string reply_json)>;

// The answer to a call whose token is not the current document's.
inline constexpr std::string_view BRIDGE_FOREIGN_CALL_ERROR = "bridge: the call did not come from the window's page";

// Reads one message; a malformed one is an error (its text is the rejection).
// Arguments nested deeper than MAX_JSON_DEPTH are refused before they are
// built.
Result<BridgeRequest> parse_bridge_request(std::string_view message_text);

// The same for a message that must carry expected_token (none matches an
// empty one): the token is compared after one scan of the text and before
// any argument is built, so a sender without it costs no more than that.
Result<BridgeRequest> parse_bridge_request(std::string_view message_text, std::string_view expected_token);

// The reply envelope for a resolved value (JSON text) or a rejection.
std::string bridge_reply(bool resolved, std::string_view value_json_text);
std::string bridge_error_reply(std::string_view error_text);

// A fresh secret for one page load: 128 random bits as hex.
std::string new_bridge_token();

// The hook placed at document start in the top frame only. It keeps the
// token in a closure, so frames and later documents cannot read it, and
// calls only built-ins it took before any page script ran, so a page that
// replaces JSON.stringify, Promise or the like never sees it either.
std::string bridge_hook_script(std::string_view token);

// A hook for another transport from its template: a line "@CAPTURE@" at its
// start becomes the lines that keep private references to the built-ins the
// hook uses (apply, stringify, parseJson, arrayFrom, freeze, defineProperty,
// PromiseType, promiseThen, MapType, mapGet/mapSet/mapHas/mapDelete, later,
// rejected(reason), each(map, callback), ...); a line "@REQUEST@" in its
// invoke(cmd, args) becomes the lines that make the request envelope's
// `text` (the same on every transport), "@TOKEN@" the token. A template
// calls nothing the page can replace after the hook has run.
std::string fill_hook_template(std::string_view hook_template, std::string_view token);

// Script function body (for a call with arguments token, name, payload) that
// hands an event to the hook of the current document.
std::string_view bridge_event_delivery_body();

} // namespace tolvane
