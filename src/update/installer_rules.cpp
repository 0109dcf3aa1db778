/*
 * Pure string functions that decide how installer addresses are accepted and rewritten and that
 * compose the failure texts. They keep no state and do no I/O, so they need no call order. Address
 * rewriting goes through parse_url and serialize, while the text builders only concatenate. A
 * failed request's text is built in two layers: client_failure_text gives the description, which
 * get_failure_text can wrap with the address.
 */
#include "update/installer_rules.hpp"

#include "core/ascii.hpp"
#include "core/url.hpp"
#include "update/http_status.hpp"

namespace tolvane {

bool is_https_address(std::string_view url)
{
    return starts_with_ignoring_ascii_case(url, "https://");
}

std::string https_required_text(std::string_view url)
{
    return "the installer address must use https: " + std::string(url);
}

std::string signature_address(std::string_view url)
{
    // The signature lies beside the installer: the same address with ".sig"
    // after its path, and a path-less address has the path "/" (".sig" on
    // the host itself would name another host). Made from the parsed
    // address, so it names the installer's own scheme, host and port
    // whatever oddities the text holds (extra slashes, characters a parser
    // drops).
    if (auto parsed = parse_url(url)) {
        if (parsed->path.empty())
            parsed->path = "/";
        // The query is a separate field, so "/app.exe?v=2" becomes "/app.exe.sig?v=2".
        parsed->path.append(".sig");
        return parsed->serialize();
    }
    // Fallback for text parse_url rejects: insert ".sig" before the first "?" or "#", or at the
    // end if there is neither.
    std::size_t end = url.find_first_of("?#");
    if (end == std::string_view::npos)
        end = url.size();
    std::string address(url.substr(0, end));
    address.append(".sig");
    address.append(url.substr(end));
    return address;
}

std::optional<std::string> resolve_redirect(std::string_view base, std::string_view location)
{
    // Trim before classifying: a leading blank would fail the letter test below and make an
    // absolute address look relative.
    while (!location.empty() && (location.front() == ' ' || location.front() == '\t'))
        location.remove_prefix(1);
    while (!location.empty() && (location.back() == ' ' || location.back() == '\t'))
        location.remove_suffix(1);
    auto base_url = parse_url(base);
    if (!base_url || location.empty())
        return std::nullopt;
    // A scheme is letters, digits, "+", "-" and "." up to the first ":",
    // before any "/", "?" or "#".
    std::size_t colon = location.find(':');
    // In "a/b:c" the slash at 1 precedes the colon at 3, so it is relative. Reading location[0]
    // relies on the empty check above.
    bool absolute = colon != std::string_view::npos && colon > 0 && location.find_first_of("/?#") > colon
        && is_ascii_alpha(location[0]);
    std::string target;
    if (absolute) {
        target = std::string(location);
    } else {
        std::string origin = base_url->scheme + "://" + base_url->host;
        if (base_url->port)
            origin += ":" + std::to_string(*base_url->port);
        if (location.starts_with("//")) {
            target = base_url->scheme + ":" + std::string(location);
        } else if (location.starts_with('/')) {
            target = origin + std::string(location);
        } else if (location.starts_with('?')) {
            target = origin + base_url->path + std::string(location);
        } else if (location.starts_with('#')) {
            target = origin + base_url->path + (base_url->query ? "?" + *base_url->query : "") + std::string(location);
        } else {
            // Keeps the base path through its last slash: "/files/old.exe" with "new.exe" gives
            // "/files/new.exe". The base query is dropped.
            std::string directory = base_url->path.substr(0, base_url->path.rfind('/') + 1);
            target = origin + directory + std::string(location);
        }
    }
    // Only readability is checked here, not the scheme; a caller that accepts only https must test
    // the result.
    auto parsed = parse_url(target);
    if (!parsed)
        return std::nullopt;
    return parsed->serialize();
}

std::string client_failure_text(ClientFailure failure, const std::optional<std::string>& parsed_url)
{
    // A new ClientFailure value needs its own case, or the description stays empty.
    std::string text;
    switch (failure) {
    case ClientFailure::Builder:
        text = "builder error";
        break;
    case ClientFailure::Request:
        text = "error sending request";
        break;
    case ClientFailure::Redirect:
        text = "error following redirect";
        break;
    case ClientFailure::Body:
        text = "request or response body error";
        break;
    }
    if (parsed_url)
        text += " for url (" + *parsed_url + ")";
    return text;
}

std::string get_failure_text(std::string_view url, std::string_view description)
{
    return "GET " + std::string(url) + ": " + std::string(description);
}

std::string status_failure_text(std::string_view url, int status)
{
    return "HTTP " + http_status_text(status) + " for " + std::string(url);
}

std::string spawn_failure_text(std::string_view path, std::string_view os_text)
{
    return "spawn installer (" + std::string(path) + "): " + std::string(os_text);
}

} // namespace tolvane
