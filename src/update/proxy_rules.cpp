/*
 * Picks the proxy for an https host from environment variables and splits a proxy address into its
 * parts. The lookup takes the first proxy variable that is not blank, then drops it if the
 * no-proxy list covers the host. Its result is still raw text, which the parser takes apart from
 * the outside in: scheme, path, credentials, then host and port. Nothing is kept between calls.
 */
#include "update/proxy_rules.hpp"

#include "core/ascii.hpp"

#include <charconv>
#include <vector>

namespace tolvane {

namespace {

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Names are tried in the order given, and a value of only spaces or tabs counts as unset, so a
// blank https_proxy falls through to HTTPS_PROXY.
std::optional<std::string> first_set(const EnvironmentReader& environment, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        auto value = environment(name);
        if (value && !trim(*value).empty())
            return std::string(trim(*value));
    }
    return std::nullopt;
}

// Turns "p%40ss" into "p@ss"; a "%" without two hex digits after it fails the whole text.
std::optional<std::string> percent_decode(std::string_view text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result.push_back(text[i]);
            continue;
        }
        unsigned value = 0;
        if (i + 2 >= text.size())
            return std::nullopt;
        // Checking the end pointer rejects "%4g", where from_chars would stop after one digit and
        // still report success.
        auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        if (error != std::errc {} || end != text.data() + i + 3)
            return std::nullopt;
        result.push_back(static_cast<char>(value));
        i += 2;
    }
    return result;
}

// A host name or no_proxy entry as the two are compared: lower case, without
// IPv6 brackets or trailing dots.
std::string comparable_host(std::string_view text)
{
    std::string host = ascii_lower(text);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    return host;
}

} // namespace

bool proxy_exempts(std::string_view no_proxy, std::string_view host)
{
    const std::string name = comparable_host(host);
    // Tested before the list is read, so an empty host is not exempt even under "*".
    if (name.empty())
        return false;
    while (!no_proxy.empty()) {
        std::size_t end = no_proxy.find_first_of(", ");
        std::string_view entry = trim(no_proxy.substr(0, end));
        // At the last entry end is npos, and adding 1 would wrap to 0 and loop forever.
        no_proxy.remove_prefix(end == std::string_view::npos ? no_proxy.size() : end + 1);
        if (entry == "*")
            return true;
        // A leading dot names the same domain: ".example.com" is "example.com".
        std::string pattern = comparable_host(entry);
        while (!pattern.empty() && pattern.front() == '.')
            pattern.erase(0, 1);
        // "a, b" yields an empty entry between the comma and the space.
        if (pattern.empty())
            continue;
        if (name == pattern)
            return true;
        if (name.size() > pattern.size() && name.ends_with(pattern) && name[name.size() - pattern.size() - 1] == '.')
            return true;
    }
    return false;
}

std::optional<std::string> https_proxy_setting(std::string_view host, const EnvironmentReader& environment)
{
    auto proxy = first_set(environment, { "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" });
    if (!proxy)
        return std::nullopt;
    if (auto no_proxy = first_set(environment, { "no_proxy", "NO_PROXY" }); no_proxy && proxy_exempts(*no_proxy, host))
        return std::nullopt;
    return proxy;
}

Result<ProxyAddress> parse_proxy_address(std::string_view text)
{
    ProxyAddress address;
    address.scheme = "http";
    if (auto separator = text.find("://"); separator != std::string_view::npos) {
        address.scheme = ascii_lower(text.substr(0, separator));
        text.remove_prefix(separator + 3);
    }
    // The path is cut before the credentials are looked for, so a slash in a password has to be
    // written as %2F.
    if (auto slash = text.find('/'); slash != std::string_view::npos) {
        if (!trim(text.substr(slash + 1)).empty() && text.substr(slash) != "/")
            return fail("the proxy address has a path");
        text = text.substr(0, slash);
    }
    // The last '@' ends the credentials, so a password may contain a raw one.
    if (auto at = text.rfind('@'); at != std::string_view::npos) {
        std::string_view credentials = text.substr(0, at);
        text.remove_prefix(at + 1);
        // The first colon splits the pair, leaving later colons to the password.
        std::size_t colon = credentials.find(':');
        auto username = percent_decode(credentials.substr(0, colon));
        auto password = colon == std::string_view::npos ? std::optional<std::string>("")
                                                        : percent_decode(credentials.substr(colon + 1));
        if (!username || !password)
            return fail("the proxy address has a malformed user name or password");
        address.username = std::move(*username);
        address.password = std::move(*password);
    }
    std::string_view port;
    if (text.starts_with('[')) {
        std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            return fail("the proxy address has an unclosed IPv6 literal");
        address.host = std::string(text.substr(1, close - 1));
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return fail("the proxy address is malformed");
            port = rest.substr(1);
        }
    } else {
        std::size_t colon = text.rfind(':');
        address.host = std::string(text.substr(0, colon));
        if (colon != std::string_view::npos)
            port = text.substr(colon + 1);
    }
    if (address.host.empty())
        return fail("the proxy address has no host");
    // An empty port, as in "host:", keeps the default from ProxyAddress.
    if (!port.empty()) {
        unsigned value = 0;
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The end check refuses trailing text such as "80x".
        if (error != std::errc {} || end != port.data() + port.size() || value == 0 || value > 65535)
            return fail("the proxy address has an invalid port");
        address.port = static_cast<std::uint16_t>(value);
    }
    return address;
}

} // namespace tolvane
