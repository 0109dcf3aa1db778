#pragma once

// Deep links and the single-instance hand-off: the parts every platform
// shares. The OS mechanisms (a named mutex and message window on Windows, a
// lock file and a Unix socket on Linux) carry the same payload.

#include "shell/shell.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

inline constexpr unsigned HAND_OFF_TAG = 1542;

// OS object names derived from the application identifier.
struct InstanceMarkers {
    std::string mutex_name;   // identifier + "-sim"
    std::string window_class; // identifier + "-sic"
    std::string window_title; // identifier + "-siw"
};
InstanceMarkers instance_markers(std::string_view identifier);

// The hand-off payload: directory, then every argument (the program path
// first), separated by '|', then one zero byte.
std::string build_hand_off_payload(std::string_view directory, const std::vector<std::string>& arguments);

struct HandOff {
    std::string directory;
    std::vector<std::string> arguments;
};
// Reads a payload up to its first zero byte (or its end), replaces invalid
// UTF-8 and splits at every '|': an argument that itself holds '|' becomes
// two.
HandOff parse_hand_off_payload(std::string_view bytes);

// The deep link of a command line: exactly the program path and one absolute
// URL whose lower-cased scheme is one of the configured schemes.
std::optional<Url> links_from_command_line(const std::vector<std::string>& arguments,
                                           const std::vector<std::string>& schemes);

// The current deep links: none, or the links of the last accepted start.
class DeepLinkState {
public:
    void replace(std::vector<std::string> links);
    // JSON null when there is none, else an array of URL strings.
    [[nodiscard]] Json current() const;

private:
    mutable std::mutex m_mutex;
    std::optional<std::vector<std::string>> m_links;
};

// The running instance's answer to a second start: a deep link becomes the
// current one and is announced to the pages; main is shown and focused.
void on_second_instance(Shell& shell, DeepLinkState& state, const std::vector<std::string>& arguments);

// The running instance's side of a hand-off, from whichever thread the OS
// mechanism delivers it on: the event loop runs on_second_instance, and a
// loop that does not get to it in time is reported as hung.
bool hand_off_to_running_instance(
    const std::weak_ptr<Shell>& running, const std::shared_ptr<DeepLinkState>& deep_links, HandOff hand_off);

} // namespace tolvane
