#pragma once

// What the installer command needs from the OS: a verified download of the
// installer and its launch. The command flow stays portable; each platform's
// back end implements the two steps.

#include "core/result.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace tolvane {

struct ApplicationConfig;

// Time limits of one download. The command always uses the defaults; tests
// pass shorter ones to see a stalled server fail within a test's patience.
struct DownloadLimits {
    // From the start of a request (connection and TLS included) until the
    // response head has arrived.
    std::chrono::milliseconds response_head { 30'000 };
    // Each wait for the next piece of the body.
    std::chrono::milliseconds body_stall { 30'000 };
};

// A downloaded installer whose signature checked out. It holds the OS handle
// the check read, so the launch starts exactly the bytes that were checked;
// releasing it also lets the next download use the target path.
class InstallerFile {
public:
    virtual ~InstallerFile() = default;
    [[nodiscard]] virtual const std::string& path() const = 0;
};

class InstallerFacility {
public:
    virtual ~InstallerFacility() = default;

    // Downloads url into the fixed target path (named by the configuration)
    // and checks it against the publisher's key from the configuration.
    // Blocks for as long as the transfer takes: run it on a blocking thread.
    // The errors are complete page-facing texts.
    virtual Result<std::unique_ptr<InstallerFile>> download_installer(
        const ApplicationConfig& config, const std::string& url, const DownloadLimits& limits)
        = 0;

    // Starts the installer as a new process, without arguments, inheriting
    // the environment, working directory and standard streams; never waits
    // for it. The error is the OS's text.
    virtual Result<void> launch(InstallerFile& file) = 0;
};

// The platform's installer facility, or null where this build has none.
std::shared_ptr<InstallerFacility> make_installer_facility();

} // namespace tolvane
