#include "update/http_get.hpp"

#include "core/ascii.hpp"
#include "core/unique_handle.hpp"
#include "update/installer_rules.hpp"
#include "update/redirect_loop.hpp"

#include <curl/curl.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

namespace tolvane {

namespace {

using Clock = std::chrono::steady_clock;

// The bundle of Debian's ca-certificates package: the Mozilla root program's
// list. Nothing else is trusted in a release build.
constexpr const char* SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";

// A redirect or error response's body is read only to keep the exchange
// well-formed; a server that sends more than this is cut off.
constexpr std::size_t DISCARDED_BODY_LIMIT = 64 * 1024;

void free_curl_text(char* text) noexcept
{
    curl_free(text);
}
using UniqueCurl = UniqueHandle<CURL*, curl_easy_cleanup>;
using UniqueCurlUrl = UniqueHandle<CURLU*, curl_url_cleanup>;
using UniqueCurlList = UniqueHandle<curl_slist*, curl_slist_free_all>;
using UniqueCurlText = UniqueHandle<char*, free_curl_text>;

// curl_global_init is not thread-safe on every libcurl build; once is enough.
void initialise_curl_once()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The address as the client parses it, or nothing when it cannot be used.
std::optional<std::string> parse_address(const std::string& url)
{
    UniqueCurlUrl handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    // Host names compare without case; the address is reported, and
    // requested, with the host in lower case as a URL parser normalises it.
    char* host = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        UniqueCurlText owned_host(host);
        curl_url_set(handle.get(), CURLUPART_HOST, ascii_lower(host).c_str(), 0);
    }
    char* text = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_URL, &text, 0) != CURLUE_OK)
        return std::nullopt;
    UniqueCurlText owned(text);
    return std::string(text);
}

#ifdef TOLVANE_DEV_CA_FILE
// Development builds also trust the local development CA, next to the
// system bundle (never instead of it).
std::string development_trust_bundle()
{
    std::string bundle;
    for (const char* path : { SYSTEM_CA_BUNDLE, TOLVANE_DEV_CA_FILE }) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        bundle += text.str();
        bundle += '\n';
    }
    return bundle;
}
#endif

// The state of one request (one hop of a redirect chain).
struct Exchange {
    Exchange(BodySink& sink, const DownloadLimits& limits, CURL* handle)
        : sink(sink)
        , limits(limits)
        , handle(handle)
    {
    }

    BodySink& sink;
    const DownloadLimits& limits;
    CURL* handle = nullptr;
    Clock::time_point started = Clock::now();
    Clock::time_point last_data = started;
    bool head_arrived = false;
    long status = 0;
    std::size_t discarded = 0;
    std::optional<Error> sink_error;

    [[nodiscard]] bool successful() const { return status >= 200 && status <= 299; }
};

size_t on_header(char* data, size_t size, size_t count, void* context)
{
    auto& exchange = *static_cast<Exchange*>(context);
    std::string_view line(data, size * count);
    // Only the blank line that ends the head matters; trailers after a
    // chunked body end with one too and must not start the body again.
    if (exchange.head_arrived || (line != "\r\n" && line != "\n"))
        return size * count;
    long status = 0;
    curl_easy_getinfo(exchange.handle, CURLINFO_RESPONSE_CODE, &status);
    // An informational head is followed by the real one.
    if (status < 200)
        return size * count;
    exchange.status = status;
    exchange.head_arrived = true;
    exchange.last_data = Clock::now();
    if (exchange.successful()) {
        if (auto begun = exchange.sink.begin(); !begun) {
            exchange.sink_error = begun.error();
            return 0;
        }
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* context)
{
    auto& exchange = *static_cast<Exchange*>(context);
    std::size_t length = size * count;
    exchange.last_data = Clock::now();
    if (!exchange.successful()) {
        exchange.discarded += length;
        return exchange.discarded > DISCARDED_BODY_LIMIT ? 0 : length;
    }
    // libcurl hands over at most CURL_MAX_WRITE_SIZE (16 KiB) at a time;
    // passing it on in chunks of our own size keeps each write bounded.
    for (std::size_t offset = 0; offset < length; offset += INSTALLER_CHUNK_SIZE) {
        std::size_t piece = std::min(INSTALLER_CHUNK_SIZE, length - offset);
        auto written = exchange.sink.write({ reinterpret_cast<const std::uint8_t*>(data) + offset, piece });
        if (!written) {
            exchange.sink_error = written.error();
            return 0;
        }
    }
    return length;
}

// libcurl calls this about once a second even while nothing arrives, which
// is what lets the two waits be limited separately.
int on_progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& exchange = *static_cast<Exchange*>(context);
    auto now = Clock::now();
    bool expired = exchange.head_arrived ? now - exchange.last_data > exchange.limits.body_stall
                                         : now - exchange.started > exchange.limits.response_head;
    return expired ? 1 : 0;
}

Result<void> configure(CURL* handle, curl_slist* headers, const DownloadLimits& limits)
{
    bool ok = true;
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(handle, option, value) == CURLE_OK; };
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are followed by hand, so each target's scheme is checked
    // before it is requested.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_HTTPHEADER, headers);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
#ifdef TOLVANE_DEV_CA_FILE
    static const std::string bundle = development_trust_bundle();
    curl_blob blob { const_cast<char*>(bundle.data()), bundle.size(), CURL_BLOB_NOCOPY };
    set(CURLOPT_CAINFO_BLOB, &blob);
#else
    set(CURLOPT_CAINFO, SYSTEM_CA_BUNDLE);
#endif
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.response_head.count()));
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_XFERINFOFUNCTION, &on_progress);
    // Proxies: libcurl reads https_proxy/HTTPS_PROXY, all_proxy/ALL_PROXY and
    // no_proxy/NO_PROXY by itself (http_proxy only for plain http, which is
    // never requested here).
    if (!ok)
        return fail("curl_easy_setopt failed");
    return {};
}

} // namespace

Result<void> http_get(const std::string& url, BodySink& sink, const DownloadLimits& limits)
{
    initialise_curl_once();
    UniqueCurl handle(curl_easy_init());
    // "accept: */*" is the only header besides host: libcurl adds no user
    // agent and no accept-encoding unless asked, so the body arrives as the
    // server stores it and the signature covers exactly those bytes.
    UniqueCurlList headers(curl_slist_append(nullptr, "accept: */*"));
    if (!handle || !headers)
        return fail(get_failure_text(url, client_failure_text(ClientFailure::Builder, std::nullopt)));
    if (auto configured = configure(handle.get(), headers.get(), limits); !configured)
        return fail(get_failure_text(url, client_failure_text(ClientFailure::Builder, std::nullopt)));

    auto request = [&](const std::string& address) -> Result<std::optional<std::string>> {
        auto parsed = parse_address(address);
        if (!parsed)
            return fail(get_failure_text(url, client_failure_text(ClientFailure::Builder, std::nullopt)));

        Exchange exchange(sink, limits, handle.get());
        curl_easy_setopt(handle.get(), CURLOPT_URL, parsed->c_str());
        curl_easy_setopt(handle.get(), CURLOPT_HEADERDATA, &exchange);
        curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &exchange);
        curl_easy_setopt(handle.get(), CURLOPT_XFERINFODATA, &exchange);
        CURLcode code = curl_easy_perform(handle.get());

        if (exchange.sink_error)
            return fail(*exchange.sink_error);
        if (!exchange.head_arrived) {
            bool unusable = code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT;
            return fail(get_failure_text(
                url, client_failure_text(unusable ? ClientFailure::Builder : ClientFailure::Request, parsed)));
        }
        if (exchange.successful()) {
            if (code != CURLE_OK)
                return fail(sink.body_failure_text(client_failure_text(ClientFailure::Body, parsed)));
            return std::optional<std::string>();
        }

        char* location = nullptr;
        curl_easy_getinfo(handle.get(), CURLINFO_REDIRECT_URL, &location);
        if (exchange.status < 300 || exchange.status > 399 || !location)
            return fail(status_failure_text(url, static_cast<int>(exchange.status)));
        return std::optional<std::string>(location);
    };
    return follow_redirects(url, request, parse_address);
}

} // namespace tolvane
