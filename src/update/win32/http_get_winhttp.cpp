// The installer download on WinHTTP. WinHTTP's own checks (host name, dates)
// stay on, but the question "is this chain rooted in a trusted root" is asked
// of our root list instead of the machine's store, so the download trusts
// exactly what the Linux build trusts. Redirects are followed by hand, so
// each target's scheme is checked before it is requested, and a watchdog
// closes the request when a time limit passes (closing is how WinHTTP cancels
// a blocked call).

#include "update/win32/http_get_winhttp.hpp"

#include "core/log.hpp"
#include "core/url.hpp"
#include "core/utf16.hpp"
#include "platform/win32/win32_support.hpp"
#include "update/win32/built_in_roots.hpp"
#include "update/installer_rules.hpp"
#include "update/proxy_rules.hpp"

#include <windows.h>
// After windows.h, which they build on.
#include <wincrypt.h>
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

constexpr int MAX_REDIRECTS = 10;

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

struct CertificateStoreTraits {
    using Type = HCERTSTORE;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type store) noexcept { CertCloseStore(store, 0); }
};
struct CertificateTraits {
    using Type = PCCERT_CONTEXT;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type certificate) noexcept { CertFreeCertificateContext(certificate); }
};
struct ChainEngineTraits {
    using Type = HCERTCHAINENGINE;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type engine) noexcept { CertFreeCertificateChainEngine(engine); }
};
struct ChainTraits {
    using Type = PCCERT_CHAIN_CONTEXT;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type chain) noexcept { CertFreeCertificateChain(chain); }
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

// A certificate store holding exactly the trusted roots.
Result<UniqueHandle<CertificateStoreTraits>> make_root_store(RootList roots)
{
    UniqueHandle<CertificateStoreTraits> store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
    if (!store)
        return fail(last_os_error("CertOpenStore"));
    for (const auto& root : roots) {
        // A root the system cannot read is left out rather than failing
        // every download.
        CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, root.data(), static_cast<DWORD>(root.size()),
            CERT_STORE_ADD_USE_EXISTING, nullptr);
    }
    return store;
}

// The server's chain must end in one of our roots and name the host; the
// errors are for the log of a failed check, the page sees the client's text.
Result<void> check_server_chain(HINTERNET request, const std::wstring& host, HCERTSTORE roots)
{
    PCCERT_CONTEXT server = nullptr;
    DWORD size = sizeof server;
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) || !server)
        return fail(last_os_error("WinHttpQueryOption(WINHTTP_OPTION_SERVER_CERT_CONTEXT)"));
    UniqueHandle<CertificateTraits> certificate(server);

    // Windows builds the chain from our roots alone when they are the
    // engine's exclusive root store. Engines that do not take that setting
    // (Wine's) get them as extra certificates instead; the chain then ends
    // in a root the machine does not trust, which is allowed below only
    // when that root is one of ours.
    CERT_CHAIN_ENGINE_CONFIG config {};
    config.cbSize = sizeof config;
    config.hExclusiveRoot = roots;
    HCERTCHAINENGINE made_engine = nullptr;
    bool exclusive = true;
    if (!CertCreateCertificateChainEngine(&config, &made_engine)) {
        exclusive = false;
        config = {};
        config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, hExclusiveRoot);
        config.cAdditionalStore = 1;
        config.rghAdditionalStore = &roots;
        if (!CertCreateCertificateChainEngine(&config, &made_engine))
            return fail(last_os_error("CertCreateCertificateChainEngine"));
    }
    UniqueHandle<ChainEngineTraits> engine(made_engine);

    char server_authentication[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = { server_authentication };
    CERT_CHAIN_PARA parameters {};
    parameters.cbSize = sizeof parameters;
    parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
    parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT made_chain = nullptr;
    // The server's own store carries the intermediates it sent.
    if (!CertGetCertificateChain(engine.get(), certificate.get(), nullptr, certificate.get()->hCertStore, &parameters,
            0, nullptr, &made_chain))
        return fail(last_os_error("CertGetCertificateChain"));
    UniqueHandle<ChainTraits> chain(made_chain);

    const DWORD tolerated = exclusive ? 0 : CERT_TRUST_IS_UNTRUSTED_ROOT;
    if ((chain.get()->TrustStatus.dwErrorStatus & ~(tolerated | CERT_TRUST_REVOCATION_STATUS_UNKNOWN)) != 0)
        return fail("server certificate: chain status " + std::to_string(chain.get()->TrustStatus.dwErrorStatus));

    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl {};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    // The name, dates and usage are still checked.
    ssl.fdwChecks = exclusive ? 0 : SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    std::wstring name = host;
    ssl.pwszServerName = name.data();
    CERT_CHAIN_POLICY_PARA policy {};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status {};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status))
        return fail(last_os_error("CertVerifyCertificateChainPolicy"));
    if (status.dwError != 0)
        return fail(os_error("server certificate", status.dwError));
    // Either way the chain's last element must itself be one of ours.
    const CERT_SIMPLE_CHAIN* simple = chain.get()->cChain > 0 ? chain.get()->rgpChain[0] : nullptr;
    if (!simple || simple->cElement == 0)
        return fail("server certificate: empty chain");
    PCCERT_CONTEXT top = simple->rgpElement[simple->cElement - 1]->pCertContext;
    UniqueHandle<CertificateTraits> found(
        CertFindCertificateInStore(roots, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, top, nullptr));
    if (!found)
        return fail("server certificate: the chain does not end in a trusted root");
    return {};
}

struct Hop {
    Url url;
    std::string text; // the address as parsed, for the client's texts
};

enum class Outcome { Done, Redirect };

class Exchange {
public:
    Exchange(const std::string& url, BodySink& sink, const DownloadLimits& limits, HCERTSTORE roots)
        : m_url(url)
        , m_sink(sink)
        , m_limits(limits)
        , m_roots(roots)
    {
    }

    // One request; on a redirect, next holds the target.
    Result<Outcome> run(const Hop& hop, std::string& next)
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

        auto proxy = https_proxy_setting(host, environment_variable);
        std::optional<ProxyAddress> proxy_address;
        if (proxy) {
            auto parsed = parse_proxy_address(*proxy);
            // WinHTTP speaks to http proxies only.
            if (!parsed)
                return request_failure("proxy " + *proxy + ": " + parsed.error().message);
            if (parsed->scheme != "http")
                return request_failure("proxy " + *proxy + ": only http proxies can be used");
            proxy_address = std::move(*parsed);
        }
        std::wstring proxy_name;
        if (proxy_address) {
            std::string name = proxy_address->host.find(':') != std::string::npos ? "[" + proxy_address->host + "]"
                                                                                  : proxy_address->host;
            proxy_name = wide(name + ":" + std::to_string(proxy_address->port));
        }
        // No agent: no user-agent header goes out.
        UniqueInternet session(
            WinHttpOpen(nullptr, proxy_address ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
                proxy_address ? proxy_name.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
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

        DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        // The chain is checked against our roots below; WinHTTP still checks
        // the name and the dates.
        DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never)
            || (hop.url.scheme == "https"
                && !WinHttpSetOption(request.get(), WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security)))
            return call_failure("WinHttpSetOption");
        if (proxy_address && !proxy_address->username.empty()) {
            std::wstring user = wide(proxy_address->username);
            std::wstring password = wide(proxy_address->password);
            WinHttpSetOption(
                request.get(), WINHTTP_OPTION_PROXY_USERNAME, user.data(), static_cast<DWORD>(user.size()));
            WinHttpSetOption(
                request.get(), WINHTTP_OPTION_PROXY_PASSWORD, password.data(), static_cast<DWORD>(password.size()));
        }
        // Each call's own limit backs up the watchdog (Wine does not cancel
        // a blocked call when its handle is closed). The wait for the head
        // has a limit of its own besides the receive timeout.
        const int head_ms = static_cast<int>(m_limits.response_head.count());
        WinHttpSetTimeouts(request.get(), head_ms, head_ms, head_ms, head_ms);
        DWORD head_wait = static_cast<DWORD>(head_ms);
        WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_wait, sizeof head_wait);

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
            if (auto begun = m_sink.begin(); !begun)
                return fail(begun.error());
            WinHttpSetTimeouts(request.get(), head_ms, head_ms, head_ms, static_cast<int>(m_limits.body_stall.count()));
            std::vector<std::uint8_t> buffer(INSTALLER_CHUNK_SIZE);
            for (;;) {
                // Asking what has arrived first makes each read return what
                // is there instead of waiting for a full chunk.
                DWORD available = 0;
                watchdog.arm(m_limits.body_stall);
                bool ok = WinHttpQueryDataAvailable(request.get(), &available);
                DWORD read = 0;
                if (ok && available > 0) {
                    const DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(buffer.size()));
                    ok = WinHttpReadData(request.get(), buffer.data(), wanted, &read);
                }
                watchdog.disarm();
                if (!ok || watchdog.fired()) {
                    log_line("[update] " + hop.text + ": "
                        + (watchdog.fired() ? std::string("no body data in time")
                                            : os_error("WinHttpReadData", GetLastError()).message));
                    return fail(m_sink.body_failure_text(client_failure_text(ClientFailure::Body, hop.text)));
                }
                if (read == 0)
                    return Outcome::Done;
                if (auto written = m_sink.write({ buffer.data(), read }); !written)
                    return fail(written.error());
            }
        }

        std::optional<std::string> location;
        if (status >= 300 && status <= 399) {
            DWORD bytes = 0;
            WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                WINHTTP_NO_OUTPUT_BUFFER, &bytes, WINHTTP_NO_HEADER_INDEX);
            if (bytes > 0) {
                std::u16string value(bytes / sizeof(wchar_t) + 1, u'\0');
                if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                        value.data(), &bytes, WINHTTP_NO_HEADER_INDEX)) {
                    value.resize(bytes / sizeof(wchar_t));
                    if (auto text = utf8_from_utf16(value))
                        location = resolve_redirect(hop.text, *text);
                }
            }
        }
        if (!location)
            return fail(status_failure_text(m_url, static_cast<int>(status)));
        next = std::move(*location);
        return Outcome::Redirect;
    }

private:
    const std::string& m_url;
    BodySink& m_sink;
    const DownloadLimits& m_limits;
    HCERTSTORE m_roots;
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

} // namespace

Result<void> http_get_trusting(
    const std::string& url, BodySink& sink, const DownloadLimits& limits, RootList trusted_roots)
{
    auto builder_failure = [&] { return fail(get_failure_text(url, client_failure_text(ClientFailure::Builder, {}))); };
    auto roots = make_root_store(trusted_roots);
    if (!roots)
        return builder_failure();
    Exchange exchange(url, sink, limits, roots->get());

    std::string address = url;
    for (int redirects = 0;; ++redirects) {
        auto hop = parse_hop(address);
        if (!hop)
            return builder_failure();
        std::string next;
        auto outcome = exchange.run(*hop, next);
        if (!outcome)
            return fail(outcome.error());
        if (*outcome == Outcome::Done)
            return {};
        if (redirects == MAX_REDIRECTS || !is_https_address(next)) {
            auto target = parse_hop(next);
            return fail(get_failure_text(url,
                client_failure_text(ClientFailure::Redirect,
                    target ? std::optional<std::string>(target->text) : std::optional<std::string>(next))));
        }
        address = std::move(next);
    }
}

} // namespace tolvane::win32

namespace tolvane {

Result<void> http_get(const std::string& url, BodySink& sink, const DownloadLimits& limits)
{
    return win32::http_get_trusting(url, sink, limits, built_in_roots());
}

} // namespace tolvane
