#include "shell/bridge.hpp"

#include <array>
#include <random>

namespace tolvane {

Result<BridgeRequest> parse_bridge_request(std::string_view message_text)
{
    auto message = parse_json(message_text);
    if (!message || !message->is_object())
        return fail("bridge: malformed message");
    auto token = message->find("token");
    auto command = message->find("cmd");
    if (token == message->end() || !token->is_string() || command == message->end() || !command->is_string())
        return fail("bridge: malformed message");

    BridgeRequest request;
    request.token = token->get<std::string>();
    request.command = command->get<std::string>();
    if (auto bytes = message->find("bytes"); bytes != message->end()) {
        if (!bytes->is_array())
            return fail("bridge: malformed message");
        RawPayload raw;
        raw.reserve(bytes->size());
        for (const auto& value : *bytes) {
            if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 255)
                return fail("bridge: malformed message");
            raw.push_back(static_cast<std::uint8_t>(value.get<std::uint64_t>()));
        }
        request.arguments = std::move(raw);
    } else if (auto args = message->find("args"); args != message->end()) {
        request.arguments = *args;
    } else {
        request.arguments = Json::object();
    }
    return request;
}

std::string bridge_reply(bool resolved, std::string_view value_json_text)
{
    std::string reply = resolved ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
    reply.append(value_json_text);
    reply.push_back('}');
    return reply;
}

std::string bridge_error_reply(std::string_view error_text)
{
    return bridge_reply(false, to_json_text(Json(std::string(error_text))));
}

std::string new_bridge_token()
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::random_device device;
    std::string token;
    token.reserve(32);
    for (int i = 0; i < 4; ++i) {
        std::uint32_t value = device();
        for (int nibble = 0; nibble < 8; ++nibble) {
            token.push_back(HEX[value & 0xF]);
            value >>= 4;
        }
    }
    return token;
}

namespace {

// Inside the hook's invoke(cmd, args): the request envelope's text, or a
// rejection for arguments JSON cannot carry.
constexpr std::string_view REQUEST_SCRIPT = R"JS(    var message = { token: token, cmd: String(cmd) };
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      var view = args instanceof ArrayBuffer ? new Uint8Array(args)
        : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      message.bytes = Array.from(view);
    } else {
      message.args = args === undefined ? {} : args;
    }
    var text;
    try { text = JSON.stringify(message); } catch (e) { return Promise.reject(String(e)); }
)JS";

constexpr std::string_view HOOK_TEMPLATE = R"JS((function () {
  'use strict';
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, '__TOLVANE__')) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tolvane;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var token = '@TOKEN@';
  var listeners = new Map();
  var nextId = 1;
  function invoke(cmd, args) {
@REQUEST@
    return post(text).then(function (replyText) {
      var reply = JSON.parse(replyText);
      if (reply.ok) return reply.value;
      throw reply.error;
    });
  }
  function listen(event, callback) {
    var id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, callback);
    return function unlisten() { var set = listeners.get(event); if (set) set.delete(id); };
  }
  function deliver(sentToken, event, payloadText) {
    if (sentToken !== token) return;
    var set = listeners.get(event);
    if (!set) return;
    var payload = JSON.parse(payloadText);
    Array.from(set.values()).forEach(function (callback) {
      try { callback({ event: event, payload: payload }); } catch (e) { setTimeout(function () { throw e; }); }
    });
  }
  Object.defineProperty(window, '__TOLVANE__', {
    value: Object.freeze({ invoke: invoke, listen: listen, __deliver: deliver }),
    enumerable: false, configurable: false, writable: false
  });
})();
)JS";

} // namespace

std::string bridge_hook_script(std::string_view token)
{
    return fill_hook_template(HOOK_TEMPLATE, token);
}

std::string fill_hook_template(std::string_view hook_template, std::string_view token)
{
    std::string script(hook_template);
    script.replace(script.find("@REQUEST@\n"), 10, REQUEST_SCRIPT);
    // The token is ours (hex digits only), never page-supplied text.
    script.replace(script.find("@TOKEN@"), 7, token);
    return script;
}

std::string_view bridge_event_delivery_body()
{
    return "var hook = window.__TOLVANE__; if (hook) hook.__deliver(token, name, payload); return null;";
}

} // namespace tolvane
