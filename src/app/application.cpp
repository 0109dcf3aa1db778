#include "app/application.hpp"

#include "commands/page_calls.hpp"
#include "core/log.hpp"
#include "shell/link_click_script.hpp"

#include <exception>
#include <optional>

namespace tolvane {

Result<void> setup_application(Shell& shell, const RegisterUrlScheme& register_url_scheme)
{
    const ApplicationConfig& config = shell.config();
    if (register_url_scheme) {
        for (const auto& scheme : config.deep_link_schemes) {
            TRY(register_url_scheme(config, scheme));
        }
    }
    if (auto main = shell.window(MAIN_WINDOW_LABEL)) {
        // The hook holds the shell weakly through the window's owner; the
        // shell outlives its windows.
        main->set_event_hook([&shell](WindowEvent event) { on_main_window_event(shell, event); });
    }
    if (auto overlay = shell.window(OVERLAY_WINDOW_LABEL)) {
        if (auto page = parse_url(config.overlay_page_url()))
            (void)overlay->navigate(*page);
    }
    return {};
}

void on_main_window_event(Shell& shell, WindowEvent event)
{
    if (event != WindowEvent::CloseRequested)
        return;
    if (auto overlay = shell.window(OVERLAY_WINDOW_LABEL))
        (void)overlay->close();
}

int run_application(ShellRuntime& runtime, const PlatformEntry& entry)
{
    // 1-3: the facilities in their fixed order, then the hooks (passed to run)
    // and the command handler. The deep links outlive every page that asks.
    auto deep_links = std::make_shared<DeepLinkState>();
    runtime.install_single_instance(
        [&entry, deep_links](const ApplicationConfig& config, std::weak_ptr<Shell> running) {
            return entry.install_single_instance(config, entry.arguments, [running, deep_links](HandOff hand_off) {
                return hand_off_to_running_instance(running, deep_links, std::move(hand_off));
            });
        });
    runtime.install_opener(link_click_script("window.__TOLVANE__ ? window.__TOLVANE__.invoke : function () {}"));
    runtime.install_deep_link([deep_links] { return deep_links->current(); });
    runtime.install_command_handler(route_page_call);

    auto fatal = [&entry](const std::string& line) {
        log_line(line);
        if (entry.report_start_failure)
            entry.report_start_failure(line);
    };

    // 4: the configuration, on a thread of its own with a large stack.
    std::optional<Result<ApplicationConfig>> built;
    std::string panic;
    auto started = entry.run_on_thread_with_stack(CONFIG_BUILD_STACK_SIZE, [&] {
        try {
            built = build_application_config();
        } catch (const std::exception& error) {
            panic = error.what();
        } catch (...) {
            panic = "unknown failure";
        }
    });
    if (!started) {
        fatal("unable to create thread with 8MiB stack: " + started.error().message);
        return 1;
    }
    if (!built || !*built) {
        std::string why = built ? built->error().message : panic;
        fatal("failed to build the generated application configuration: " + why);
        return EXIT_CONFIG_BUILD_FAILED;
    }

    // 5: the application. The command line's deep link is the current one
    // (no page exists yet: pages ask for it with get_current), unless this
    // start hands over.
    const ApplicationConfig& config = **built;
    if (auto link = links_from_command_line(entry.arguments, config.deep_link_schemes))
        deep_links->replace({ link->serialize() });
    auto ready = runtime.build(config);
    if (!ready) {
        fatal("running the application failed: " + ready.error().message);
        return 1;
    }
    if (*ready)
        return **ready; // handed over to the running instance

    // 6: the event loop; windows first, then the setup hook.
    auto status = runtime.run([&](Shell& shell) -> Result<void> {
        if (auto setup = setup_application(shell, entry.register_url_scheme); !setup)
            return fail(setup.error().with_context("error encountered during setup hook: "));
        return {};
    });
    if (!status) {
        fatal("Failed to setup app: " + status.error().message);
        return 1;
    }
    return *status;
}

} // namespace tolvane
