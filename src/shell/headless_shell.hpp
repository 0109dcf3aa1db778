#pragma once

#include "shell/event_queue.hpp"
#include "shell/shell.hpp"

#include <atomic>
#include <optional>

namespace tolvane {

// The shell of tolvane-cmd: the same commands and task pool, no windows. Its
// event loop is whichever thread calls run_until; window commands answer
// their "not found" texts.
class HeadlessShell final : public Shell {
public:
    HeadlessShell(ApplicationConfig config, PlatformServices platform)
        : m_config(std::move(config)), m_platform(std::move(platform))
    {
    }
    ~HeadlessShell() override { m_queue.close(); }

    [[nodiscard]] const ApplicationConfig& config() const override { return m_config; }
    std::shared_ptr<Window> window(std::string_view) override { return nullptr; }
    void emit(std::string_view, const Json&) override {}
    void post_to_event_loop(std::function<void()> work) override { m_queue.post(std::move(work)); }
    [[nodiscard]] bool on_event_loop_thread() const override { return m_queue.is_owner(); }
    TaskPool& tasks() override { return m_tasks; }
    [[nodiscard]] const PlatformServices& platform() const override { return m_platform; }
    bool request_exit(int status) override
    {
        m_exit_status = status;
        m_queue.wake();
        return true;
    }

    // Runs the event loop until done() holds or an exit is requested.
    void run_until(const std::function<bool()>& done)
    {
        m_queue.run_until([&] { return done() || m_exit_status.load() >= 0; });
    }
    // The requested exit status, if an exit was requested.
    [[nodiscard]] std::optional<int> exit_status() const
    {
        int status = m_exit_status.load();
        return status >= 0 ? std::optional<int>(status) : std::nullopt;
    }
    EventQueue& queue() { return m_queue; }

private:
    ApplicationConfig m_config;
    PlatformServices m_platform;
    EventQueue m_queue;
    std::atomic<int> m_exit_status { -1 };
    TaskPool m_tasks; // last: destroyed first, while the queue still exists
};

} // namespace tolvane
