#pragma once

// The open windows of a desktop shell by label, shared between the event
// loop and the threads that look windows up.

#include "shell/web_window.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

template <typename ShellWindow> class WindowList final : public WebWindows {
public:
    void add(const std::string& label, std::shared_ptr<ShellWindow> window)
    {
        std::lock_guard lock(m_mutex);
        m_windows[label] = std::move(window);
    }

    // Null once the window was closed (or never existed).
    std::shared_ptr<ShellWindow> find(std::string_view label) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_windows.find(label);
        return it == m_windows.end() ? nullptr : it->second;
    }

    // In label order.
    std::vector<std::shared_ptr<ShellWindow>> all() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::shared_ptr<ShellWindow>> out;
        for (auto& [label, window] : m_windows)
            out.push_back(window);
        return out;
    }

    [[nodiscard]] std::shared_ptr<WebWindow> find_web_window(std::string_view label) const override
    {
        return find(label);
    }

    [[nodiscard]] std::vector<std::shared_ptr<WebWindow>> all_web_windows() const override
    {
        auto windows = all();
        return { windows.begin(), windows.end() };
    }

    // True when no window is left.
    bool remove(std::string_view label)
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_windows.find(label); it != m_windows.end())
            m_windows.erase(it);
        return m_windows.empty();
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_windows.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<ShellWindow>, std::less<>> m_windows;
};

} // namespace tolvane
