#pragma once

// The portable rules of the installer download: which addresses are
// accepted, where the signature lives, and the texts a failed download
// reports. Shared by every platform's back end so the texts match.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// From the installer's start to the application's exit request: time for the
// installer to come up before the application it replaces goes away.
inline constexpr std::chrono::milliseconds INSTALLER_EXIT_DELAY { 500 };

// Body pieces are read and written in chunks of at most this size.
inline constexpr std::size_t INSTALLER_CHUNK_SIZE = 8192;

// True when url begins with "https://", the scheme compared without regard
// to letter case.
bool is_https_address(std::string_view url);

// The refusal of an address without the https scheme.
std::string https_required_text(std::string_view url);

// Where the detached signature of the installer at url lives: the same
// address with ".sig" after its path (before any query or fragment); an
// address without a path has the path "/", so https://host signs as
// https://host/.sig.
std::string signature_address(std::string_view url);

// The absolute address a redirect's Location names, resolved against the
// address that answered with it (absolute, scheme-relative "//host/…",
// path-absolute "/…" or relative forms); nothing when it cannot be read.
std::optional<std::string> resolve_redirect(std::string_view base, std::string_view location);

// How an HTTP request failed, as the client describes it.
enum class ClientFailure {
    Builder, // the address cannot be used
    Request, // connection, TLS or time limit before the response head
    Redirect, // too many redirects, or one to a scheme other than https
    Body, // reading the body failed or stalled
};

// "error sending request for url (https://host/path)" and the like; without
// the parsed address when the client never got that far.
std::string client_failure_text(ClientFailure failure, const std::optional<std::string>& parsed_url);

// "GET " + url + ": " + description, url as the page sent it.
std::string get_failure_text(std::string_view url, std::string_view description);

// "HTTP 404 Not Found for " + url, url as the page sent it.
std::string status_failure_text(std::string_view url, int status);

// "spawn installer (" + path + "): " + OS text.
std::string spawn_failure_text(std::string_view path, std::string_view os_text);

} // namespace tolvane
