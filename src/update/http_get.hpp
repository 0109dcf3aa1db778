#pragma once

// One GET request with the fixed settings of the installer download: https
// only (redirects too, at most 10 in a row), "accept: */*" as the only header
// besides host, time limits for the response head and for each wait for body
// data, the Mozilla root list (plus the development CA in development
// builds), and the proxies of the environment. libcurl implements it on
// Linux, WinHTTP on Windows; the texts are the same.

#include "core/result.hpp"
#include "update/installer_facility.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tolvane {

// Where the body of a successful (2xx) response goes. Each call's error text
// is complete and ends the request unchanged.
class BodySink {
public:
    virtual ~BodySink() = default;
    // The head of a successful response has arrived; nothing was written yet.
    virtual Result<void> begin() = 0;
    virtual Result<void> write(std::span<const std::uint8_t> bytes) = 0;
    // The complete text of a failure of the client while reading the body.
    [[nodiscard]] virtual std::string body_failure_text(std::string_view description) const = 0;
};

// GETs url into sink. Errors: "GET " + url + ": " + the client's description
// when no response head arrives, "HTTP <status> for " + url for a status
// outside 200 to 299 (sink untouched), or the sink's texts.
Result<void> http_get(const std::string& url, BodySink& sink, const DownloadLimits& limits);

} // namespace tolvane
