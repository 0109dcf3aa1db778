/*
 * Carries a second start's command line to the running instance and picks the deep link out of it.
 * The sender packs directory and arguments into one payload; the receiver unpacks it and calls
 * hand_off_to_running_instance, which has on_second_instance run on the event loop. An accepted
 * link ends up in DeepLinkState, whose mutex lets threads replace and read it concurrently.
 */
#include "app/deep_links.hpp"

#include "app/single_instance.hpp"

#include "core/utf8.hpp"
#include "shell/bridge.hpp"

#include <chrono>
#include <future>

namespace tolvane {

InstanceMarkers instance_markers(std::string_view identifier)
{
    std::string base(identifier);
    return { base + "-sim", base + "-sic", base + "-siw" };
}

std::string build_hand_off_payload(std::string_view directory, const std::vector<std::string>& arguments)
{
    std::string payload(directory);
    for (const auto& argument : arguments) {
        payload.push_back('|');
        payload.append(argument);
    }
    payload.push_back('\0');
    return payload;
}

HandOff parse_hand_off_payload(std::string_view bytes)
{
    if (auto zero = bytes.find('\0'); zero != std::string_view::npos)
        bytes = bytes.substr(0, zero);
    const std::string text = sanitize_utf8(bytes);
    HandOff hand_off;
    std::size_t start = 0;
    bool first = true;
    // "/home|app|x" gives directory "/home" and arguments "app" and "x"; empty text gives an empty
    // directory and no arguments.
    for (;;) {
        std::size_t bar = text.find('|', start);
        std::string piece = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (first)
            hand_off.directory = std::move(piece);
        else
            hand_off.arguments.push_back(std::move(piece));
        first = false;
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return hand_off;
}

std::optional<Url> links_from_command_line(const std::vector<std::string>& arguments,
                                           const std::vector<std::string>& schemes)
{
    if (arguments.size() != 2)
        return std::nullopt;
    auto url = parse_url(arguments[1]);
    if (!url)
        return std::nullopt;
    for (const auto& scheme : schemes) {
        if (url->scheme == scheme)
            return *url;
    }
    return std::nullopt;
}

void DeepLinkState::replace(std::vector<std::string> links)
{
    std::lock_guard lock(m_mutex);
    m_links = std::move(links);
}

Json DeepLinkState::current() const
{
    std::lock_guard lock(m_mutex);
    if (!m_links)
        return nullptr;
    Json array = Json::array();
    for (const auto& link : *m_links)
        array.push_back(link);
    return array;
}

void on_second_instance(Shell& shell, DeepLinkState& state, const std::vector<std::string>& arguments)
{
    if (auto link = links_from_command_line(arguments, shell.config().deep_link_schemes)) {
        std::string text = link->serialize();
        // Stored before the event goes out, so a page that reacts by asking for the current links
        // already gets this one.
        state.replace({ text });
        shell.emit(DEEP_LINK_EVENT, Json::array({ text }));
    }
    // Shown and focused; no restore request, as for a first start's window.
    if (auto main = shell.window(MAIN_WINDOW_LABEL)) {
        (void)main->show();
        (void)main->set_focus();
    }
}

bool hand_off_to_running_instance(
    const std::weak_ptr<Shell>& running, const std::shared_ptr<DeepLinkState>& deep_links, HandOff hand_off)
{
    // Holds the shell alive during the hand-off; an unset or expired pointer refuses it.
    auto shell = running.lock();
    if (!shell)
        return false;
    // A message window delivers on the event loop itself; a listener thread
    // hands over to it and waits.
    if (shell->on_event_loop_thread()) {
        // Posting and waiting here would block the very loop that has to run the task.
        on_second_instance(*shell, *deep_links, hand_off.arguments);
        return true;
    }
    // Shared with the task, which may still run after the wait below has given up and then needs a
    // live promise.
    auto done = std::make_shared<std::promise<void>>();
    auto handled = done->get_future();
    shell->post_to_event_loop([shell, deep_links, arguments = std::move(hand_off.arguments), done] {
        on_second_instance(*shell, *deep_links, arguments);
        done->set_value();
    });
    // Shorter than the 10 seconds a Linux sender waits for its answer, so a slow loop is reported
    // before that sender gives up.
    return handled.wait_for(std::chrono::seconds(8)) == std::future_status::ready;
}

} // namespace tolvane
