#pragma once

// The listing decision of the X11 capture back end, kept apart from the
// requests that gather its inputs so it can be tested as a table on every
// target: which of the window manager's clients are listed, and the state
// and locality a listed one reports.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// What the X server says about one client window, properties already
// decoded (atoms compared, text properties read).
struct ClientWindowFacts {
    bool answered = false; // attributes, geometry, position and tree all arrived
    std::uint32_t process_id = 0; // _NET_WM_PID; 0 when unset
    std::string client_machine; // WM_CLIENT_MACHINE up to its first NUL; empty when unset
    bool is_desktop = false; // _NET_WM_WINDOW_TYPE names DESKTOP
    bool is_dock = false; // _NET_WM_WINDOW_TYPE names DOCK
    bool is_hidden = false; // _NET_WM_STATE names HIDDEN
    bool is_iconic = false; // WM_STATE is IconicState
    bool is_maximized_vertically = false;
    bool is_maximized_horizontally = false;
    bool is_viewable = false; // mapped, with every ancestor mapped
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::string> title; // none when the text is not what its type claims
};

// Why a client is not listed, in the order the tests run; the first that
// holds wins.
enum class ClientListingRejection {
    None,
    Gone,
    OwnProcess,
    DesktopOrDock,
    NotViewable,
    NoArea,
    UnreadableTitle,
};

ClientListingRejection client_listing_rejection(
    const ClientWindowFacts& facts, std::uint32_t own_process_id, std::string_view own_host);

// The client runs on this machine: it names none, or this host. Only then
// does its process id mean a process here.
bool is_local_client(const ClientWindowFacts& facts, std::string_view own_host);
bool is_minimized_client(const ClientWindowFacts& facts);
bool is_maximized_client(const ClientWindowFacts& facts);

} // namespace tolvane
