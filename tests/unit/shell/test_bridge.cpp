// Reading a page's call message: which messages are calls, which are
// refused with which text, and that the token decides before the arguments
// cost anything.

#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tolvane;

namespace {

// Ends in a lower-case `f`, so that one of the refusals below can differ from it in the case of a
// single letter.
constexpr std::string_view TOKEN = "0123456789abcdef0123456789abcdef";
constexpr std::string_view MALFORMED = "bridge: malformed message";
constexpr std::string_view TOO_DEEP = "bridge: arguments nested deeper than 128 levels";

// nested(2) is `[[]]`; with `{"a":`, `1` and `}` two levels give `{"a":{"a":1}}`.
std::string nested(
    std::size_t levels, std::string_view open = "[", std::string_view inside = "", std::string_view close = "]")
{
    std::string text;
    for (std::size_t i = 0; i < levels; ++i)
        text.append(open);
    text.append(inside);
    for (std::size_t i = 0; i < levels; ++i)
        text.append(close);
    return text;
}

// The token is pasted in unescaped, and `rest` must be empty or bring its own leading comma.
// Nothing else is checked, so a test can also build broken envelopes with it.
std::string message(std::string_view token, std::string_view rest)
{
    return R"({"token":")" + std::string(token) + R"(","cmd":"ping")" + std::string(rest) + "}";
}

} // namespace

TEST(Bridge, ReadsEveryEnvelopeTheHookSends)
{
    // A call without arguments reads as an empty object. The last row is the deepest accepted: the
    // 128 levels count within the arguments, not the envelope around them, and the next test
    // refuses 129.
    const struct {
        std::string text;
        std::string arguments; // JSON text, or "bytes:" and the values, comma-separated
    } cases[] = {
        { message(TOKEN, R"(,"args":{"a":[1,{"b":null}]})"), R"({"a":[1,{"b":null}]})" },
        { message(TOKEN, R"(,"args":{})"), "{}" },
        { message(TOKEN, ""), "{}" },
        { message(TOKEN, R"(,"bytes":[0,1,255])"), "bytes:0,1,255" },
        { message(TOKEN, R"(,"bytes":[])"), "bytes:" },
        { message(TOKEN, R"(,"bytes":[ 7 , 0 ,255 ] )"), "bytes:7,0,255" },
        // Key order and whitespace are the sender's choice.
        { R"( { "args" : [ 1 ] , "cmd" : "ping" , "token" : ")" + std::string(TOKEN) + R"(" } )", "[1]" },
        { message(TOKEN, R"(,"args":)" + nested(128)), nested(128) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 100));
        // Each text is read without and with an expected token; when the token matches, both ways
        // must give the same request.
        for (auto request : { parse_bridge_request(c.text), parse_bridge_request(c.text, TOKEN) }) {
            // ASSERT, because the lines below dereference the request, which is valid only when it
            // holds a value.
            ASSERT_TRUE(request) << request.error().message;
            EXPECT_EQ(request->token, TOKEN);
            EXPECT_EQ(request->command, "ping");
            if (c.arguments.starts_with("bytes:")) {
                std::string values = "bytes:";
                // "bytes:" is 6 characters long, so the first value gets no comma before it: 0, 1
                // and 255 become `bytes:0,1,255`.
                for (auto byte : std::get<RawPayload>(request->arguments))
                    values += (values.size() > 6 ? "," : "") + std::to_string(byte);
                EXPECT_EQ(values, c.arguments);
            } else {
                // Compared after writing the value out again, so the sender's spacing is gone: `[
                // 1 ]` is expected as `[1]`.
                EXPECT_EQ(to_json_text(std::get<Json>(request->arguments)), c.arguments);
            }
        }
    }
}

TEST(Bridge, RefusesWithOneTextEach)
{
    const std::string deep = nested(100000);
    // Where a message has several faults, the expected text shows which one wins. A foreign token
    // comes before depth and bad bytes, while 100000 brackets that are never closed count as
    // malformed, not as too deep. Byte values must be plain digits from 0 to 255: `-0`, `1.0` and
    // `1e2` are refused for their spelling, not their value.
    const struct {
        std::string text;
        std::string_view expected_token;
        std::string_view error;
    } cases[] = {
        // Without the token, nothing else about the message matters.
        { message("", R"(,"args":{"a":)" + deep + "}"), TOKEN, BRIDGE_FOREIGN_CALL_ERROR },
        { message("", R"(,"args":)" + nested(100000, R"({"a":)", "1", "}")), TOKEN, BRIDGE_FOREIGN_CALL_ERROR },
        { message("", R"(,"bytes":[1,"x",300])"), TOKEN, BRIDGE_FOREIGN_CALL_ERROR },
        { message(TOKEN, ""), "", BRIDGE_FOREIGN_CALL_ERROR },
        { message("0123456789abcdef0123456789abcdeF", ""), TOKEN, BRIDGE_FOREIGN_CALL_ERROR },
        // With it, arguments deeper than the limit are refused unbuilt.
        { message(TOKEN, R"(,"args":)" + nested(129)), TOKEN, TOO_DEEP },
        { message(TOKEN, R"(,"args":{"a":)" + deep + "}"), TOKEN, TOO_DEEP },
        { message(TOKEN, R"(,"other":)" + deep), TOKEN, TOO_DEEP },
        // Not an envelope at all.
        { "", TOKEN, MALFORMED },
        { "[1]", TOKEN, MALFORMED },
        { "\"token\"", TOKEN, MALFORMED },
        { R"({"token":")" + std::string(TOKEN) + R"("})", TOKEN, MALFORMED },
        { R"({"token":1,"cmd":"ping"})", TOKEN, MALFORMED },
        { message(TOKEN, R"(,"args":)" + std::string(100000, '[')), TOKEN, MALFORMED },
        { message(TOKEN, R"(,"args":{})") + "x", TOKEN, MALFORMED },
        { message(TOKEN, R"(,"token":"other")"), TOKEN, MALFORMED },
        { message(TOKEN, R"(,"bytes":[256])"), TOKEN, MALFORMED },
        { message(TOKEN, R"(,"bytes":[-1])"), TOKEN, MALFORMED },
        { message(TOKEN, R"(,"bytes":[-0])"), TOKEN, MALFORMED },
        { message(TOKEN, R"(,"bytes":[1.0])"), TOKEN, MALFORMED },
        { message(TOKEN, R"(,"bytes":[1e2])"), TOKEN, MALFORMED },
        { message(TOKEN, R"(,"bytes":[2550])"), TOKEN, MALFORMED },
        { message(TOKEN, R"(,"bytes":[1,99999999999999999999999])"), TOKEN, MALFORMED },
        { message(TOKEN, R"(,"bytes":[[1]])"), TOKEN, MALFORMED },
        { message(TOKEN, R"(,"bytes":"AAE=")"), TOKEN, MALFORMED },
    };
    for (const auto& c : cases) {
        // Some rows are 100000 levels deep; the cut keeps the failure output readable.
        SCOPED_TRACE(c.text.substr(0, 100));
        auto request = parse_bridge_request(c.text, c.expected_token);
        ASSERT_FALSE(request);
        EXPECT_EQ(request.error().message, c.error);
    }
}

TEST(Bridge, HookKeepsTheTokenOutOfEverythingThePageCanReplace)
{
    // The token appears once, as the value of the hook's own variable.
    const std::string script = bridge_hook_script(TOKEN);
    // Searching from the front and from the back ends at the same position when the token is not
    // repeated.
    EXPECT_EQ(script.find(TOKEN), script.rfind(TOKEN));
    EXPECT_EQ(script.find("@"), std::string::npos) << "every placeholder filled";
}
