/*
 * Runs the download_and_run_installer command through the test shell with a scripted facility in
 * place of real downloads and launches. Each test sends an address, then compares the JSON answer
 * and, where it matters, the steps the facility was asked for. The recorded steps show how far the
 * command got: none for a refused address, one for a failed download, two once a launch was tried.
 * The facility has to be plugged into the shell before the call is sent.
 */
#include "commands/command_bodies.hpp"
#include "tests/unit/test_shell.hpp"
#include "update/installer_facility.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

using namespace tolvane;
using namespace tolvane::testing;

namespace {

// No such file is created; the path only has to turn up again in the launch record and in the
// launch error.
class ScriptedFile final : public InstallerFile {
public:
    [[nodiscard]] const std::string& path() const override { return m_path; }

private:
    std::string m_path = "/tmp/private/tolvane-setup-linux";
};

// Answers each step as the test says and records what was asked.
class ScriptedFacility final : public InstallerFacility {
public:
    // Fail returns an error result and Throw raises an exception; the command reports the two with
    // different texts.
    enum class Download { Succeed, Fail, Throw };
    Download download = Download::Succeed;
    std::string download_error;
    // Empty means that the launch succeeds.
    std::string launch_error;

    Result<std::unique_ptr<InstallerFile>> download_installer(
        const ApplicationConfig&, const std::string& url, const DownloadLimits& limits) override
    {
        // Recorded before the outcome is chosen, so failed downloads count as calls. The limits
        // follow as bare counts, response head first: "30000/30000".
        record("download " + url + " " + std::to_string(limits.response_head.count()) + "/"
            + std::to_string(limits.body_stall.count()));
        if (download == Download::Throw)
            throw std::runtime_error("disk on fire");
        if (download == Download::Fail)
            return fail(download_error);
        // Converts to a pointer to the base class first, the type that the Result holds.
        return std::unique_ptr<InstallerFile>(std::make_unique<ScriptedFile>());
    }

    Result<void> launch(InstallerFile& file) override
    {
        record("launch " + file.path());
        if (!launch_error.empty())
            return fail(launch_error);
        return {};
    }

    std::vector<std::string> calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    void record(std::string call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    // Commands run on the shell's threads while the test reads the calls from its own.
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

struct Fixture {
    std::shared_ptr<TestShell> shell = TestShell::create(*build_application_config("https://app.tolvane.com/"));
    std::shared_ptr<ScriptedFacility> facility = std::make_shared<ScriptedFacility>();
    // The shell and the test share the facility, so the test can script it and read its calls
    // afterwards.
    Fixture() { shell->mutable_platform().installer = facility; }

    Outcome call(const std::string& url)
    {
        return shell->call("download_and_run_installer", Json::object({ { "url", url } }));
    }
};

// Error answers arrive as JSON strings, so expected texts need the same quotes and escapes: setup
// becomes "setup" with the quotes included.
std::string json_string(const std::string& text)
{
    return to_json_text(Json(text));
}

} // namespace

TEST(InstallerCommand, AddressesWithoutHttpsAreRefusedBeforeAnyDownload)
{
    // Covers another scheme, a local file, no scheme and no text at all; for the empty address the
    // message simply ends after the colon and space.
    for (const char* url : { "http://127.0.0.1:1/setup", "file:///etc/passwd", "setup", "" }) {
        SCOPED_TRACE(url);
        Fixture f;
        auto outcome = f.call(url);
        EXPECT_FALSE(outcome.resolved);
        EXPECT_EQ(outcome.json_text, json_string(std::string("the installer address must use https: ") + url));
        // An empty list shows that the check comes before the facility is touched.
        EXPECT_TRUE(f.facility->calls().empty());
    }
}

TEST(InstallerCommand, SuccessDownloadsWithTheFixedLimitsLaunchesAndAnswersNull)
{
    Fixture f;
    // The scheme is accepted in upper case, and the address reaches the facility exactly as it was
    // given.
    auto outcome = f.call("HTTPS://example.com/setup");
    EXPECT_TRUE(outcome.resolved);
    EXPECT_EQ(outcome.json_text, "null");
    EXPECT_EQ(f.facility->calls(),
        (std::vector<std::string> {
            "download HTTPS://example.com/setup 30000/30000", "launch /tmp/private/tolvane-setup-linux" }));
}

TEST(InstallerCommand, FailuresReachThePageWithTheirLabels)
{
    // Download errors reach the page unchanged, exceptions behind the "spawn_blocking: " label and
    // launch errors behind a label with the file's path. A count of 1 means that no launch was
    // tried after the failed download.
    const struct {
        ScriptedFacility::Download download;
        const char* download_error;
        const char* launch_error;
        const char* expected;
        std::size_t calls;
    } cases[] = {
        { ScriptedFacility::Download::Fail, "HTTP 404 Not Found for https://example.com/setup", "",
            "HTTP 404 Not Found for https://example.com/setup", 1 },
        { ScriptedFacility::Download::Throw, "", "", "spawn_blocking: blocking task failed: disk on fire", 1 },
        { ScriptedFacility::Download::Succeed, "", "Exec format error (os error 8)",
            "spawn installer (/tmp/private/tolvane-setup-linux): Exec format error (os error 8)", 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // A new fixture for each case starts with an empty call list, which the count below relies
        // on.
        Fixture f;
        f.facility->download = c.download;
        f.facility->download_error = c.download_error;
        f.facility->launch_error = c.launch_error;
        auto outcome = f.call("https://example.com/setup");
        EXPECT_FALSE(outcome.resolved);
        EXPECT_EQ(outcome.json_text, json_string(c.expected));
        EXPECT_EQ(f.facility->calls().size(), c.calls);
    }
}

TEST(InstallerCommand, ArgumentErrorsAndMissingFacility)
{
    Fixture f;
    // The facility is still present here, so the error can only come from the missing url.
    auto missing = f.shell->call("download_and_run_installer", Json::object());
    EXPECT_EQ(missing.json_text,
        json_string("invalid args `url` for command `download_and_run_installer`: command "
                    "download_and_run_installer missing required key url"));

    // Takes away only the shell's reference. The same kind of call must now be rejected with the
    // not-available text.
    f.shell->mutable_platform().installer = nullptr;
    auto unavailable = f.call("https://example.com/setup");
    EXPECT_FALSE(unavailable.resolved);
    EXPECT_EQ(unavailable.json_text, json_string(not_available_text("download_and_run_installer")));
}
