// The installer download on WinHTTP. WinHTTP's own checks (host name, dates)
// stay on, but the question "is this chain rooted in a trusted root" is asked
// of our root list instead of the machine's store (chain_check_win32.cpp).
// Redirects are followed by hand (update/redirect_loop.hpp), and a watchdog
// closes the request when a time limit passes (closing is how WinHTTP cancels
// a blocked call).

#include "update/win32/http_get_winhttp.hpp"

#include "core/log.hpp"
#include "core/url.hpp"
#include "core/utf16.hpp"
#include "platform/win32/win32_support.hpp"
#include "update/installer_rules.hpp"
#include "update/proxy_rules.hpp"
#include "update/redirect_loop.hpp"
#include "update/win32/built_in_roots.hpp"
#include "update/win32/chain_check_win32.hpp"

#include <windows.h>
// After windows.h, which it builds on.
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tolvane::win32 {

namespace {

using Clock = std::chrono::steady_clock;

class UniqueInternet {
public:
    explicit UniqueInternet(HINTERNET handle = nullptr) noexcept
        : m_handle(handle)
    {
    }
    UniqueInternet(const UniqueInternet&) = delete;
    UniqueInternet& operator=(const UniqueInternet&) = delete;
    ~UniqueInternet() { close(); }
    [[nodiscard]] HINTERNET get() const noexcept { return m_handle.load(); }
    explicit operator bool() const noexcept { return get() != nullptr; }
    // Safe from any thread, once: the watchdog and the owner may race here.
    void close() noexcept
    {
        if (HINTERNET handle = m_handle.exchange(nullptr))
            WinHttpCloseHandle(handle);
    }

private:
    std::atomic<HINTERNET> m_handle;
};

// Cancels the request it watches once its time runs out; re-armed for each
// wait. The thread ends with the object.
class Watchdog {
public:
    explicit Watchdog(UniqueInternet& request)
        : m_request(request)
        , m_thread([this] { run(); })
    {
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_one();
        m_thread.join();
    }

    void arm(std::chrono::milliseconds limit)
    {
        {
            std::lock_guard lock(m_mutex);
            m_deadline = Clock::now() + limit;
        }
        m_changed.notify_one();
    }
    void disarm()
    {
        std::lock_guard lock(m_mutex);
        m_deadline.reset();
    }
    [[nodiscard]] bool fired() const { return m_fired.load(); }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            if (!m_deadline) {
                m_changed.wait(lock);
                continue;
            }
            if (Clock::now() >= *m_deadline) {
                m_fired = true;
                m_deadline.reset();
                m_request.close();
                continue;
            }
            m_changed.wait_until(lock, *m_deadline);
        }
    }

    UniqueInternet& m_request;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Clock::time_point> m_deadline;
    bool m_stopping = false;
    std::atomic<bool> m_fired { false };
    std::thread m_thread; // last: starts once everything above exists
};

std::optional<std::string> environment_variable(const std::string& name)
{
    const std::wstring wide_name = wide(name);
    DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0)
        return std::nullopt;
    std::u16string value(size, u'\0');
    size = GetEnvironmentVariableW(wide_name.c_str(), reinterpret_cast<wchar_t*>(value.data()), size);
    value.resize(size);
    auto utf8 = utf8_from_utf16(value);
    if (!utf8)
        return std::nullopt;
    return std::move(*utf8);
}

struct Hop {
    Url url;
    std::string text; // the address as parsed, for the client's texts
};

std::optional<Hop> parse_hop(const std::string& address)
{
    auto url = parse_url(address);
    if (!url || (url->scheme != "https" && url->scheme != "http") || url->host.empty())
        return std::nullopt;
    Hop hop { *url, {} };
    hop.url.fragment.reset();
    hop.text = hop.url.serialize();
    return hop;
}

// The proxy of the environment for a request to host, if any. The errors
// are causes for the log.
Result<std::optional<ProxyAddress>> proxy_for(const std::string& host)
{
    auto proxy = https_proxy_setting(host, environment_variable);
    if (!proxy)
        return std::optional<ProxyAddress>();
    auto parsed = parse_proxy_address(*proxy);
    // WinHTTP speaks to http proxies only.
    if (!parsed)
        return fail("proxy " + *proxy + ": " + parsed.error().message);
    if (parsed->scheme != "http")
        return fail("proxy " + *proxy + ": only http proxies can be used");
    return std::optional<ProxyAddress>(std::move(*parsed));
}

HINTERNET open_session(const std::optional<ProxyAddress>& proxy)
{
    std::wstring proxy_name;
    if (proxy) {
        std::string name = proxy->host.find(':') != std::string::npos ? "[" + proxy->host + "]" : proxy->host;
        proxy_name = wide(name + ":" + std::to_string(proxy->port));
    }
    // No agent: no user-agent header goes out.
    return WinHttpOpen(nullptr, proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
        proxy ? proxy_name.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
}

// Redirects by hand, our roots instead of the machine's, the proxy's
// credentials and the time limits. False when an option WinHTTP must take
// is refused.
bool configure_request(
    HINTERNET request, const Hop& hop, const std::optional<ProxyAddress>& proxy, const DownloadLimits& limits)
{
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    // The chain is checked against our roots after sending; WinHTTP still
    // checks the name and the dates.
    DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    if (!WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never)
        || (hop.url.scheme == "https"
            && !WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security)))
        return false;
    if (proxy && !proxy->username.empty()) {
        std::wstring user = wide(proxy->username);
        std::wstring password = wide(proxy->password);
        WinHttpSetOption(request, WINHTTP_OPTION_PROXY_USERNAME, user.data(), static_cast<DWORD>(user.size()));
        WinHttpSetOption(request, WINHTTP_OPTION_PROXY_PASSWORD, password.data(), static_cast<DWORD>(password.size()));
        // Sent with the first request, as the Linux client does: a proxy
        // that answers 407 to a tunnel request ends the connection, and the
        // request fails before any answer could be read.
        WinHttpSetCredentials(
            request, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC, user.c_str(), password.c_str(), nullptr);
    }
    // Each call's own limit backs up the watchdog (Wine does not cancel a
    // blocked call when its handle is closed). The wait for the head has a
    // limit of its own besides the receive timeout.
    const int head_ms = static_cast<int>(limits.response_head.count());
    WinHttpSetTimeouts(request, head_ms, head_ms, head_ms, head_ms);
    DWORD head_wait = static_cast<DWORD>(head_ms);
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_wait, sizeof head_wait);
    return true;
}

// The absolute address a redirect response's Location names, if it names
// one that can be read.
std::optional<std::string> redirect_location(HINTERNET request, const Hop& hop)
{
    DWORD bytes = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &bytes,
        WINHTTP_NO_HEADER_INDEX);
    if (bytes == 0)
        return std::nullopt;
    std::u16string value(bytes / sizeof(wchar_t) + 1, u'\0');
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &bytes,
            WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    value.resize(bytes / sizeof(wchar_t));
    auto text = utf8_from_utf16(value);
    if (!text)
        return std::nullopt;
    return resolve_redirect(hop.text, *text);
}

class Exchange {
public:
    Exchange(const std::string& url, BodySink& sink, const DownloadLimits& limits, HCERTSTORE roots)
        : m_url(url)
        , m_sink(sink)
        , m_limits(limits)
        , m_roots(roots)
    {
    }

    // One request: nothing once the body is delivered, else the target of
    // the redirect.
    Result<std::optional<std::string>> run(const Hop& hop)
    {
        // Once the watchdog exists, a failed call may be its doing.
        std::function<bool()> timed_out = [] { return false; };
        // The page sees the client's fixed text; the log keeps the cause.
        auto request_failure = [&](std::string_view cause) {
            log_line("[update] " + hop.text + ": " + std::string(cause));
            return fail(get_failure_text(m_url, client_failure_text(ClientFailure::Request, hop.text)));
        };
        auto call_failure = [&](std::string_view call) {
            const DWORD code = GetLastError();
            if (timed_out())
                return request_failure("no response head in time");
            return request_failure(os_error(call, code).message);
        };
        std::string host = hop.url.host;
        if (host.size() >= 2 && host.front() == '[')
            host = host.substr(1, host.size() - 2);
        std::wstring wide_host = wide(host);

        auto proxy = proxy_for(host);
        if (!proxy)
            return request_failure(proxy.error().message);
        UniqueInternet session(open_session(*proxy));
        if (!session)
            return call_failure("WinHttpOpen");
        UniqueInternet connection(
            WinHttpConnect(session.get(), wide_host.c_str(), hop.url.effective_port().value_or(443), 0));
        if (!connection)
            return call_failure("WinHttpConnect");
        std::string target = hop.url.path + (hop.url.query ? "?" + *hop.url.query : "");
        std::wstring wide_target = wide(target);
        const wchar_t* accept[] = { L"*/*", nullptr };
        UniqueInternet request(WinHttpOpenRequest(connection.get(), L"GET", wide_target.c_str(), nullptr,
            WINHTTP_NO_REFERER, accept, hop.url.scheme == "https" ? WINHTTP_FLAG_SECURE : 0));
        if (!request)
            return call_failure("WinHttpOpenRequest");
        if (!configure_request(request.get(), hop, *proxy, m_limits))
            return call_failure("WinHttpSetOption");

        Watchdog watchdog(request);
        timed_out = [&watchdog] { return watchdog.fired(); };
        watchdog.arm(m_limits.response_head);
        if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
            return call_failure("WinHttpSendRequest");
        if (hop.url.scheme == "https") {
            if (auto trusted = check_server_chain(request.get(), wide_host, m_roots); !trusted)
                return watchdog.fired() ? request_failure("no response head in time")
                                        : request_failure(trusted.error().message);
        }
        if (!WinHttpReceiveResponse(request.get(), nullptr))
            return call_failure("WinHttpReceiveResponse");
        DWORD status = 0;
        DWORD size = sizeof status;
        if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
            return call_failure("WinHttpQueryHeaders");
        watchdog.disarm();

        if (status >= 200 && status <= 299) {
            if (auto read = read_body(request.get(), watchdog, hop); !read)
                return fail(read.error());
            return std::optional<std::string>();
        }
        std::optional<std::string> location;
        if (status >= 300 && status <= 399)
            location = redirect_location(request.get(), hop);
        if (!location)
            return fail(status_failure_text(m_url, static_cast<int>(status)));
        return location;
    }

private:
    // The body of a successful response into the sink, each wait for data
    // limited by the watchdog.
    Result<void> read_body(HINTERNET request, Watchdog& watchdog, const Hop& hop)
    {
        if (auto begun = m_sink.begin(); !begun)
            return fail(begun.error());
        const int head_ms = static_cast<int>(m_limits.response_head.count());
        WinHttpSetTimeouts(request, head_ms, head_ms, head_ms, static_cast<int>(m_limits.body_stall.count()));
        std::vector<std::uint8_t> buffer(INSTALLER_CHUNK_SIZE);
        for (;;) {
            // Asking what has arrived first makes each read return what is
            // there instead of waiting for a full chunk.
            DWORD available = 0;
            watchdog.arm(m_limits.body_stall);
            bool ok = WinHttpQueryDataAvailable(request, &available);
            DWORD read = 0;
            if (ok && available > 0) {
                const DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(buffer.size()));
                ok = WinHttpReadData(request, buffer.data(), wanted, &read);
            }
            watchdog.disarm();
            if (!ok || watchdog.fired()) {
                log_line("[update] " + hop.text + ": "
                    + (watchdog.fired() ? std::string("no body data in time")
                                        : os_error("WinHttpReadData", GetLastError()).message));
                return fail(m_sink.body_failure_text(client_failure_text(ClientFailure::Body, hop.text)));
            }
            if (read == 0)
                return {};
            if (auto written = m_sink.write({ buffer.data(), read }); !written)
                return fail(written.error());
        }
    }

    const std::string& m_url;
    BodySink& m_sink;
    const DownloadLimits& m_limits;
    HCERTSTORE m_roots;
};

} // namespace

Result<void> http_get_trusting(
    const std::string& url, BodySink& sink, const DownloadLimits& limits, RootList trusted_roots)
{
    auto builder_failure = [&] { return fail(get_failure_text(url, client_failure_text(ClientFailure::Builder, {}))); };
    auto roots = make_root_store(trusted_roots);
    if (!roots)
        return builder_failure();
    Exchange exchange(url, sink, limits, roots->get());
    auto request = [&](const std::string& address) -> Result<std::optional<std::string>> {
        auto hop = parse_hop(address);
        if (!hop)
            return builder_failure();
        return exchange.run(*hop);
    };
    // A target this client cannot parse is named as the server wrote it.
    auto describe = [](const std::string& address) {
        auto target = parse_hop(address);
        return std::optional<std::string>(target ? target->text : address);
    };
    return follow_redirects(url, request, describe);
}

} // namespace tolvane::win32

namespace tolvane {

Result<void> http_get(const std::string& url, BodySink& sink, const DownloadLimits& limits)
{
    return win32::http_get_trusting(url, sink, limits, built_in_roots());
}

} // namespace tolvane
