// Any text as a message posted to the bridge, as any frame can post one:
// reading it never crashes or throws, a message without the token is always
// refused with the token error, and accepted arguments stay within the depth
// limit and can be written back out, and a byte payload holds what the
// general parser reads in the message.
#include "shell/bridge.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tolvane;
    constexpr std::string_view TOKEN = "0123456789abcdef0123456789abcdef";
    std::string_view text(reinterpret_cast<const char*>(data), size);

    auto request = parse_bridge_request(text);
    auto checked = parse_bridge_request(text, TOKEN);
    if (checked && checked->token != TOKEN)
        std::abort();
    if (request && !checked && checked.error().message != BRIDGE_FOREIGN_CALL_ERROR)
        std::abort();
    if (request && request->token != TOKEN && (checked || checked.error().message != BRIDGE_FOREIGN_CALL_ERROR))
        std::abort();
    if (request) {
        // A byte payload is what the general parser reads in "bytes".
        if (const auto* bytes = std::get_if<RawPayload>(&request->arguments)) {
            auto reference = parse_json(text, size + 1);
            if (!reference || !reference->contains("bytes") || !(*reference)["bytes"].is_array())
                std::abort();
            const Json& values = (*reference)["bytes"];
            if (values.size() != bytes->size())
                std::abort();
            for (std::size_t i = 0; i < bytes->size(); ++i)
                if (!values[i].is_number_unsigned() || values[i].get<std::uint64_t>() != (*bytes)[i])
                    std::abort();
        }
        if (const auto* arguments = std::get_if<Json>(&request->arguments)) {
            if (json_depth(*arguments) > MAX_JSON_DEPTH)
                std::abort();
            (void)to_json_text(*arguments);
        }
    }
    return 0;
}
