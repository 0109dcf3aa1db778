// The Windows installer download against a real local https server under
// Wine: WinHTTP with our own root list, the redirect and time-limit rules,
// the Authenticode check of the publisher, and the launch of the checked
// file. The server and its stand-in installers come from run-with-server.sh.

#include "config/application_config.hpp"
#include "core/json.hpp"
#include "core/utf16.hpp"
#include "update/win32/http_get_winhttp.hpp"
#include "update/win32/installer_facility_win32.hpp"
#include "update/win32/installer_launch_win32.hpp"

#include <windows.h>
// After windows.h, which it builds on.
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

using namespace tolvane;

namespace {

constexpr const char* PUBLISHER = "tolvane test publisher";

// An unset variable comes back as an empty string, because building a std::string from a null
// pointer is undefined. SetUp relies on this to notice that no server was given.
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Converts to UTF-16 and copies it unit by unit. Windows has a 16-bit wchar_t, so each unit fits
// and a surrogate pair stays two units.
std::wstring wide(const std::string& text)
{
    std::u16string converted = utf16_from_utf8(text);
    return std::wstring(converted.begin(), converted.end());
}

// The path is UTF-8 and is widened before opening, so a temporary folder with non-ASCII letters
// works. Binary mode keeps the bytes of an executable unchanged. A file that cannot be opened
// reads as empty text, not as an error.
std::string read_file(const std::string& path)
{
    std::ifstream file(wide(path).c_str(), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// DER certificates of a PEM file.
std::vector<std::vector<std::uint8_t>> read_pem_certificates(const std::string& path)
{
    std::vector<std::vector<std::uint8_t>> certificates;
    std::string pem = read_file(path);
    const std::string begin = "-----BEGIN CERTIFICATE-----";
    const std::string end = "-----END CERTIFICATE-----";
    // Each search starts one character past the previous begin marker, so a file with several
    // certificates yields them all in file order.
    for (std::size_t at = pem.find(begin); at != std::string::npos; at = pem.find(begin, at + 1)) {
        std::size_t stop = pem.find(end, at);
        // The block keeps both marker lines, which the BASE64HEADER format needs. With begin at 0
        // and the 25-character end marker at 100, the length is 100 + 25 - 0 = 125.
        std::string block = pem.substr(at, stop + end.size() - at);
        DWORD size = 0;
        // The first call has no buffer and only asks for the size; the second one decodes. A block
        // that does not decode is left out of the result.
        CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
            nullptr, nullptr);
        std::vector<std::uint8_t> der(size);
        if (size
            && CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                der.data(), &size, nullptr, nullptr))
            certificates.push_back(std::move(der));
    }
    return certificates;
}

// Collects a body in memory and counts how often a transfer began. Tests use the count to tell a
// failure before the body (begun stays 0) from one in the middle of it. Bytes are appended, so a
// sink used for two transfers keeps what both delivered.
class MemorySink final : public BodySink {
public:
    Result<void> begin() override
    {
        ++begun;
        return {};
    }
    Result<void> write(std::span<const std::uint8_t> bytes) override
    {
        body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
    }
    // This prefix marks an error that was worded by the sink. A stalled body reports "write
    // memory: ...", while a failure before the body starts with "GET ...".
    [[nodiscard]] std::string body_failure_text(std::string_view description) const override
    {
        return "write memory: " + std::string(description);
    }
    int begun = 0;
    std::string body;
};

// The suite setup reads the environment and the certificates once; SetUp then gives each test an
// empty target path and a fresh configuration. Two separate trusts are involved: s_roots is passed
// to the https client by the tests, while the code-signing root goes into the user's Windows store
// for the signature check.
class InstallerDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_fixtures = environment("TOLVANE_TEST_FIXTURES");
        s_server = environment("TOLVANE_TEST_SERVER");
        for (auto& der : read_pem_certificates(s_fixtures + "\\tls-ca.pem"))
            s_root_storage.push_back(std::move(der));
        // The reference matters: each span points into the bytes owned by s_root_storage, and a
        // copied loop variable would leave it pointing at freed memory. The storage must not
        // change after this loop.
        for (const auto& der : s_root_storage)
            s_roots.emplace_back(der);
        // The code-signing test root becomes trusted in this test's private
        // prefix, as a publisher's real root is on users' machines.
        for (const auto& der : read_pem_certificates(s_fixtures + "\\codesign-root.pem")) {
            // USE_EXISTING below keeps a certificate that is already in the store, so repeated
            // runs in one prefix add no duplicates.
            HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
            ASSERT_NE(store, nullptr);
            CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                CERT_STORE_ADD_USE_EXISTING, nullptr);
            CertCloseStore(store, 0);
        }
    }

    void SetUp() override
    {
        // These checks stop a test that was started without the server or its certificates here,
        // before it fails later with a misleading network error.
        ASSERT_FALSE(s_server.empty()) << "run through run-with-server.sh";
        ASSERT_FALSE(s_roots.empty()) << "no test CA in " << s_fixtures;
        auto directory = win32::temporary_directory();
        ASSERT_TRUE(directory);
        // The folder already ends in a backslash, so the name is simply appended. It must equal
        // installer_file_name below, or the tests would look at a different file from the one the
        // download writes.
        m_target = *directory + L"tolvane-setup-windows.exe";
        // The UTF-8 form is what path() and the error messages are compared with.
        m_target_text = utf8_from_utf16_replacing(std::u16string(m_target.begin(), m_target.end()));
        // Removes what an earlier test left behind. The result is ignored because the file may not
        // exist.
        DeleteFileW(m_target.c_str());
        m_config.installer_file_name = "tolvane-setup-windows.exe";
        m_config.installer_publisher = PUBLISHER;
    }

    static win32::RootList roots() { return s_roots; }
    static std::string url(const std::string& path) { return s_server + path; }

    // The facility is destroyed on return while the file it produced lives on. The
    // signed-installer test launches such a file through a second facility, so a file must not
    // depend on the one that made it.
    Result<std::unique_ptr<InstallerFile>> download(const std::string& path, DownloadLimits limits = {})
    {
        auto facility = win32::make_installer_facility_trusting(roots());
        return facility->download_installer(m_config, url(path), limits);
    }

    [[nodiscard]] bool target_exists() const { return GetFileAttributesW(m_target.c_str()) != INVALID_FILE_ATTRIBUTES; }

    static inline std::string s_fixtures;
    static inline std::string s_server;
    static inline std::vector<std::vector<std::uint8_t>> s_root_storage;
    static inline std::vector<std::span<const std::uint8_t>> s_roots;
    ApplicationConfig m_config;
    std::wstring m_target;
    std::string m_target_text;
};

TEST_F(InstallerDownload, ClientGetsTheBodySendingOnlyAcceptBesidesHost)
{
    MemorySink sink;
    auto fetched = win32::http_get_trusting(url("/setup.exe"), sink, {}, roots());
    ASSERT_TRUE(fetched) << fetched.error().message;
    EXPECT_EQ(sink.begun, 1);
    EXPECT_EQ(sink.body, read_file(s_fixtures + "\\probe-signed.exe"));

    // No user agent, no compression: the body arrives as the server stores it.
    MemorySink headers;
    fetched = win32::http_get_trusting(url("/headers"), headers, {}, roots());
    ASSERT_TRUE(fetched) << fetched.error().message;
    // WinHTTP adds its hop-by-hop "connection: Keep-Alive"; nothing else.
    EXPECT_EQ(Json::parse(headers.body),
        Json::parse("{\"accept\":\"*/*\",\"host\":\"" + s_server.substr(8) + "\",\"connection\":\"Keep-Alive\"}"));

    // A relative redirect is resolved against the address that sent it.
    MemorySink redirected;
    fetched = win32::http_get_trusting(url("/relative.exe"), redirected, {}, roots());
    ASSERT_TRUE(fetched) << fetched.error().message;
    EXPECT_EQ(redirected.body, sink.body);
}

TEST_F(InstallerDownload, ClientFailureTexts)
{
    const std::string port_url = s_server;
    // An empty error means the fetch must succeed. With ten redirects allowed, /hop/9 down to
    // /hop/0 and on to /setup.exe uses exactly ten. /hop/10 needs an eleventh, so its error names
    // /setup.exe, the address not followed, after the address first asked for.
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        { "/missing.exe", "HTTP 404 Not Found for " + url("/missing.exe") },
        { "/teapot.exe", "HTTP 599 <unknown status code> for " + url("/teapot.exe") },
        // Ten redirects are followed, the eleventh is not.
        { "/hop/9", "" },
        { "/hop/10", "GET " + url("/hop/10") + ": error following redirect for url (" + url("/setup.exe") + ")" },
        { "/to-http.exe",
            "GET " + url("/to-http.exe") + ": error following redirect for url (http://localhost:9/setup.exe)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        MemorySink sink;
        auto fetched = win32::http_get_trusting(url(c.path), sink, {}, roots());
        if (c.error.empty()) {
            EXPECT_TRUE(fetched) << fetched.error().message;
            continue;
        }
        ASSERT_FALSE(fetched);
        EXPECT_EQ(fetched.error().message, c.error);
        // A refused answer must not begin the sink. A sink that writes a file would otherwise
        // replace it with nothing; FileFailuresNameTheTargetAndTheOsError checks that a 404 spares
        // the old file.
        EXPECT_EQ(sink.begun, 0);
    }
}

TEST_F(InstallerDownload, OnlyTheBuiltInOrGivenRootsAreTrusted)
{
    // The built-in public roots do not include the local test CA.
    MemorySink sink;
    // This call takes no root list. The failure has the same wording as the refused connection
    // below, so the text alone does not tell a certificate problem from an unreachable server.
    auto fetched = http_get(url("/setup.exe"), sink, {});
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().message,
        "GET " + url("/setup.exe") + ": error sending request for url (" + url("/setup.exe") + ")");
    EXPECT_EQ(sink.begun, 0);

    // Nothing listens on port 9.
    fetched = win32::http_get_trusting("https://localhost:9/setup.exe", sink, {}, roots());
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().message,
        "GET https://localhost:9/setup.exe: error sending request for url (https://localhost:9/setup.exe)");
}

TEST_F(InstallerDownload, ProxiesComeFromTheEnvironment)
{
    // Reads the proxy's list of tunnels through the same client. It must run while no proxy
    // variable is set, or reading the log could add an entry to it. EXPECT is used because ASSERT
    // cannot leave a lambda that returns a value.
    auto tunnels = [&] {
        MemorySink log;
        auto fetched = win32::http_get_trusting(url("/proxy-log"), log, {}, roots());
        EXPECT_TRUE(fetched) << fetched.error().message;
        return log.body;
    };
    // The last colon is the one before the port; the first belongs to "https:".
    const std::string port = s_server.substr(s_server.rfind(':') + 1);
    const std::string proxy = environment("TOLVANE_TEST_PROXY");
    ASSERT_FALSE(proxy.empty());

    // The cases cover upper and lower case variable names. The no_proxy case also needs the blank
    // after the comma skipped and LOCALHOST matched to localhost without regard to case.
    const struct {
        const char* variable;
        const char* no_proxy;
        bool tunnelled;
    } cases[] = {
        { "HTTPS_PROXY", "", true },
        { "all_proxy", "", true },
        { "https_proxy", "example.com, LOCALHOST", false },
        // Plain-http proxies are for plain http only.
        { "http_proxy", "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        const std::string before = tunnels();
        SetEnvironmentVariableW(wide(c.variable).c_str(), wide(proxy).c_str());
        // A null value removes the variable, so cases without exceptions run with no_proxy unset
        // and not with an empty one.
        SetEnvironmentVariableW(L"no_proxy", c.no_proxy[0] ? wide(c.no_proxy).c_str() : nullptr);
        MemorySink sink;
        auto fetched = win32::http_get_trusting(url("/setup.exe"), sink, {}, roots());
        // Both variables are cleared before the ASSERT can leave the test, so a failure does not
        // send later tests through the proxy.
        SetEnvironmentVariableW(wide(c.variable).c_str(), nullptr);
        SetEnvironmentVariableW(L"no_proxy", nullptr);
        ASSERT_TRUE(fetched) << fetched.error().message;
        EXPECT_EQ(sink.body, read_file(s_fixtures + "\\probe-signed.exe"));
        const std::string after = tunnels();
        // A tunnel adds one entry to the JSON text. "[]" loses its last character and becomes
        // ["localhost:8443"]; a further tunnel puts a comma and the same entry before the closing
        // bracket.
        if (c.tunnelled)
            EXPECT_EQ(after,
                before.substr(0, before.size() - 1) + (before == "[]" ? "" : ",") + "\"localhost:" + port + "\"]");
        else
            EXPECT_EQ(after, before);
    }
}

TEST_F(InstallerDownload, TimeLimitsEndStalledTransfers)
{
    const DownloadLimits limits { std::chrono::milliseconds(1500), std::chrono::milliseconds(1500) };
    MemorySink sink;
    auto fetched = win32::http_get_trusting(url("/stall-head.exe"), sink, limits, roots());
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().message,
        "GET " + url("/stall-head.exe") + ": error sending request for url (" + url("/stall-head.exe") + ")");

    // The sink is reused. The first transfer stalled before any body, so the 1000 bytes counted
    // below come from this one. What arrived before the time limit stays in the sink.
    fetched = win32::http_get_trusting(url("/stall-body.exe"), sink, limits, roots());
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().message,
        "write memory: request or response body error for url (" + url("/stall-body.exe") + ")");
    EXPECT_EQ(sink.body.size(), 1000u);
}

TEST_F(InstallerDownload, SignedInstallerIsStoredCheckedAndStarted)
{
    // An older download at the target is replaced.
    {
        // The inner block closes the stream, so the old file is flushed and no longer open when
        // the download replaces it.
        std::ofstream old(m_target.c_str(), std::ios::binary);
        old << "an older installer that is much longer than nothing";
    }
    auto file = download("/setup.exe");
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_EQ((*file)->path(), m_target_text);
    EXPECT_EQ(read_file(m_target_text), read_file(s_fixtures + "\\probe-signed.exe"));

    // While the checked file is held, nobody can change it.
    HANDLE writer = CreateFileW(m_target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE)
        CloseHandle(writer);

    auto directory = win32::temporary_directory();
    const std::wstring report = *directory + L"tolvane-download-probe.txt";
    // An old report would end the wait below at once, so it is deleted before the launch.
    DeleteFileW(report.c_str());
    ASSERT_TRUE(SetEnvironmentVariableW(L"TOLVANE_LAUNCH_PROBE", report.c_str()));
    auto facility = win32::make_installer_facility_trusting(roots());
    auto launched = facility->launch(**file);
    ASSERT_TRUE(launched) << launched.error().message;
    // The launch does not wait for the program. The loop polls for its report for at most 400 x 50
    // ms, about 20 seconds.
    for (int attempt = 0; attempt < 400 && GetFileAttributesW(report.c_str()) == INVALID_FILE_ATTRIBUTES; ++attempt)
        Sleep(50);
    // rfind with position 0 tests only the start of the text. The blank after the 0 is part of the
    // match, so the count is exactly zero.
    EXPECT_EQ(
        read_file(utf8_from_utf16_replacing(std::u16string(report.begin(), report.end()))).rfind("arguments=0 ", 0),
        0u);
}

// The two refusals differ in how far the check gets: the first file has no signature at all, the
// second has one whose signer's name does not match. Both messages name the address and say that
// nothing was started.
TEST_F(InstallerDownload, UnsignedOrForeignInstallersAreNotAccepted)
{
    const struct {
        const char* path;
        std::string reason;
    } cases[] = {
        { "/unsigned.exe", "it carries no Authenticode signature (0x800B0100)" },
        { "/foreign.exe", "it is signed by \"someone else\", not by the publisher \"tolvane test publisher\"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto file = download(c.path);
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error().message,
            "installer signature: the download from " + url(c.path) + " was not started: " + c.reason);
    }
}

TEST_F(InstallerDownload, FileFailuresNameTheTargetAndTheOsError)
{
    // A 404 leaves an existing file alone.
    {
        std::ofstream old(m_target.c_str(), std::ios::binary);
        old << "keep me";
    }
    auto file = download("/missing.exe");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message, "HTTP 404 Not Found for " + url("/missing.exe"));
    EXPECT_EQ(read_file(m_target_text), "keep me");

    // A file in use without write sharing (a running installer) cannot be
    // replaced: the OS's sharing violation, with its code.
    HANDLE busy = CreateFileW(m_target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    file = download("/setup.exe");
    // Closed before the assertions, so a failing one cannot leave the target locked for the tests
    // that follow.
    CloseHandle(busy);
    ASSERT_FALSE(file);
    // Only the start and the end are compared, because the text between them is the system's own
    // wording.
    EXPECT_EQ(file.error().message.rfind("create " + m_target_text + ": ", 0), 0u) << file.error().message;
    EXPECT_TRUE(file.error().message.ends_with(" (os error 32)")) << file.error().message;
    EXPECT_EQ(read_file(m_target_text), "keep me");
}

// One facility serves all three calls, and the returned file object is what keeps the target
// claimed. The second refusal carries no OS error code, unlike the sharing violation above.
TEST_F(InstallerDownload, OneDownloadAtATime)
{
    auto facility = win32::make_installer_facility_trusting(roots());
    auto first = facility->download_installer(m_config, url("/setup.exe"), {});
    ASSERT_TRUE(first) << first.error().message;
    // The first download is held until it is started or dropped.
    auto second = facility->download_installer(m_config, url("/setup.exe"), {});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "create " + m_target_text + ": another download of the installer is in progress");
    // The arrow reaches the unique_ptr inside the Result, so this destroys the file object and
    // gives up its claim without a launch.
    first->reset();
    auto third = facility->download_installer(m_config, url("/setup.exe"), {});
    EXPECT_TRUE(third) << third.error().message;
}

} // namespace
