#include "app/application.hpp"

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
            if (auto registered = register_url_scheme(config, scheme); !registered)
                return fail(registered.error());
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

int run_application(ShellRuntime& runtime, const RegisterUrlScheme& register_url_scheme)
{
    // 1-3: the facilities in their fixed order, then the hooks (passed to run).
    runtime.install_single_instance();
    runtime.install_opener(link_click_script("window.__TOLVANE__ ? window.__TOLVANE__.invoke : function () {}"));
    runtime.install_deep_link();

    // 4: the configuration, on a thread of its own with a large stack.
    std::optional<Result<ApplicationConfig>> built;
    std::string panic;
    auto started = run_on_thread_with_stack(CONFIG_BUILD_STACK_SIZE, [&] {
        try {
            built = build_application_config();
        } catch (const std::exception& error) {
            panic = error.what();
        } catch (...) {
            panic = "unknown failure";
        }
    });
    if (!started) {
        log_line("unable to create thread with 8MiB stack: " + started.error().message);
        return 1;
    }
    if (!built || !*built) {
        std::string why = built ? built->error().message : panic;
        log_line("failed to build the generated application configuration: " + why);
        return EXIT_CONFIG_BUILD_FAILED;
    }

    // 5: the application.
    auto ready = runtime.build(**built);
    if (!ready) {
        log_line("running the application failed: " + ready.error().message);
        return 1;
    }
    if (*ready)
        return **ready; // handed over to the running instance

    // 6: the event loop; windows first, then the setup hook.
    auto status = runtime.run([&](Shell& shell) -> Result<void> {
        if (auto setup = setup_application(shell, register_url_scheme); !setup)
            return fail(setup.error().with_context("error encountered during setup hook: "));
        return {};
    });
    if (!status) {
        log_line("Failed to setup app: " + status.error().message);
        return 1;
    }
    return *status;
}

} // namespace tolvane
