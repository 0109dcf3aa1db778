/*
 * Parses an absolute URL into its parts and writes it back as text. parse_url cleans the input,
 * then passes one shrinking view through the steps: the scheme comes off the front, fragment and
 * query off the end, the authority off the front, and the remainder is the path. The scheme must
 * come first, because whether it is special changes how the later steps treat slashes, hosts and
 * queries. Parts are percent-encoded as they are stored, so serialize only joins them. The first
 * failing step ends the parse with its error.
 */
#include "core/url.hpp"

#include "core/ascii.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace tolvane {

namespace {

// Gives -1 for a character that is not a hex digit; callers test for a negative value.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Browsers drop leading and trailing C0 controls and spaces, and every tab and
// line break inside, before reading an address; do the same so a page cannot
// hide a different host behind a line break.
std::string strip_ignored_characters(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    // The cast matters where char is signed: bytes from 0x80 up would compare as negative and be
    // trimmed like spaces.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20)
        --end;
    std::string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        char c = text[i];
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        out.push_back(c);
    }
    return out;
}

// The part of the URL that the text goes into; each has its own delimiters that must not appear
// raw.
enum class EncodeSet { Path, Query, SpecialQuery, Fragment, Userinfo };

bool needs_encoding(unsigned char c, EncodeSet set)
{
    // Controls, space, DEL and every byte of a non-ASCII character are encoded in all sets; the
    // switch only decides about printable ASCII.
    if (c <= 0x20 || c >= 0x7F)
        return true;
    switch (set) {
    case EncodeSet::Fragment:
        return c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
        return c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
        return c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::Path:
        return c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
        return c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' || c == '}' || c == '/'
            || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^'
            || c == '|';
    }
    return false;
}

// Works byte by byte, so a two-byte é becomes %C3%A9. No set contains '%', so escapes already in
// the text pass through and are not encoded twice: %20 stays %20.
std::string percent_encode(std::string_view text, EncodeSet set)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (needs_encoding(c, set)) {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0xF]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

// The escaped spelling counts as a dot too; otherwise "%2E" would survive normalize_path as an
// ordinary name.
bool is_single_dot(std::string_view segment)
{
    return segment == "." || ascii_lower(segment) == "%2e";
}

bool is_double_dot(std::string_view segment)
{
    auto lower = ascii_lower(segment);
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// Removes "." and ".." segments; input starts with '/'.
std::string normalize_path(std::string_view path)
{
    std::vector<std::string_view> segments;
    std::size_t pos = 1;
    bool trailing_slash = false;
    // The <= lets a path ending in '/' yield one last empty segment, which keeps its final slash:
    // "/a/" gives "a" and "", joined as "/a/". Empty segments in the middle are kept as well.
    while (pos <= path.size()) {
        std::size_t next = path.find('/', pos);
        if (next == std::string_view::npos)
            next = path.size();
        std::string_view segment = path.substr(pos, next - pos);
        bool last = next == path.size();
        if (is_double_dot(segment)) {
            // A ".." at the root has nothing to remove and is dropped, so "/../a" becomes "/a".
            if (!segments.empty())
                segments.pop_back();
            // A dot segment at the very end stands for a directory, so the result ends in a slash:
            // "/a/b/.." becomes "/a/", while "/a/../b" becomes "/b".
            trailing_slash = last;
        } else if (is_single_dot(segment)) {
            trailing_slash = last;
        } else {
            segments.push_back(segment);
            trailing_slash = false;
        }
        pos = next + 1;
    }
    std::string out;
    for (auto segment : segments) {
        out.push_back('/');
        out.append(segment);
    }
    if (trailing_slash || out.empty())
        out.push_back('/');
    return out;
}

// Returns the host as it is stored. Special schemes get percent-decoding and ASCII lower-casing;
// other schemes keep escapes and case as written. A bracketed address is lower-cased and keeps its
// brackets, so serialize can write it unchanged.
Result<std::string> parse_host(std::string_view raw, bool special)
{
    if (!raw.empty() && raw.front() == '[') {
        if (raw.size() < 3 || raw.back() != ']')
            return fail("invalid IPv6 address");
        for (char c : raw.substr(1, raw.size() - 2)) {
            if (!(hex_value(c) >= 0 || c == ':' || c == '.'))
                return fail("invalid IPv6 address");
        }
        return ascii_lower(raw);
    }
    std::string decoded;
    decoded.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (special && c == '%') {
            // The bounds checks turn an escape cut off by the end of the host, such as "%4", into
            // the same error as a bad digit. A full "%41" gives 4 * 16 + 1 = 65, 'A'.
            int high = i + 1 < raw.size() ? hex_value(raw[i + 1]) : -1;
            int low = i + 2 < raw.size() ? hex_value(raw[i + 2]) : -1;
            if (high < 0 || low < 0)
                return fail("invalid percent-encoding in host");
            decoded.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            decoded.push_back(c);
        }
    }
    // The explicit length is needed because the list begins with a NUL, which would otherwise end
    // the view at once.
    static constexpr std::string_view FORBIDDEN = std::string_view("\0\t\n\r #/:<>?@[\\]^|", 18);
    // The check runs on the decoded text, so an escaped delimiter is caught too: "a%2Fb" decodes
    // to "a/b" and fails. For special schemes a '%' left after decoding, as from "%25", is also
    // refused.
    for (char c : decoded) {
        auto u = static_cast<unsigned char>(c);
        if (FORBIDDEN.find(c) != std::string_view::npos || u < 0x20 || u == 0x7F || (special && c == '%'))
            return fail("invalid host");
    }
    return special ? ascii_lower(decoded) : decoded;
}

// The scheme, lower-cased, comes off the front of rest with its ':'.
Result<std::string> take_scheme(std::string_view& rest)
{
    // Reads the first character unchecked, so rest must not be empty; parse_url makes sure of
    // that. On failure rest is left as it was.
    if (!is_ascii_alpha(rest.front()))
        return fail("relative URL without a base");
    std::size_t colon = 0;
    while (colon < rest.size()
        && (is_ascii_alpha(rest[colon]) || is_ascii_digit(rest[colon]) || rest[colon] == '+' || rest[colon] == '-'
            || rest[colon] == '.'))
        ++colon;
    if (colon == rest.size() || rest[colon] != ':')
        return fail("relative URL without a base");
    std::string scheme = ascii_lower(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
    return scheme;
}

// The fragment and query come off the end first: neither may contain the
// other's marker before it.
void take_fragment_and_query(std::string_view& rest, Url& url, bool special)
{
    // A '?' after the '#' belongs to the fragment: "p#a?b" has the fragment "a?b" and no query. A
    // bare '#' or '?' stores an empty string, which differs from an absent part, and serialize
    // writes the marker back.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = percent_encode(rest.substr(hash + 1), EncodeSet::Fragment);
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = percent_encode(rest.substr(question + 1), special ? EncodeSet::SpecialQuery : EncodeSet::Query);
        rest = rest.substr(0, question);
    }
}

void parse_userinfo(std::string_view userinfo, Url& url)
{
    // The first ':' splits, so later ones belong to the password and are encoded: "u:a:b" gives
    // "u" and "a%3Ab". Without a colon, substr takes the whole text as the username.
    auto split = userinfo.find(':');
    url.username = percent_encode(userinfo.substr(0, split), EncodeSet::Userinfo);
    if (split != std::string_view::npos)
        url.password = percent_encode(userinfo.substr(split + 1), EncodeSet::Userinfo);
}

// The port, kept only when it is not the scheme's default.
Result<void> parse_port(std::string_view text, Url& url)
{
    std::uint32_t value = 0;
    for (char c : text) {
        if (!is_ascii_digit(c))
            return fail("invalid port number");
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checking after each digit keeps value far from overflowing, however long the text: it is
        // at most 65535 before the next multiplication.
        if (value > 65535)
            return fail("invalid port number");
    }
    // Needs url.scheme to be set already. For https, 443 leaves url.port unset, while 8443 is
    // stored.
    auto default_port = default_port_for_scheme(url.scheme);
    if (!default_port || *default_port != value)
        url.port = static_cast<std::uint16_t>(value);
    return {};
}

// host[:port], the host possibly a bracketed IPv6 address.
Result<void> parse_host_and_port(std::string_view authority, Url& url, bool special)
{
    std::string_view host_text = authority;
    std::string_view port_text;
    bool has_port = false;
    std::size_t port_colon = std::string_view::npos;
    if (!authority.empty() && authority.front() == '[') {
        // The colons inside the brackets are not port separators, so the search starts after ']':
        // in "[::1]:8080" it is at index 4 and the port colon at 5.
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return fail("invalid IPv6 address");
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return fail("invalid host");
            port_colon = close + 1;
        }
    } else {
        // The last colon is taken, so in "a:b:80" the host text is "a:b", which parse_host then
        // refuses for its colon.
        port_colon = authority.rfind(':');
    }
    if (port_colon != std::string_view::npos) {
        host_text = authority.substr(0, port_colon);
        port_text = authority.substr(port_colon + 1);
        has_port = true;
    }

    if (host_text.empty() && special && url.scheme != "file")
        return fail("empty host");
    auto host = parse_host(host_text, special);
    if (!host)
        return fail(host.error());
    url.host = std::move(*host);

    // A colon with nothing after it is accepted and sets no port: "host:" reads like "host".
    if (has_port && !port_text.empty())
        return parse_port(port_text, url);
    return {};
}

// The authority, when "//" follows the scheme (always, for web schemes),
// comes off the front of rest.
Result<void> take_authority(std::string_view& rest, Url& url, bool special)
{
    auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };
    // Special schemes do not need the slashes, so "http:example.com" still has the host
    // example.com. For another scheme without "//", rest stays whole and becomes an opaque path.
    bool authority_follows = special ? true : (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/');
    if (!authority_follows)
        return {};
    url.has_authority = true;
    // Web schemes fold any run of slashes before the host, as browsers do;
    // other schemes take exactly the two.
    if (special) {
        while (!rest.empty() && is_slash(rest.front()))
            rest.remove_prefix(1);
    } else {
        rest.remove_prefix(2);
    }
    std::size_t end = 0;
    // The slash that ends the authority stays in rest as the start of the path.
    while (end < rest.size() && !is_slash(rest[end]))
        ++end;
    std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end);

    // The last '@' separates the host, so earlier ones belong to the userinfo: "u:p@q@host" has
    // the password "p%40q" and the host "host".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        parse_userinfo(authority.substr(0, at), url);
        authority.remove_prefix(at + 1);
    }
    return parse_host_and_port(authority, url, special);
}

// What is left is the path.
std::string parse_path(std::string_view rest, const Url& url, bool special)
{
    // Backslashes are turned into slashes before normalizing, so "\a\..\b" becomes "/b". The added
    // slash meets normalize_path's need for a leading '/', and an empty path becomes "/".
    if (special) {
        std::string path(rest);
        std::replace(path.begin(), path.end(), '\\', '/');
        if (path.empty() || path.front() != '/')
            path.insert(path.begin(), '/');
        return percent_encode(normalize_path(path), EncodeSet::Path);
    }
    // With an authority, a non-empty rest begins with '/', because take_authority stopped there;
    // normalize_path relies on it.
    if (url.has_authority && !rest.empty())
        return percent_encode(normalize_path(rest), EncodeSet::Path);
    // an opaque path (mailto:, tel:) or an empty one after an authority
    return percent_encode(rest, url.has_authority ? EncodeSet::Path : EncodeSet::Fragment);
}

} // namespace

// Compares exactly, so the scheme must be in lower case, as take_scheme returns it. The file
// scheme is special but has no default port.
std::optional<std::uint16_t> default_port_for_scheme(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

bool Url::is_special() const
{
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp"
        || scheme == "file";
}

// An explicit port wins; the result is empty when there is neither a stored port nor a known
// default.
std::optional<std::uint16_t> Url::effective_port() const
{
    return port ? port : default_port_for_scheme(scheme);
}

std::string Url::serialize() const
{
    std::string out = scheme;
    out.push_back(':');
    if (has_authority) {
        out.append("//");
        // A password without a username is still written, as ":password@", so that it is not lost.
        if (!username.empty() || !password.empty()) {
            out.append(username);
            if (!password.empty()) {
                out.push_back(':');
                out.append(password);
            }
            out.push_back('@');
        }
        out.append(host);
        if (port) {
            out.push_back(':');
            out.append(std::to_string(*port));
        }
    }
    out.append(path);
    if (query) {
        out.push_back('?');
        out.append(*query);
    }
    if (fragment) {
        out.push_back('#');
        out.append(*fragment);
    }
    return out;
}

Result<Url> parse_url(std::string_view input)
{
    // rest and the views cut from it point into this string, so it must outlive the parsing; the
    // Url itself holds its own strings.
    const std::string text = strip_ignored_characters(input);
    std::string_view rest = text;
    if (rest.empty())
        return fail("empty URL");

    Url url;
    auto scheme = take_scheme(rest);
    if (!scheme)
        return fail(scheme.error());
    url.scheme = std::move(*scheme);
    const bool special = url.is_special();
    take_fragment_and_query(rest, url, special);
    if (auto authority = take_authority(rest, url, special); !authority)
        return fail(authority.error());
    url.path = parse_path(rest, url, special);
    return url;
}

} // namespace tolvane
