/*
 * Reads the client windows and monitors of an X screen into plain records. enumerate_windows
 * interns the atoms, reads the monitors and the client list, then sends a batch of requests per
 * client before collect_window turns the replies into Pending entries. find_frames climbs from
 * those clients to the ancestors that decorate them, and place_windows adds outline, monitor and
 * program name. The stages are tied by position: cookies match clients and frames match pending
 * entries index by index, so neither side may be filtered or reordered alone. A failed query on
 * one window costs that window or a detail of it, while a lost connection is tested for
 * separately.
 */
#include "capture/x11/x11_enumerate.hpp"

#include "capture/capture_rules.hpp"
#include "capture/client_window_facts.hpp"
#include "capture/x11/app_name_linux.hpp"
#include "capture/x11/x11_title.hpp"

#include <xcb/randr.h>

#include <algorithm>
#include <unistd.h>

namespace tolvane::x11 {

namespace {

// ICCCM WM_STATE values.
constexpr std::uint32_t ICONIC_STATE = 3;

// Indexes into the vector that intern() returns for ATOM_NAMES, so both lists must keep the same
// order; a name added to one goes to the same place in the other.
enum AtomIndex : std::size_t {
    NET_CLIENT_LIST,
    NET_WM_NAME,
    UTF8_STRING,
    NET_WM_PID,
    NET_WM_STATE,
    NET_WM_STATE_HIDDEN,
    NET_WM_STATE_MAXIMIZED_VERT,
    NET_WM_STATE_MAXIMIZED_HORZ,
    WM_STATE,
    NET_WM_WINDOW_TYPE,
    NET_WM_WINDOW_TYPE_DESKTOP,
    NET_WM_WINDOW_TYPE_DOCK,
    COMPOUND_TEXT,
    ATOM_COUNT
};

const std::vector<std::string_view> ATOM_NAMES = {
    "_NET_CLIENT_LIST",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_WM_PID",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_MAXIMIZED_VERT",
    "_NET_WM_STATE_MAXIMIZED_HORZ",
    "WM_STATE",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "COMPOUND_TEXT",
};

// Text properties may carry a terminating NUL; the text ends at the first.
std::string_view up_to_nul(std::string_view text)
{
    // Without a NUL, find gives npos and substr keeps the whole text.
    return text.substr(0, text.find('\0'));
}

// The first part of a title property comes with the window's other
// requests; longer titles are rare and fetch the rest in a second request.
constexpr std::uint32_t TITLE_FIRST_WORDS = 4096;
// A title larger than this is not one; the window is dropped rather than
// megabytes of a hostile client's property read.
constexpr std::uint32_t TITLE_LIMIT_BYTES = 1u << 22;

// The whole value of a text property whose first part is in first; nothing
// when it cannot be read whole (gone, changed meanwhile, absurdly large).
std::optional<std::string> whole_text_property(
    const Connection& connection, xcb_window_t window, xcb_atom_t property, const xcb_get_property_reply_t* first)
{
    std::string bytes(property_bytes(first));
    // A null reply counts as an empty text here, not as a failure, because property_bytes yields
    // nothing for it.
    if (!first || first->bytes_after == 0)
        return bytes;
    // The offset arithmetic below counts bytes, so other item formats are refused. The subtraction
    // cannot wrap, since the first part is at most 4096 words, or 16384 bytes.
    if (first->format != 8 || first->bytes_after > TITLE_LIMIT_BYTES - bytes.size())
        return std::nullopt;
    auto* c = connection.get();
    // The protocol counts offset and length in 4-byte words. A title of 20001 bytes arrives as
    // 16384 first, leaving 3617: the offset is 4096 words and the length (3617 + 3) / 4 = 905,
    // rounded up so the last byte is included.
    const std::uint32_t offset_words = static_cast<std::uint32_t>(bytes.size() / 4);
    auto rest = fetch_or_null(xcb_get_property_reply, c,
        xcb_get_property(c, 0, window, property, first->type, offset_words, (first->bytes_after + 3) / 4));
    // The property may change between the two requests. A new type shows in the reply, a value
    // that outgrew the requested words leaves bytes_after non-zero, and one now shorter than the
    // offset makes the request fail and the reply null.
    if (!rest || rest->type != first->type || rest->format != 8 || rest->bytes_after != 0)
        return std::nullopt;
    bytes.append(property_bytes(rest.get()));
    return bytes;
}

// The title: _NET_WM_NAME (UTF-8), else WM_NAME in its own encoding.
std::optional<std::string> window_title(const Connection& connection, const std::vector<xcb_atom_t>& atoms,
    xcb_window_t window, const xcb_get_property_reply_t* net_name, const xcb_get_property_reply_t* name,
    CompoundTextDecoder& compound_text)
{
    // The type decides, not the length: an empty _NET_WM_NAME of type UTF8_STRING is taken as the
    // title and WM_NAME is not consulted.
    if (net_name && net_name->type == atoms[UTF8_STRING]) {
        auto bytes = whole_text_property(connection, window, atoms[NET_WM_NAME], net_name);
        if (!bytes)
            return std::nullopt;
        return decode_title(TitleEncoding::Utf8String, *bytes, compound_text);
    }
    // A window without a usable title gets an empty string. That differs from nullopt, which says
    // that a title exists but could not be read whole.
    if (!name || name->type == XCB_ATOM_NONE || name->format != 8)
        return std::string();
    auto bytes = whole_text_property(connection, window, XCB_ATOM_WM_NAME, name);
    if (!bytes)
        return std::nullopt;
    // WM_NAME was requested with any type, so the type in the reply selects the decoder; 8-bit
    // types other than the two named here are decoded as String.
    const auto encoding = name->type == atoms[UTF8_STRING]                            ? TitleEncoding::Utf8String
        : name->type == atoms[COMPOUND_TEXT] && atoms[COMPOUND_TEXT] != XCB_ATOM_NONE ? TitleEncoding::CompoundText
                                                                                      : TitleEncoding::String;
    return decode_title(encoding, *bytes, compound_text);
}

// An atom the server could not intern is XCB_ATOM_NONE, which is 0. Without the first test, a
// property list holding a stray 0 would match it and set the wrong fact.
bool contains(const std::vector<std::uint32_t>& words, std::uint32_t value)
{
    return value != XCB_ATOM_NONE && std::find(words.begin(), words.end(), value) != words.end();
}

std::string host_name()
{
    // The zeroed buffer and the byte held back keep the name terminated even when gethostname cuts
    // it off. On failure the host is empty.
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return {};
    return buffer;
}

// All requests of one window, sent before any reply is awaited so the whole
// enumeration costs a few round trips instead of a dozen per window.
struct WindowCookies {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_query_tree_cookie_t tree;
    xcb_get_property_cookie_t net_name, name, pid, state, wm_state, type, wm_class, machine;
};

// Only sends; collect_window must later fetch each cookie once. The initialisers follow the field
// order of WindowCookies, and as the property cookies share one type, a swap would compile and mix
// up the replies.
WindowCookies request_window(const Connection& connection, const std::vector<xcb_atom_t>& atoms, xcb_window_t window)
{
    auto* c = connection.get();
    // The last argument limits the reply in 4-byte words. When the stored property has another
    // type than the one asked for, the server sends no value bytes, so a _NET_WM_PID that is not a
    // CARDINAL reads as empty and ends up as process id 0.
    auto property = [&](xcb_atom_t atom, xcb_atom_t type, std::uint32_t words) {
        return xcb_get_property(c, 0, window, atom, type, 0, words);
    };
    // The translation of point 0, 0 to the root gives the client's corner inside its border in
    // screen coordinates; the geometry reply has a position relative to the parent only, which for
    // a decorated client is not the root.
    return WindowCookies {
        xcb_get_window_attributes(c, window),
        xcb_get_geometry(c, window),
        xcb_translate_coordinates(c, window, connection.root(), 0, 0),
        xcb_query_tree(c, window),
        property(atoms[NET_WM_NAME], atoms[UTF8_STRING], TITLE_FIRST_WORDS),
        property(XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, TITLE_FIRST_WORDS),
        property(atoms[NET_WM_PID], XCB_ATOM_CARDINAL, 1),
        property(atoms[NET_WM_STATE], XCB_ATOM_ATOM, 64),
        property(atoms[WM_STATE], atoms[WM_STATE], 2),
        property(atoms[NET_WM_WINDOW_TYPE], XCB_ATOM_ATOM, 64),
        property(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256),
        property(XCB_ATOM_WM_CLIENT_MACHINE, XCB_GET_PROPERTY_TYPE_ANY, 256),
    };
}

// A listed client whose frame is not known yet.
struct Pending {
    TopLevelWindow window;
    // The parent from the first batch of replies; it spares find_frames one round trip, as the
    // climb can start there instead of at the client.
    xcb_window_t parent = XCB_WINDOW_NONE;
    std::string wm_instance, wm_class;
    bool local = true;
};

// Read once per enumeration and compared with each client's process id and machine. The host is
// empty when gethostname failed.
struct OwnProcess {
    std::uint32_t pid = 0;
    std::string host;
};

// One client's replies: the window as listed, or nothing when the listing
// rules drop it.
std::optional<Pending> collect_window(const Connection& connection, const std::vector<xcb_atom_t>& atoms,
    xcb_window_t client, const WindowCookies& k, const OwnProcess& own, CompoundTextDecoder& compound_text)
{
    auto* c = connection.get();
    // Every reply is collected even when the window is already dropped, so
    // no reply is left queued on the connection.
    auto attributes = fetch_or_null(xcb_get_window_attributes_reply, c, k.attributes);
    auto geometry = fetch_or_null(xcb_get_geometry_reply, c, k.geometry);
    auto origin = fetch_or_null(xcb_translate_coordinates_reply, c, k.origin);
    auto tree = fetch_or_null(xcb_query_tree_reply, c, k.tree);
    auto net_name = fetch_or_null(xcb_get_property_reply, c, k.net_name);
    auto name = fetch_or_null(xcb_get_property_reply, c, k.name);
    // The temporary reply lives until the end of this statement, long enough for property_words to
    // copy the items out. Replies read through property_bytes are kept in named variables instead,
    // because that returns a view into the reply.
    auto pid = property_words(fetch_or_null(xcb_get_property_reply, c, k.pid).get());
    auto state = property_words(fetch_or_null(xcb_get_property_reply, c, k.state).get());
    auto wm_state = property_words(fetch_or_null(xcb_get_property_reply, c, k.wm_state).get());
    auto type = property_words(fetch_or_null(xcb_get_property_reply, c, k.type).get());
    auto wm_class = fetch_or_null(xcb_get_property_reply, c, k.wm_class);
    auto machine = fetch_or_null(xcb_get_property_reply, c, k.machine);

    ClientWindowFacts facts;
    // These four replies are dereferenced further down, so a window lacking one of them counts as
    // not answered.
    facts.answered = attributes && geometry && origin && tree;
    facts.process_id = pid.empty() ? 0 : pid.front();
    facts.client_machine = std::string(up_to_nul(property_bytes(machine.get())));
    facts.is_desktop = contains(type, atoms[NET_WM_WINDOW_TYPE_DESKTOP]);
    facts.is_dock = contains(type, atoms[NET_WM_WINDOW_TYPE_DOCK]);
    facts.is_hidden = contains(state, atoms[NET_WM_STATE_HIDDEN]);
    // The first word of WM_STATE is the state; the second, an icon window, is not used.
    facts.is_iconic = !wm_state.empty() && wm_state.front() == ICONIC_STATE;
    facts.is_maximized_vertically = contains(state, atoms[NET_WM_STATE_MAXIMIZED_VERT]);
    facts.is_maximized_horizontally = contains(state, atoms[NET_WM_STATE_MAXIMIZED_HORZ]);
    // Besides guarding the dereferences, this avoids the possible second request for a long title
    // when the window is already lost.
    if (facts.answered) {
        facts.is_viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        facts.width = geometry->width;
        facts.height = geometry->height;
        facts.title = window_title(connection, atoms, client, net_name.get(), name.get(), compound_text);
    }
    // From here on geometry, origin, tree and the title are dereferenced without a test.
    // client_listing_rejection therefore has to reject facts that are not answered or have no
    // title, and a change to its rules must keep that.
    if (client_listing_rejection(facts, own.pid, own.host) != ClientListingRejection::None)
        return std::nullopt;

    Pending entry;
    auto& window = entry.window;
    window.handle = client;
    window.id = client;
    window.process_id = facts.process_id;
    entry.local = is_local_client(facts, own.host);
    window.is_minimized = is_minimized_client(facts);
    window.is_maximized = is_maximized_client(facts);
    window.title = std::move(*facts.title);
    auto class_bytes = property_bytes(wm_class.get());
    entry.wm_instance = std::string(up_to_nul(class_bytes));
    // WM_CLASS holds two strings, each ended by a NUL. For "xterm", NUL, "XTerm", NUL the size is
    // 12 and the instance takes 5, so the class starts at 6. If there is no NUL the sizes are
    // equal, and substr one past the end would throw, hence the test.
    if (entry.wm_instance.size() < class_bytes.size())
        entry.wm_class = std::string(up_to_nul(class_bytes.substr(entry.wm_instance.size() + 1)));
    window.x = origin->dst_x;
    window.y = origin->dst_y;
    window.width = geometry->width;
    window.height = geometry->height;
    // Left, top, right, bottom, with right and bottom exclusive: an 800 by 600 client at 105, 130
    // gives 105, 130, 905, 730.
    window.client_rect = Rect { window.x, window.y, window.x + geometry->width, window.y + geometry->height };
    entry.parent = tree->parent;
    return entry;
}

// The frame is the window manager's decoration around a client: the
// client's ancestor just below the root. Each level is one round trip for
// all windows.
std::vector<xcb_window_t> find_frames(const Connection& connection, const std::vector<Pending>& pending)
{
    auto* c = connection.get();
    std::vector<xcb_window_t> frames(pending.size());
    // A client directly below the root has no decoration and is its own frame; for the others the
    // parent is the first candidate.
    for (std::size_t i = 0; i < pending.size(); ++i)
        frames[i] = pending[i].parent == connection.root() || pending[i].parent == XCB_WINDOW_NONE
            ? static_cast<xcb_window_t>(pending[i].window.handle)
            : pending[i].parent;
    std::vector<bool> settled(pending.size());
    // Only undecorated clients start as settled, since a candidate differs from its client in the
    // other case.
    for (std::size_t i = 0; i < pending.size(); ++i)
        settled[i] = frames[i] == pending[i].window.handle;
    // With client C in wrapper W in frame F below the root, the candidate starts as W, round one
    // moves it to F, round two finds the root above F and settles it. The limit of 8 rounds bounds
    // the cost; a deeper chain keeps the ancestor reached by then.
    for (int depth = 0; depth < 8; ++depth) {
        std::vector<std::pair<std::size_t, xcb_query_tree_cookie_t>> asked;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            if (!settled[i])
                asked.emplace_back(i, xcb_query_tree(c, frames[i]));
        }
        if (asked.empty())
            break;
        // The whole round has been sent by now, so waiting here costs one round trip however many
        // windows are still open.
        for (auto [i, cookie] : asked) {
            auto tree = fetch_or_null(xcb_query_tree_reply, c, cookie);
            // A failed query also settles the window on its current candidate. If that frame is
            // gone, its geometry request in place_windows fails too and the window is dropped
            // there.
            if (!tree || tree->parent == connection.root() || tree->parent == XCB_WINDOW_NONE)
                settled[i] = true;
            else
                frames[i] = tree->parent;
        }
    }
    return frames;
}

// The listed clients with their frames' outlines, monitors and program
// names; a client whose frame has no area or is gone is dropped.
std::vector<TopLevelWindow> place_windows(const Connection& connection, std::vector<Pending>& pending,
    const std::vector<xcb_window_t>& frames, const std::vector<DisplayMonitor>& monitors)
{
    auto* c = connection.get();
    // One request per frame, in the order of pending, sent before the first reply is awaited.
    std::vector<xcb_get_geometry_cookie_t> frame_geometry;
    for (auto frame : frames)
        frame_geometry.push_back(xcb_get_geometry(c, frame));

    std::vector<TopLevelWindow> windows;
    windows.reserve(pending.size());
    AppNameResolver app_names;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        // Fetched before any of the continue statements, so a dropped window leaves no reply
        // queued on the connection.
        auto geometry = fetch_or_null(xcb_get_geometry_reply, c, frame_geometry[i]);
        if (!geometry)
            continue;
        auto& window = pending[i].window;
        window.frame_handle = frames[i];
        // The frame's outer edge, border included: where the frame's image
        // (its composite pixmap) starts.
        const std::int32_t border = geometry->border_width;
        // X reports a position as the outer corner relative to the parent. A frame's parent is the
        // root, so these are already screen coordinates.
        std::int32_t left = geometry->x;
        std::int32_t top = geometry->y;
        // For an undecorated client the corner is derived from the inner origin read earlier, so
        // that it agrees with client_rect. With x 100, width 300 and border 2, left is 98 and
        // right 98 + 300 + 4 = 402, which is 2 beyond the client on either side.
        if (frames[i] == window.handle) {
            left = window.x - border;
            top = window.y - border;
        }
        window.window_rect
            = Rect { left, top, left + geometry->width + 2 * border, top + geometry->height + 2 * border };
        if (window.window_rect.right <= window.window_rect.left || window.window_rect.bottom <= window.window_rect.top)
            continue;
        // The result is an index into monitors, and the window is dropped when there is none.
        auto monitor = nearest_monitor(monitors, window.window_rect);
        if (!monitor)
            continue;
        window.monitor = monitors[*monitor];
        // The local flag goes along because the process id of a client on another host means
        // nothing on this one.
        window.app_name
            = app_names.resolve(window.process_id, pending[i].local, pending[i].wm_instance, pending[i].wm_class);
        // Moves the record out of pending, whose window must not be read after this.
        windows.push_back(std::move(window));
    }
    return windows;
}

std::vector<xcb_window_t> client_windows(const Connection& connection, xcb_atom_t client_list)
{
    auto* c = connection.get();
    auto list = fetch_or_null(xcb_get_property_reply, c,
        xcb_get_property(c, 0, connection.root(), client_list, XCB_ATOM_WINDOW, 0, 1u << 20));
    // A list of the right type is final even when empty. The fallback below is for a property that
    // is missing, has another type or cannot be read.
    if (list && list->type == XCB_ATOM_WINDOW)
        return property_words(list.get());
    // No EWMH window manager: the viewable top-level windows in stacking
    // order, except override-redirect ones (menus, tooltips).
    std::vector<xcb_window_t> windows;
    auto tree = fetch_or_null(xcb_query_tree_reply, c, xcb_query_tree(c, connection.root()));
    if (!tree)
        return windows;
    // Points into the tree reply, which must outlive both loops.
    auto* children = xcb_query_tree_children(tree.get());
    auto count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_get_window_attributes(c, children[i]));
    for (int i = 0; i < count; ++i) {
        auto attributes = fetch_or_null(xcb_get_window_attributes_reply, c, cookies[static_cast<std::size_t>(i)]);
        // Input-only windows are left out as well, since they have no contents of their own to
        // show.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect
            && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
            windows.push_back(children[i]);
    }
    return windows;
}

// The X screen as one monitor, for servers without RandR monitors.
DisplayMonitor whole_screen(const Connection& connection)
{
    // These values arrived with the connection setup, so this needs no request and still works
    // after a RandR failure.
    const auto& screen = connection.screen();
    DisplayMonitor whole;
    whole.name = "screen";
    whole.width = screen.width_in_pixels;
    whole.height = screen.height_in_pixels;
    whole.is_primary = true;
    return whole;
}

} // namespace

Result<std::vector<DisplayMonitor>> enumerate_monitors(const Connection& connection)
{
    auto* c = connection.get();
    std::vector<DisplayMonitor> monitors;
    // XCB caches this data and owns it, so it is not freed here. The first call for an extension
    // waits for the server.
    const auto* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (randr && randr->present) {
        auto version = fetch_or_null(xcb_randr_query_version_reply, c, xcb_randr_query_version(c, 1, 5));
        // Monitor requests came with RandR 1.5. A server answering 1.4 skips the block and ends up
        // with the whole screen, as does a failed version query.
        if (version && (version->major_version > 1 || version->minor_version >= 5)) {
            // The 1 asks for active monitors only. Unlike the version query, a failure here is
            // returned as an error; enumerate_windows is the caller that replaces it with the
            // whole screen.
            auto reply = fetch(xcb_randr_get_monitors_reply, c, xcb_randr_get_monitors(c, connection.root(), 1),
                "xcb_randr_get_monitors");
            if (!reply)
                return fail(reply.error());
            std::vector<xcb_get_atom_name_cookie_t> names;
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply->get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                const auto& info = *it.data;
                DisplayMonitor monitor;
                // A monitor is identified by its name atom, so the same value serves as handle and
                // as the key for the name lookup below.
                monitor.handle = info.name;
                monitor.x = info.x;
                monitor.y = info.y;
                monitor.width = info.width;
                monitor.height = info.height;
                monitor.is_primary = info.primary != 0;
                // X coordinates are device pixels: nothing to scale.
                monitor.scale_factor = 1.0f;
                monitors.push_back(monitor);
                // Kept parallel to monitors, so that the loop below can pair reply i with monitor
                // i after all name requests are sent.
                names.push_back(xcb_get_atom_name(c, info.name));
            }
            for (std::size_t i = 0; i < monitors.size(); ++i) {
                // The name in the reply has no terminating NUL, so its length is passed along. If
                // the lookup fails, the monitor stays listed without a name from the server.
                if (auto name = fetch_or_null(xcb_get_atom_name_reply, c, names[i]))
                    monitors[i].name.assign(xcb_get_atom_name_name(name.get()),
                        static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
            }
        }
    }
    // Ensures that a successful result holds at least one monitor.
    if (monitors.empty())
        monitors.push_back(whole_screen(connection));
    return monitors;
}

Result<std::vector<TopLevelWindow>> enumerate_windows(const Connection& connection)
{
    auto* c = connection.get();
    const auto atoms = connection.intern(ATOM_NAMES);
    // intern() reports no errors and gives XCB_ATOM_NONE instead, so a dead connection has to be
    // noticed here. A single atom that failed is tolerated.
    if (xcb_connection_has_error(c))
        return fail(x_error("xcb_intern_atom", nullptr));
    // A window's monitor only matters for its scale, which is 1 on X11: a
    // RandR failure must not cost the whole list.
    auto monitors = enumerate_monitors(connection);
    if (!monitors)
        monitors = std::vector<DisplayMonitor> { whole_screen(connection) };

    const auto clients = client_windows(connection, atoms[NET_CLIENT_LIST]);
    std::vector<WindowCookies> cookies;
    cookies.reserve(clients.size());
    // Requests for every client go out before the first reply is read; cookies[i] belongs to
    // clients[i].
    for (auto window : clients)
        cookies.push_back(request_window(connection, atoms, window));

    const OwnProcess own { static_cast<std::uint32_t>(getpid()), host_name() };
    std::vector<Pending> pending;
    CompoundTextDecoder compound_text;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        if (auto entry = collect_window(connection, atoms, clients[i], cookies[i], own, compound_text))
            pending.push_back(std::move(*entry));
    }

    // find_frames runs while the arguments are evaluated, thus before place_windows moves records
    // out of pending.
    auto windows = place_windows(connection, pending, find_frames(connection, pending), *monitors);
    // After a lost connection the remaining fetches return null, which looks just like windows
    // that vanished. Without this test the caller would get a shortened or empty list as a
    // success.
    if (xcb_connection_has_error(c))
        return fail(x_error("enumerating windows", nullptr));
    return windows;
}

} // namespace tolvane::x11
