// Any byte string: parsing never crashes, a parsed address serialises to a
// fixed point, and the page-permission and open-target checks always answer.
#include "config/permissions.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tolvane;
    static const ApplicationConfig config = *build_application_config("https://app.tolvane.com:8443/desk/");
    std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto url = parse_url(text)) {
        std::string once = url->serialize();
        auto again = parse_url(once);
        if (!again || again->serialize() != once)
            std::abort();
        // Anything the check accepts really is under the base address.
        if (is_own_page(config, text)
            && (again->host != "app.tolvane.com" || again->effective_port() != 8443 || !again->path.starts_with("/desk/")))
            std::abort();
    }
    (void)check_page_permission(config, text, "main", text);
    (void)is_allowed_open_target(text);
    return 0;
}
