#pragma once

// The installer download's HTTP client on Windows (WinHTTP). The server's
// certificate chain is checked against a given set of roots rather than the
// machine's store; http_get (update/http_get.hpp) uses the built-in list.
// Windows builds only.

#include "update/http_get.hpp"

#include <cstdint>
#include <span>

namespace tolvane::win32 {

using RootList = std::span<const std::span<const std::uint8_t>>;

Result<void> http_get_trusting(
    const std::string& url, BodySink& sink, const DownloadLimits& limits, RootList trusted_roots);

} // namespace tolvane::win32
