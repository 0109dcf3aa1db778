#include "commands/arguments.hpp"
#include "commands/command_bodies.hpp"
#include "update/installer_facility.hpp"
#include "update/installer_rules.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace tolvane {

namespace {

// The worker's own outcome, carried as the blocking task's value so that its
// errors stay apart from the pool's (an exception, no thread), which alone
// get the "spawn_blocking: " label. Shared, because std::function needs
// copyable state.
struct DownloadOutcome {
    Result<std::shared_ptr<InstallerFile>> file;
};

// The installer is meant to replace this program, so the program leaves once
// the installer had time to come up. The thread is detached: nothing else
// waits for it, and the exit ends it.
void exit_after_installer_started(AppHandle app)
{
    std::thread([app = std::move(app)] {
        std::this_thread::sleep_for(INSTALLER_EXIT_DELAY);
        if (app->request_exit(0))
            return;
        // The event loop is already gone and will not run the exit; flush
        // what was written and end here, without running destructors other
        // threads may still be using.
        std::fflush(nullptr);
        std::_Exit(0);
    }).detach();
}

} // namespace

void command_download_and_run_installer(CommandInvocation invocation)
{
    auto url = read_required_string(invocation.arguments, invocation.command, "url");
    if (!url)
        return invocation.responder.send(fail(url.error()));
    // Checked here, before any OS work: an address that could be read over
    // plain http is never requested at all.
    if (!is_https_address(*url))
        return invocation.responder.reject(https_required_text(*url));

    std::shared_ptr<InstallerFacility> facility = invocation.app->platform().installer;
    if (!facility)
        return invocation.responder.reject(not_available_text(invocation.command));

    auto responder = std::make_shared<Responder>(std::move(invocation.responder));
    AppHandle app = invocation.app;
    app->tasks().spawn_blocking<DownloadOutcome>(
        [app, facility, url = *url]() -> Result<DownloadOutcome> {
            auto file = facility->download_installer(app->config(), url, DownloadLimits {});
            if (!file)
                return DownloadOutcome { fail(file.error()) };
            return DownloadOutcome { std::shared_ptr<InstallerFile>(std::move(*file)) };
        },
        [app, facility, responder](Result<DownloadOutcome> outcome) {
            if (!outcome)
                return responder->send(fail(outcome.error().with_context("spawn_blocking: ")));
            if (!outcome->file)
                return responder->send(fail(outcome->file.error()));
            std::shared_ptr<InstallerFile> file = *outcome->file;
            if (auto started = facility->launch(*file); !started)
                return responder->reject(spawn_failure_text(file->path(), started.error().message));
            // The page learns of the success before the exit request can
            // end the program.
            responder->resolve(Json(nullptr));
            exit_after_installer_started(app);
        });
}

} // namespace tolvane
