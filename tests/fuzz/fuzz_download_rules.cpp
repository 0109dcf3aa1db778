// The download's text rules on any input: a proxy variable, a no-proxy list
// and a redirect's Location header come from outside the program. Nothing
// crashes; a resolved redirect is an absolute address that parses again to
// itself; a parsed proxy always has a host; the installer's signature is
// fetched from the installer's own host, port and scheme.
#include "core/url.hpp"
#include "update/installer_rules.hpp"
#include "update/proxy_rules.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tolvane;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first line is the one input, the rest the other.
    std::size_t split = text.find('\n');
    std::string_view first = text.substr(0, split);
    std::string_view second = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);

    if (auto proxy = parse_proxy_address(text); proxy && proxy->host.empty())
        std::abort();
    (void)proxy_exempts(first, second);

    if (auto target = resolve_redirect("https://dl.tolvane.com/a/b/setup.exe?x=1", text)) {
        auto parsed = parse_url(*target);
        if (!parsed || parsed->serialize() != *target)
            std::abort();
    }
    (void)resolve_redirect(first, second);

    // Only https addresses reach the download.
    if (auto installer = parse_url(text); installer && is_https_address(text)) {
        auto signature = parse_url(signature_address(text));
        if (!signature || signature->scheme != installer->scheme || signature->host != installer->host
            || signature->port != installer->port)
            std::abort();
    }
    return 0;
}
