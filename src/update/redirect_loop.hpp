#pragma once

// The redirect chain of the installer download, shared by every HTTP client
// so the limits and texts match: each client performs one request at a time,
// the loop decides whether a redirect is followed.

#include "core/result.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tolvane {

// Redirects followed in a row; the next one fails the download.
inline constexpr int MAX_REDIRECTS = 10;

// One request of the chain: nothing once the body has been delivered, else
// the absolute address the redirect points to. Its errors end the download
// unchanged.
using RequestOnce = std::function<Result<std::optional<std::string>>(const std::string& address)>;

// An address as the client names it in its texts; nothing when the client
// does not name it.
using DescribeAddress = std::function<std::optional<std::string>(const std::string& address)>;

// Requests url, then each redirect's target while it is https and the limit
// allows. A refused redirect fails with "GET " + url + ": error following
// redirect", followed by " for url (target)" when describe names the target.
Result<void> follow_redirects(const std::string& url, const RequestOnce& request, const DescribeAddress& describe);

} // namespace tolvane
