/*
 * Holds both ends of the text protocol between a page and the WebView2 shell: the script that puts
 * the hook into a document, and the functions that parse its messages and build the answers. A
 * document picks a random key ending in a dash and announces it as that key and a newline; a call
 * is an id, a newline and the request. Each id starts with the key, so a reply finds its pending
 * promise, and the hook drops events addressed to another document.
 */
#include "shell/webview2/bridge_webview2.hpp"

#include "core/json.hpp"

namespace tolvane {

namespace {

// The hook's ids fit: up to 24 hex digits from three 32-bit numbers, a dash, and 14 digits for a
// call number as large as 2^53, 39 in all.
constexpr std::size_t MAX_CALL_ID = 40;

// Accepts lower-case hex digits and dashes, which is what the hook's toString(16) and its
// separator produce. Quotes and backslashes cannot pass, so webview2_reply_message can paste an id
// into JSON unescaped.
bool is_call_id(std::string_view id)
{
    if (id.empty() || id.size() > MAX_CALL_ID)
        return false;
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-'))
            return false;
    }
    return true;
}

// The WebKit hook's API over chrome.webview. Everything the hook needs from
// the page's world is taken while the document starts, before any page
// script could replace it (see fill_hook_template).
constexpr std::string_view HOOK_TEMPLATE = R"JS((function () {
  'use strict';
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, '__TOLVANE__')) return;
  var webview = window.chrome && window.chrome.webview;
  if (!webview) return;
@CAPTURE@
  var post = webview.postMessage.bind(webview);
  var toHex = Number.prototype.toString;
  var token = '@TOKEN@';
  // This document's key: every call id starts with it, and the shell answers
  // and sends events only to the document that announced it last.
  var prefix = Array.from(crypto.getRandomValues(new Uint32Array(3)), function (n) {
    return n.toString(16);
  }).join('') + '-';
  var pending = new MapType();
  var listeners = new MapType();
  var nextCall = 1;
  var nextListener = 1;
  var EventType = window.Event, MessageEventType = window.MessageEvent;
  var stopEvent = EventType && EventType.prototype.stopImmediatePropagation;
  var dataDescriptor = MessageEventType && Object.getOwnPropertyDescriptor(MessageEventType.prototype, 'data');
  var dataOf = dataDescriptor && dataDescriptor.get;
  function messageData(message) {
    if (dataOf) { try { return apply(dataOf, message, []); } catch (e) { } }
    return message.data;
  }
  // The shell's messages are for the hook alone: page listeners added after
  // it never see them, not even ones meant for an earlier document.
  function consume(message) {
    try { if (stopEvent) apply(stopEvent, message, []); else message.stopImmediatePropagation(); } catch (e) { }
  }
  function deliver(event, payload) {
    var set = apply(mapGet, listeners, [event]);
    if (!set) return;
    each(set, function (callback) {
      try { callback({ event: event, payload: payload }); } catch (e) { later(function () { throw e; }); }
    });
  }
  webview.addEventListener('message', function (message) {
    var data = messageData(message);
    if (!data || typeof data !== 'object') return;
    if (typeof data.id === 'string') {
      consume(message);
      var call = apply(mapGet, pending, [data.id]);
      if (!call) return;
      apply(mapDelete, pending, [data.id]);
      var reply = data.reply;
      if (reply && reply.ok) call.resolve(reply.value);
      else call.reject(reply ? reply.error : 'bridge: malformed reply');
    } else if (typeof data.document === 'string' && typeof data.event === 'string') {
      consume(message);
      if (data.document === prefix) deliver(data.event, data.payload);
    }
  });
  // Announced before any page script runs: from now on this is the window's
  // document.
  post(prefix + '\n');
  function invoke(cmd, args) {
@REQUEST@
    var id = prefix + apply(toHex, nextCall++, [16]);
    return new PromiseType(function (resolve, reject) {
      apply(mapSet, pending, [id, { __proto__: null, resolve: resolve, reject: reject }]);
      post(id + '\n' + text);
    });
  }
  function listen(event, callback) {
    var id = nextListener++;
    if (!apply(mapHas, listeners, [event])) apply(mapSet, listeners, [event, new MapType()]);
    apply(mapSet, apply(mapGet, listeners, [event]), [id, callback]);
    return function unlisten() {
      var set = apply(mapGet, listeners, [event]);
      if (set) apply(mapDelete, set, [id]);
    };
  }
  defineProperty(window, '__TOLVANE__', {
    value: freeze({ invoke: invoke, listen: listen }),
    enumerable: false, configurable: false, writable: false
  });
})();
)JS";

} // namespace

// The result points into message, which must outlive it. An id ab12-1f before the newline comes
// back as it is; no newline, or one at the very start, gives nothing.
std::optional<std::string_view> webview2_call_id(std::string_view message)
{
    const auto newline = message.find('\n');
    if (newline == std::string_view::npos || !is_call_id(message.substr(0, newline)))
        return std::nullopt;
    return message.substr(0, newline);
}

// Cuts after the last dash and keeps it: ab12-1f gives ab12-, the form the hook compares events
// with. An announced key comes back unchanged, and an id without a dash gives an empty view.
std::string_view webview2_document_key(std::string_view call_id)
{
    const auto dash = call_id.rfind('-');
    return dash == std::string_view::npos ? std::string_view() : call_id.substr(0, dash + 1);
}

// The key and its newline must be the whole message: ab12- has 5 characters, so the size must be
// 6. The hook's call ids end in a hex digit and so do not match.
bool is_document_announcement(std::string_view message)
{
    const auto id = webview2_call_id(message);
    return id && id->ends_with('-') && message.size() == id->size() + 1;
}

Result<Webview2Call> parse_webview2_call(std::string_view message, std::string_view expected_token)
{
    const auto id = webview2_call_id(message);
    if (!id)
        return fail("bridge: malformed message");
    // The newline was found, so this offset is at most the message's size; with nothing after it
    // the request text is empty. TRY returns a parse error to the caller.
    auto request = TRY(parse_bridge_request(message.substr(id->size() + 1), expected_token));
    return Webview2Call { std::string(*id), std::move(request) };
}

// The envelope is pasted in as it is and must be complete JSON; the hook reads ok, value and error
// from it.
std::string webview2_reply_message(std::string_view call_id, std::string_view reply_envelope)
{
    std::string message = R"({"id":")";
    message.append(call_id); // checked by parse_webview2_call: nothing to escape
    message.append(R"(","reply":)");
    message.append(reply_envelope);
    message.push_back('}');
    return message;
}

// The key and the event name are encoded here because nothing in this function has checked them.
// The payload is pasted as it is, so it must be JSON text; an empty one would leave the message
// malformed.
std::string webview2_event_message(
    std::string_view document_key, std::string_view event, std::string_view payload_json)
{
    std::string message = R"({"document":)";
    message.append(to_json_text(Json(std::string(document_key))));
    message.append(R"(,"event":)");
    message.append(to_json_text(Json(std::string(event))));
    message.append(R"(,"payload":)");
    message.append(payload_json);
    message.push_back('}');
    return message;
}

std::string webview2_document_script(std::string_view token, std::string_view link_click_script)
{
    std::string script = fill_hook_template(HOOK_TEMPLATE, token);
    // The hook's early return in a frame leaves only its own function, so the click script needs
    // its own test for the top document.
    if (!link_click_script.empty()) {
        script.append("if (window.top === window) {\n");
        script.append(link_click_script);
        script.append("}\n");
    }
    return script;
}

} // namespace tolvane
