#include "shell/bridge.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <utility>

namespace tolvane {

namespace {

// One linear pass over a message that builds nothing but the envelope: the
// token and command strings and the "bytes" array, the only values a token
// check needs or that are cheaper to take here than from a tree. It never
// stops early, so a message's shape cannot decide which error wins over the
// token check. nlohmann's parser keeps its nesting on the heap, not the
// call stack, so any depth is only counted here.
class EnvelopeScan final : public nlohmann::json_sax<Json> {
public:
    std::optional<std::string> token;
    std::optional<std::string> command;
    std::optional<RawPayload> bytes;
    bool has_args = false;
    bool bytes_invalid = false;
    bool malformed = false;
    std::size_t deepest = 0;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t value) override
    {
        if (in_bytes()) {
            if (value > 255)
                bytes_invalid = true;
            else
                bytes->push_back(static_cast<std::uint8_t>(value));
            return true;
        }
        return scalar();
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t& value) override
    {
        if (m_depth == 1 && m_member == Member::Token)
            token = std::move(value);
        else if (m_depth == 1 && m_member == Member::Command)
            command = std::move(value);
        return scalar();
    }
    bool binary(binary_t&) override { return scalar(); }
    bool key(string_t& name) override
    {
        if (m_depth != 1)
            return true;
        m_member = name == "token" ? Member::Token
            : name == "cmd"        ? Member::Command
            : name == "args"       ? Member::Args
            : name == "bytes"      ? Member::Bytes
                                   : Member::Other;
        if (m_member != Member::Other) {
            // A repeated member would leave two readings of one message.
            const auto bit = 1u << static_cast<unsigned>(m_member);
            malformed |= (m_seen & bit) != 0;
            m_seen |= bit;
        }
        has_args |= m_member == Member::Args;
        return true;
    }
    bool start_object(std::size_t) override { return enter(false); }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(true); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        malformed = true;
        return false;
    }

private:
    enum class Member { Token, Command, Args, Bytes, Other };

    bool in_bytes() const { return m_depth == 2 && m_member == Member::Bytes && bytes; }
    bool scalar()
    {
        if (m_depth == 0)
            malformed = true; // the message is no object
        else if (m_depth == 1 && m_member == Member::Bytes)
            bytes_invalid = true;
        else if (in_bytes())
            bytes_invalid = true;
        return true;
    }
    bool enter(bool array)
    {
        if (m_depth == 0 && array)
            malformed = true;
        else if (m_depth == 1 && m_member == Member::Bytes) {
            if (array)
                bytes.emplace();
            else
                bytes_invalid = true;
        } else if (in_bytes())
            bytes_invalid = true;
        deepest = std::max(deepest, ++m_depth);
        return true;
    }
    bool leave()
    {
        --m_depth;
        return true;
    }

    std::size_t m_depth = 0;
    Member m_member = Member::Other;
    unsigned m_seen = 0;
};

Result<BridgeRequest> read_bridge_request(std::string_view message_text, std::optional<std::string_view> expected_token)
{
    EnvelopeScan scan;
    try {
        (void)Json::sax_parse(message_text.begin(), message_text.end(), &scan);
    } catch (const Json::exception&) {
        scan.malformed = true;
    }
    if (scan.malformed || !scan.token || !scan.command)
        return fail("bridge: malformed message");
    // Before anything of the arguments is built: a sender without the token
    // gets this answer whatever else its message holds.
    if (expected_token && (expected_token->empty() || *scan.token != *expected_token))
        return fail(std::string(BRIDGE_FOREIGN_CALL_ERROR));
    // The envelope is one level; the arguments may use the rest.
    if (scan.deepest > MAX_JSON_DEPTH + 1)
        return fail("bridge: " + json_too_deep_error("arguments"));

    BridgeRequest request { std::move(*scan.token), std::move(*scan.command), Json::object() };
    if (scan.bytes || scan.bytes_invalid) {
        if (scan.bytes_invalid)
            return fail("bridge: malformed message");
        request.arguments = std::move(*scan.bytes);
    } else if (scan.has_args) {
        auto message = parse_json(message_text, MAX_JSON_DEPTH + 1);
        if (!message)
            return fail("bridge: malformed message");
        request.arguments = std::move((*message)["args"]);
    }
    return request;
}

} // namespace

Result<BridgeRequest> parse_bridge_request(std::string_view message_text)
{
    return read_bridge_request(message_text, std::nullopt);
}

Result<BridgeRequest> parse_bridge_request(std::string_view message_text, std::string_view expected_token)
{
    return read_bridge_request(message_text, expected_token);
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

// At the start of the hook, before any page script runs: everything the hook
// calls later, taken while it is still the original. A page may replace
// globals, prototype methods and even Function.prototype.call afterwards;
// the hook never looks them up again, so no replacement is handed the token
// or an envelope that holds it.
constexpr std::string_view CAPTURE_SCRIPT = R"JS(  var apply = Reflect.apply;
  var stringify = JSON.stringify, parseJson = JSON.parse, asString = String;
  var arrayFrom = Array.from, forEach = Array.prototype.forEach;
  var freeze = Object.freeze, defineProperty = Object.defineProperty;
  var ArrayBufferType = ArrayBuffer, isView = ArrayBuffer.isView, Uint8ArrayType = Uint8Array;
  var PromiseType = Promise, promiseReject = Promise.reject, promiseThen = Promise.prototype.then;
  var MapType = Map, mapGet = Map.prototype.get, mapSet = Map.prototype.set, mapHas = Map.prototype.has;
  var mapDelete = Map.prototype.delete, mapValues = Map.prototype.values;
  var later = setTimeout;
  function rejected(reason) { return apply(promiseReject, PromiseType, [reason]); }
  function each(map, callback) { apply(forEach, arrayFrom(apply(mapValues, map, [])), [callback]); }
)JS";

// Inside the hook's invoke(cmd, args): the request envelope's text, or a
// rejection for arguments JSON cannot carry. The envelope has no prototype,
// so no setter or toJSON getter a page puts on Object.prototype sees it.
constexpr std::string_view REQUEST_SCRIPT
    = R"JS(    var message = { __proto__: null, token: token, cmd: asString(cmd) };
    if (args instanceof ArrayBufferType || isView(args)) {
      var view = args instanceof ArrayBufferType ? new Uint8ArrayType(args)
        : new Uint8ArrayType(args.buffer, args.byteOffset, args.byteLength);
      message.bytes = arrayFrom(view);
    } else {
      message.args = args === undefined ? {} : args;
    }
    var text;
    try { text = stringify(message); } catch (e) { return rejected(asString(e)); }
)JS";

constexpr std::string_view HOOK_TEMPLATE = R"JS((function () {
  'use strict';
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, '__TOLVANE__')) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tolvane;
  if (!handler) return;
@CAPTURE@
  var post = handler.postMessage.bind(handler);
  var token = '@TOKEN@';
  var listeners = new MapType();
  var nextId = 1;
  function invoke(cmd, args) {
@REQUEST@
    return apply(promiseThen, post(text), [function (replyText) {
      var reply = parseJson(replyText);
      if (reply.ok) return reply.value;
      throw reply.error;
    }]);
  }
  function listen(event, callback) {
    var id = nextId++;
    if (!apply(mapHas, listeners, [event])) apply(mapSet, listeners, [event, new MapType()]);
    apply(mapSet, apply(mapGet, listeners, [event]), [id, callback]);
    return function unlisten() {
      var set = apply(mapGet, listeners, [event]);
      if (set) apply(mapDelete, set, [id]);
    };
  }
  function deliver(sentToken, event, payloadText) {
    if (sentToken !== token) return;
    var set = apply(mapGet, listeners, [event]);
    if (!set) return;
    var payload = parseJson(payloadText);
    each(set, function (callback) {
      try { callback({ event: event, payload: payload }); } catch (e) { later(function () { throw e; }); }
    });
  }
  defineProperty(window, '__TOLVANE__', {
    value: freeze({ invoke: invoke, listen: listen, __deliver: deliver }),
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
    script.replace(script.find("@CAPTURE@\n"), 10, CAPTURE_SCRIPT);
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
