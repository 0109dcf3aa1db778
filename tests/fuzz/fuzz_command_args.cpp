// Any byte string as a command's argument payload: decoding never crashes or
// throws, and every failure is an "invalid args" text naming the key.
#include "commands/arguments.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tolvane;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto json = parse_json(text);
    if (!json)
        return 0;
    CommandArguments arguments = std::move(*json);
    auto check = [](const auto& outcome, std::string_view key) {
        if (!outcome && !outcome.error().message.starts_with("invalid args `" + std::string(key) + "` for command `"))
            std::abort();
        (void)to_json_text(Json(outcome ? std::string() : outcome.error().message));
    };
    check(read_u32(arguments, "set_overlay_size", "width"), "width");
    check(read_u32(arguments, "set_overlay_size", "height"), "height");
    check(read_required_string(arguments, "ocr_image", "dataUrl"), "dataUrl");
    check(read_optional_string(arguments, "ocr_image", "lang"), "lang");
    return 0;
}
