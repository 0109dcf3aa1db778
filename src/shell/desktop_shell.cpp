#include "shell/desktop_shell.hpp"

#include "shell/builtins.hpp"

namespace tolvane {

DesktopShell::DesktopShell(PlatformServices platform, std::unique_ptr<DesktopToolkit> toolkit, bool developer_tools)
    : m_platform(std::move(platform))
    , m_developer_tools(developer_tools)
    , m_toolkit(std::move(toolkit))
{
    m_toolkit->bind(*this);
}

DesktopShell::~DesktopShell()
{
    // Windows and webviews belong to the event-loop thread. Anywhere else (a
    // task let go of the shell last) they were released at the end of run
    // already, or are left to the process's exit.
    if (on_event_loop_thread())
        teardown();
    else
        m_toolkit->abandon();
}

Result<std::optional<int>> DesktopShell::build(const ApplicationConfig& config)
{
    m_config = config;
    if (auto loop = m_toolkit->open_event_loop(); !loop)
        return fail(loop.error().with_context("event loop: "));
    // The single-instance check first, before any window, the display or the
    // webview engine, so a second start hands over without showing anything.
    if (m_single_instance_check) {
        auto outcome = m_single_instance_check(m_config, weak_from_this());
        if (outcome.exit_status)
            return std::optional<int>(*outcome.exit_status);
        m_single_instance = std::move(outcome.guard);
    }
    TRY(m_toolkit->open(m_config));
    return std::optional<int>();
}

Result<int> DesktopShell::run(std::function<Result<void>(Shell&)> setup)
{
    m_loop_running = true;
    for (const auto& spec : m_config.windows) {
        auto window = m_toolkit->create_window(spec, window_callbacks(weak_from_this(), spec.label),
            WebWindowSetup { m_link_click_script, m_developer_tools });
        if (!window)
            return abandon(window.error());
        m_windows.add(spec.label, std::move(*window));
    }
    auto prepared = m_toolkit->prepare_windows(m_windows.all());
    if (!prepared)
        return abandon(prepared.error());
    if (!*prepared) {
        teardown();
        return m_exit_status;
    }

    for (const auto& spec : m_config.windows)
        if (auto window = m_windows.find(spec.label))
            window->start(m_config.page_url(spec.page_path), spec.visible);
    if (auto ready = setup(*this); !ready)
        return abandon(ready.error());
    // Every window may already be gone (closed during setup): then there is
    // no loop to run.
    if (m_loop_running)
        m_toolkit->run_event_loop();
    teardown();
    return m_exit_status;
}

void DesktopShell::emit(std::string_view event, const Json& payload)
{
    post_to_event_loop([self = shared_from_this(), event = std::string(event), text = to_json_text(payload)] {
        for (auto& window : self->m_windows.all())
            window->deliver_event(event, text);
    });
}

bool DesktopShell::request_exit(int status)
{
    if (!m_loop_running)
        return false;
    post_to_event_loop([self = shared_from_this(), status] {
        self->m_exit_status = status;
        if (self->m_loop_running.exchange(false))
            self->m_toolkit->quit_event_loop(status);
    });
    return true;
}

void DesktopShell::focus_main_window()
{
    post_to_event_loop([self = shared_from_this()] {
        if (auto main = self->m_windows.find(MAIN_WINDOW_LABEL))
            bring_forward(*main);
    });
}

void DesktopShell::handle_page_call(PageCall call)
{
    if (!m_route_page_call)
        return call.answer(bridge_error_reply("bridge: the program takes no calls"));
    auto self = shared_from_this();
    PageCallRoutes routes;
    routes.builtin = [self](const std::string& label, const BridgeRequest& request) {
        BuiltinContext context { *self, *self->m_toolkit, label, self->m_windows, self->m_current_deep_links };
        return run_builtin_command(context, request.command, request.arguments);
    };
    routes.later_command = OPEN_EXTERNAL_COMMAND;
    routes.run_later = [self](const CommandArguments& arguments, std::function<void(Result<Json>)> done) {
        open_external_target(*self->m_toolkit, arguments, std::move(done));
    };
    m_route_page_call(self, std::move(call), routes);
}

void DesktopShell::window_destroyed(const std::string& label)
{
    const bool last = m_windows.remove(label);
    // With no window left the application ends, with status 0 unless an exit
    // was requested with another.
    if (last && m_loop_running.exchange(false))
        m_toolkit->quit_event_loop(m_exit_status);
}

void DesktopShell::teardown()
{
    m_loop_running = false;
    for (auto& window : m_windows.all())
        window->destroy();
    m_windows.clear();
    m_toolkit->close_engine();
    m_single_instance.reset();
    m_toolkit->close_event_loop();
}

unexpected<Error> DesktopShell::abandon(Error error)
{
    teardown();
    return fail(std::move(error));
}

} // namespace tolvane
