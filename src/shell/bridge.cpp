#include "shell/bridge.hpp"

#include "core/json_reader.hpp"
#include "shell/shared_call.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <utility>

namespace tolvane {

namespace {

// The bytes of a "bytes" member, read straight from its text (already
// validated): an array of integers 0..255 written as plain digits, else
// none. A fraction, an exponent or a sign makes the general parser's value
// no small unsigned integer either. No value is built: a large payload
// would otherwise become a JSON array of millions of elements first.
std::optional<RawPayload> read_bytes(std::string_view value_text)
{
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t pos = 0;
    auto skip_space = [&] {
        while (pos < value_text.size() && is_space(value_text[pos]))
            ++pos;
    };
    if (value_text.empty() || value_text[0] != '[')
        return std::nullopt;
    ++pos;
    RawPayload bytes;
    skip_space();
    if (pos < value_text.size() && value_text[pos] == ']')
        return bytes;
    for (;;) {
        skip_space();
        unsigned value = 0;
        std::size_t digits = 0;
        while (pos < value_text.size() && value_text[pos] >= '0' && value_text[pos] <= '9' && value <= 255) {
            value = value * 10 + static_cast<unsigned>(value_text[pos++] - '0');
            ++digits;
        }
        if (digits == 0 || value > 255)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(value));
        skip_space();
        if (pos >= value_text.size())
            return std::nullopt;
        if (value_text[pos] == ']')
            return bytes;
        if (value_text[pos++] != ',')
            return std::nullopt; // '.', 'e' or 'E' after the digits
    }
}

// One validating pass over the whole message builds nothing but the names
// and places of the envelope's members; it never stops early, so a
// message's shape cannot decide which error wins over the token check, and
// it keeps no call-stack frame per level, so any depth is only counted.
Result<BridgeRequest> read_bridge_request(std::string_view message_text, std::optional<std::string_view> expected_token)
{
    auto outline = outline_json(message_text);
    if (!outline || !outline->is_object)
        return fail("bridge: malformed message");
    enum Member : unsigned { Token, Command, Args, Bytes, Count };
    std::array<std::optional<std::string_view>, Count> members;
    for (const auto& member : outline->members) {
        const Member which = member.name == "token" ? Token
            : member.name == "cmd"                  ? Command
            : member.name == "args"                 ? Args
            : member.name == "bytes"                ? Bytes
                                                    : Count;
        if (which == Count)
            continue;
        // A repeated member would leave two readings of one message.
        if (members[which])
            return fail("bridge: malformed message");
        members[which] = member.value;
    }
    auto text_member = [&](Member which) -> std::optional<std::string> {
        if (!members[which] || !members[which]->starts_with('"'))
            return std::nullopt;
        return build_outlined_json(*members[which]).get<std::string>();
    };
    auto token = text_member(Token);
    auto command = text_member(Command);
    if (!token || !command)
        return fail("bridge: malformed message");
    // Before anything of the arguments is built: a sender without the token
    // gets this answer whatever else its message holds.
    if (expected_token && (expected_token->empty() || *token != *expected_token))
        return fail(std::string(BRIDGE_FOREIGN_CALL_ERROR));
    // The envelope is one level; the arguments may use the rest.
    if (outline->depth > MAX_JSON_DEPTH + 1)
        return fail("bridge: " + json_too_deep_error("arguments"));

    BridgeRequest request { std::move(*token), std::move(*command), Json::object() };
    if (members[Bytes]) {
        auto bytes = read_bytes(*members[Bytes]);
        if (!bytes)
            return fail("bridge: malformed message");
        request.arguments = std::move(*bytes);
    } else if (members[Args]) {
        request.arguments = build_outlined_json(*members[Args]);
    }
    return request;
}

// Puts `value` in every place of the marker in a script template; the values
// are the program's own.
void replace_marker(std::string& script, std::string_view marker, std::string_view value)
{
    for (auto at = script.find(marker); at != std::string::npos; at = script.find(marker, at + value.size()))
        script.replace(at, marker.size(), value);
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
  var ObjectPrototype = Object.prototype, hasOwn = Object.prototype.hasOwnProperty;
  var ArrayBufferType = ArrayBuffer, isView = ArrayBuffer.isView, Uint8ArrayType = Uint8Array;
  var PromiseType = Promise, promiseReject = Promise.reject, promiseThen = Promise.prototype.then;
  var MapType = Map, mapGet = Map.prototype.get, mapSet = Map.prototype.set, mapHas = Map.prototype.has;
  var mapDelete = Map.prototype.delete, mapValues = Map.prototype.values;
  var later = setTimeout;
  function rejected(reason) { return apply(promiseReject, PromiseType, [reason]); }
  function each(map, callback) { apply(forEach, arrayFrom(apply(mapValues, map, [])), [callback]); }
)JS";

// Inside the hook's invoke(cmd, args): the request envelope's text, or a
// rejection for arguments JSON cannot carry. The envelope is built by a
// literal, so no setter on Object.prototype sees it. JSON.stringify hands it
// to page code only through a toJSON on Object.prototype: while there is
// none, it is a plain object, which keeps stringify on its fast path that
// writes the text once (a prototype-less one went the slow way, which grows
// its text step by step: 11 to 20 ms for a 4 MB string argument, about 1 ms
// on the fast path; joining pieces with + costs as much, as the page's
// engine copies the joined text again before it sends it).
constexpr std::string_view REQUEST_SCRIPT
    = R"JS(    var name = asString(cmd), member = 'args', value = args === undefined ? {} : args;
    if (args instanceof ArrayBufferType || isView(args)) {
      var view = args instanceof ArrayBufferType ? new Uint8ArrayType(args)
        : new Uint8ArrayType(args.buffer, args.byteOffset, args.byteLength);
      member = 'bytes';
      value = arrayFrom(view);
    }
    var message = apply(hasOwn, ObjectPrototype, ['toJSON'])
      ? { __proto__: null, token: token, cmd: name, [member]: value }
      : { token: token, cmd: name, [member]: value };
    var text;
    try { text = stringify(message); } catch (e) { return rejected(asString(e)); }
)JS";

constexpr std::string_view HOOK_TEMPLATE = R"JS((function () {
  'use strict';
  if (window.top !== window) return;
  // The shell's shared-memory route, when it has one: taken away before any
  // page script can see it.
  var callRoute = window.@CALL_ROUTE@;
  delete window.@CALL_ROUTE@;
  var encoder = window.TextEncoder && new TextEncoder(), encodeInto = encoder && TextEncoder.prototype.encodeInto;
  if (typeof callRoute !== 'function' || !encodeInto) callRoute = undefined;
  if (Object.prototype.hasOwnProperty.call(window, '__TOLVANE__')) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tolvane;
  if (!handler) return;
@CAPTURE@
  var post = handler.postMessage.bind(handler);
  var fetchCall = window.fetch, responseText = window.Response && window.Response.prototype.text;
  var token = '@TOKEN@';
  // A large call goes through memory shared with the program, else as a
  // request body, where it moves as bytes (small ones and every answer are
  // quicker as script messages). Should a request fail before it reaches
  // the program (a content policy that forbids the address), the message
  // route carries it and every later call.
  var bodyRoute = !!(fetchCall && responseText);
  // The text is encoded into an array the hook keeps (its pages stay
  // touched), which the extension copies into memory the program reads.
  // Most calls are ASCII: one byte a character is tried first. Views of the
  // array are made from its buffer, never with methods a page may replace
  // (subarray asks the array's constructor for the kind of view to make).
  var scratchBuffer = null;
  function encoded(parts, perCharacter) {
    var size = 0, at = 0, i;
    for (i = 0; i < parts.length; i++) size += parts[i].length * perCharacter;
    if (!scratchBuffer || apply(byteLength, scratchBuffer, []) < size) scratchBuffer = new ArrayBufferType(size);
    for (i = 0; i < parts.length; i++) {
      var done = apply(encodeInto, encoder, [parts[i], new Uint8ArrayType(scratchBuffer, at)]);
      if (done.read !== parts[i].length) return -1;
      at += done.written;
    }
    return at;
  }
  // parts: the message text in pieces (see invokePlain), joined only when
  // another route has to carry it.
  function sendShared(parts) {
    return new PromiseType(function (resolve) {
      function fallBack() { callRoute = undefined; resolve(send(apply(join, parts, ['']))); }
      var written = encoded(parts, 1);
      if (written < 0) written = encoded(parts, 3);
      var sent = written >= 0 && apply(callRoute, undefined, [new Uint8ArrayType(scratchBuffer), written,
        function (answer) { if (answer === undefined) fallBack(); else resolve(answer); }]);
      // A large array is not kept for the life of the page.
      if (apply(byteLength, scratchBuffer, []) > @KEPT_SCRATCH@) scratchBuffer = null;
      if (!sent) fallBack();
    });
  }
  // A call whose arguments hold long strings that JSON writes as they are
  // (no quote, backslash, control character or surrogate) is sent without
  // making the whole message text: the envelope is written with a marker in
  // place of each such string, and the strings are encoded between its
  // pieces. JSON.stringify of a 4 MB argument took 11-16 ms of a 4 MB call.
  // Only a plain object's own members qualify, read once each, as
  // JSON.stringify would read them; the copy is made with defineProperty, so
  // no setter of the page sees a member.
  var keysOf = Object.keys, prototypeOf = Object.getPrototypeOf, join = Array.prototype.join;
  var indexOf = String.prototype.indexOf, sliceText = String.prototype.slice;
  var byteLength = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get;
  var regexTest = RegExp.prototype.test, regexExec = RegExp.prototype.exec;
  var needsEscape = /["\\\u0000-\u001f\ud800-\udfff]/;
  // test() looks exec up on the expression: it finds the original here.
  defineProperty(needsEscape, 'exec', { value: regexExec });
  var marker = '\u0001' + asString(Math.random()).slice(2) + '-';
  // Arrays are filled with defineProperty too: an assignment to a missing
  // index would go to a setter a page put on Array.prototype.
  function put(array, value) {
    defineProperty(array, array.length, { value: value, enumerable: true, writable: true, configurable: true });
  }
  // The call of a plain object's arguments, or null for other arguments
  // (before any of them is read).
  function invokePlain(cmd, args) {
    if (args === null || typeof args !== 'object' || prototypeOf(args) !== ObjectPrototype
        || apply(hasOwn, args, ['toJSON'])) return null;
    var name = asString(cmd), names = keysOf(args), copy = {}, long = [];
    for (var i = 0; i < names.length; i++) {
      var value = args[names[i]];
      if (typeof value === 'string' && value.length >= @BODY_FROM@ && !apply(regexTest, needsEscape, [value])) {
        put(long, value);
        value = marker + (long.length - 1);
      }
      defineProperty(copy, names[i], { value: value, enumerable: true, writable: true, configurable: true });
    }
    // The members' getters may have run page code: as in every call, the
    // envelope has no prototype when Object.prototype has a toJSON.
    var message = apply(hasOwn, ObjectPrototype, ['toJSON'])
      ? { __proto__: null, token: token, cmd: name, args: copy }
      : { token: token, cmd: name, args: copy };
    var text;
    try { text = stringify(message); } catch (e) { return rejected(asString(e)); }
    if (!long.length) return answered(send(text));
    // JSON writes the marker's control character as \u0001.
    var parts = [], from = 0;
    for (var j = 0; j < long.length; j++) {
      var escaped = '"\\u0001' + apply(sliceText, marker, [1]) + j + '"';
      var at = apply(indexOf, text, [escaped, from]);
      if (at < 0) return rejected('bridge: the message could not be made');
      put(parts, apply(sliceText, text, [from, at + 1]));
      put(parts, long[j]);
      from = at + escaped.length - 1;
    }
    put(parts, apply(sliceText, text, [from]));
    return answered(sendShared(parts));
  }
  function send(text) {
    if (text.length < @BODY_FROM@) return post(text);
    if (callRoute) return sendShared([text]);
    if (!bodyRoute) return post(text);
    var init = { __proto__: null, method: 'POST', body: text, cache: 'no-store', credentials: 'omit' };
    return apply(promiseThen, apply(fetchCall, window, ['@BODY_ADDRESS@', init]), [
      function (response) { return apply(responseText, response, []); },
      function () { bodyRoute = false; return post(text); }]);
  }
  var listeners = new MapType();
  var nextId = 1;
  function answered(sent) {
    return apply(promiseThen, sent, [function (replyText) {
      var reply = parseJson(replyText);
      if (reply.ok) return reply.value;
      throw reply.error;
    }]);
  }
  function invoke(cmd, args) {
    var plain = callRoute ? invokePlain(cmd, args) : null;
    if (plain) return plain;
@REQUEST@
    return answered(send(text));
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
    std::string script = fill_hook_template(HOOK_TEMPLATE, token);
    replace_marker(script, "@BODY_FROM@", std::to_string(BRIDGE_BODY_FROM));
    replace_marker(script, "@BODY_ADDRESS@", BRIDGE_BODY_ADDRESS);
    replace_marker(script, "@CALL_ROUTE@", CALL_ROUTE_GLOBAL);
    replace_marker(script, "@KEPT_SCRATCH@", std::to_string(std::size_t { 16 } << 20));
    return script;
}

std::string fill_hook_template(std::string_view hook_template, std::string_view token)
{
    std::string script(hook_template);
    replace_marker(script, "@CAPTURE@\n", CAPTURE_SCRIPT);
    replace_marker(script, "@REQUEST@\n", REQUEST_SCRIPT);
    // The token is ours (hex digits only), never page-supplied text.
    replace_marker(script, "@TOKEN@", token);
    return script;
}

std::string_view bridge_event_delivery_body()
{
    return "var hook = window.__TOLVANE__; if (hook) hook.__deliver(token, name, payload); return null;";
}

} // namespace tolvane
