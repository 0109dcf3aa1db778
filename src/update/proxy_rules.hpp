#pragma once

// Which proxy an https request goes through, from the environment variables
// the command-line tools use: https_proxy / HTTPS_PROXY, then all_proxy /
// ALL_PROXY, except for hosts listed in no_proxy / NO_PROXY. (http_proxy only
// applies to plain http, which the installer download never requests.)
// libcurl decides this by itself on Linux; the Windows client asks here.

#include "core/result.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// Reads one environment variable; nothing when it is unset.
using EnvironmentReader = std::function<std::optional<std::string>(const std::string& name)>;

struct ProxyAddress {
    std::string scheme; // "http" unless the variable names another
    std::string host; // without brackets for IPv6 literals
    std::uint16_t port = 1080;
    std::string username; // percent-decoded
    std::string password;
};

// The proxy variable's text for a request to host, or nothing for a direct
// connection. Lower-case variables win over upper-case ones, as in curl.
std::optional<std::string> https_proxy_setting(std::string_view host, const EnvironmentReader& environment);

// True when the no-proxy list exempts host: "*", or an entry equal to the
// host or a parent domain of it (a leading dot is optional), without regard
// to case.
bool proxy_exempts(std::string_view no_proxy, std::string_view host);

// "[scheme://][user[:password]@]host[:port][/]" as curl reads it: the scheme
// defaults to http, the port to 1080.
Result<ProxyAddress> parse_proxy_address(std::string_view text);

} // namespace tolvane
