#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// An absolute URL, parsed the way a browser reads the address bar: for the web
// schemes (http, https, ws, wss, ftp, file) backslashes count as slashes, the
// host is lower-cased, a default port is dropped and dot segments are removed,
// so two spellings of one address compare equal field by field.
struct Url {
    std::string scheme;   // lower-case, without ':'
    std::string username; // as written (percent-encoded)
    std::string password;
    std::string host;     // empty when there is no authority; IPv6 keeps its brackets
    std::optional<std::uint16_t> port; // absent for the scheme's default port
    bool has_authority = false;        // "//" followed the scheme
    std::string path;                  // "/" at least for web schemes
    std::optional<std::string> query;  // without '?'
    std::optional<std::string> fragment; // without '#'

    [[nodiscard]] bool is_special() const;
    // The port actually used: the explicit one, else the scheme's default.
    [[nodiscard]] std::optional<std::uint16_t> effective_port() const;
    [[nodiscard]] std::string serialize() const;
};

// Parses an absolute URL. Never throws; bad input gives an error that says why.
Result<Url> parse_url(std::string_view text);

std::optional<std::uint16_t> default_port_for_scheme(std::string_view scheme);

} // namespace tolvane
