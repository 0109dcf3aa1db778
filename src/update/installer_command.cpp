#include "commands/arguments.hpp"
#include "commands/command_bodies.hpp"
#include "update/installer_facility.hpp"
#include "update/installer_rules.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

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
// the installer had time to come up. The wait is a timer of the task pool, not
// a thread of its own: the pool's threads are joined when it stops, so none is
// still ending while the process exits. The timer holds the program weakly; a
// program already gone has nothing left to end.
void exit_after_installer_started(const AppHandle& app)
{
    app->tasks().spawn_after(INSTALLER_EXIT_DELAY, [program = std::weak_ptr<Shell>(app)] {
        auto app = program.lock();
        if (!app || app->request_exit(0))
            return;
        // The event loop is already gone and will not run the exit; flush
        // what was written and end here, without running destructors other
        // threads may still be using.
        std::fflush(nullptr);
        std::_Exit(0);
    });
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
