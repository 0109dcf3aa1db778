// A plain X11 client window with known content for the capture tests.
//
//   tolvane-test-window --title TEXT [--size WxH] [--at X,Y] [--fill RRGGBB | --pattern]
//                       [--class NAME] [--minimize] [--above]
//                       [--wm-name TYPE HEX]
//   tolvane-test-window --redirect
//
// Prints "ready {window id}" once the window manager shows (or minimises) the
// window, then stays until killed. --pattern paints pixel (x, y) as red x,
// green y, blue x xor y (each modulo 256), so a capture can be checked pixel
// by pixel. --redirect plays the part of a compositing manager: it keeps every
// top-level window's content off-screen (automatic redirection) while it runs.
// --wm-name sets the title the way older programs do: only WM_NAME, of the
// property type TYPE (STRING, COMPOUND_TEXT, ...), with the bytes in HEX, and
// no _NET_WM_NAME.

#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    std::string title;
    std::uint16_t width = 320;
    std::uint16_t height = 200;
    std::int16_t x = 40;
    std::int16_t y = 40;
    std::uint32_t fill = 0x3366CC;
    bool pattern = false;
    bool minimize = false;
    bool above = false;
    bool redirect = false;
    std::string wm_class = "TolvaneTestWindow";
    std::string wm_name_type; // empty: the title as UTF-8 in both properties
    std::string wm_name_bytes;
};

[[noreturn]] void usage()
{
    std::fputs("usage: tolvane-test-window --title TEXT [--size WxH] [--at X,Y] [--fill RRGGBB|--pattern] "
               "[--class NAME] [--minimize] [--above] [--wm-name TYPE HEX] | --redirect\n",
        stderr);
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (arg == "--title") {
            o.title = value();
        } else if (arg == "--size") {
            unsigned w = 0, h = 0;
            if (std::sscanf(value().c_str(), "%ux%u", &w, &h) != 2)
                usage();
            o.width = static_cast<std::uint16_t>(w);
            o.height = static_cast<std::uint16_t>(h);
        } else if (arg == "--at") {
            int x = 0, y = 0;
            if (std::sscanf(value().c_str(), "%d,%d", &x, &y) != 2)
                usage();
            o.x = static_cast<std::int16_t>(x);
            o.y = static_cast<std::int16_t>(y);
        } else if (arg == "--fill") {
            o.fill = static_cast<std::uint32_t>(std::stoul(value(), nullptr, 16));
        } else if (arg == "--pattern") {
            o.pattern = true;
        } else if (arg == "--class") {
            o.wm_class = value();
        } else if (arg == "--minimize") {
            o.minimize = true;
        } else if (arg == "--above") {
            o.above = true;
        } else if (arg == "--wm-name") {
            o.wm_name_type = value();
            const std::string hex = value();
            if (hex.size() % 2)
                usage();
            for (std::size_t at = 0; at < hex.size(); at += 2)
                o.wm_name_bytes.push_back(static_cast<char>(std::stoul(hex.substr(at, 2), nullptr, 16)));
        } else if (arg == "--redirect") {
            o.redirect = true;
        } else {
            usage();
        }
    }
    return o;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto* reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t result = reply ? reply->atom : xcb_atom_t { XCB_ATOM_NONE };
    std::free(reply);
    return result;
}

std::uint32_t pixel_at(const Options& o, std::uint32_t x, std::uint32_t y)
{
    if (!o.pattern)
        return o.fill;
    return ((x & 0xFF) << 16) | ((y & 0xFF) << 8) | ((x ^ y) & 0xFF);
}

// Depth-24 pixels go out as 32-bit little-endian words, in bands small
// enough for any server's request limit.
void paint(xcb_connection_t* c, xcb_window_t window, xcb_gcontext_t gc, const Options& o)
{
    constexpr std::uint32_t BAND = 16;
    std::vector<std::uint32_t> rows(std::size_t { o.width } * BAND);
    for (std::uint32_t top = 0; top < o.height; top += BAND) {
        std::uint32_t count = std::min<std::uint32_t>(BAND, o.height - top);
        for (std::uint32_t y = 0; y < count; ++y)
            for (std::uint32_t x = 0; x < o.width; ++x)
                rows[y * o.width + x] = pixel_at(o, x, top + y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, o.width, static_cast<std::uint16_t>(count), 0,
            static_cast<std::int16_t>(top), 0, 24, static_cast<std::uint32_t>(count * o.width * 4),
            reinterpret_cast<const std::uint8_t*>(rows.data()));
    }
    xcb_flush(c);
}

bool has_wm_state(xcb_connection_t* c, xcb_window_t window, xcb_atom_t wm_state, std::uint32_t wanted)
{
    auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, wm_state, wm_state, 0, 2), nullptr);
    bool found = reply && xcb_get_property_value_length(reply) >= 4
        && *static_cast<std::uint32_t*>(xcb_get_property_value(reply)) == wanted;
    std::free(reply);
    return found;
}

// The next event; while the window is not yet managed, a quiet second maps
// it again. A window mapped in the instant between the window manager
// announcing itself and taking over map requests is never managed otherwise.
xcb_generic_event_t* next_event(xcb_connection_t* c, bool announced, xcb_window_t window, xcb_atom_t wm_state)
{
    for (;;) {
        if (auto* event = xcb_poll_for_event(c))
            return event;
        if (xcb_connection_has_error(c))
            return nullptr;
        pollfd fd { xcb_get_file_descriptor(c), POLLIN, 0 };
        if (poll(&fd, 1, announced ? -1 : 1000) == 0 && !has_wm_state(c, window, wm_state, 1)
            && !has_wm_state(c, window, wm_state, 3)) {
            xcb_unmap_window(c, window);
            xcb_map_window(c, window);
            xcb_flush(c);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    Options o = parse(argc, argv);
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c)) {
        std::fputs("cannot open the display\n", stderr);
        return 1;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number; ++i)
        xcb_screen_next(&screens);
    xcb_screen_t* screen = screens.data;

    if (o.redirect) {
        xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr);
        auto* error = xcb_request_check(
            c, xcb_composite_redirect_subwindows_checked(c, screen->root, XCB_COMPOSITE_REDIRECT_AUTOMATIC));
        if (error) {
            std::fputs("redirection refused\n", stderr);
            return 1;
        }
        std::printf("ready %u\n", screen->root);
        std::fflush(stdout);
        // Runs until the display goes away (or the process is killed).
        while (auto* event = xcb_wait_for_event(c))
            std::free(event);
        return 0;
    }

    xcb_window_t window = xcb_generate_id(c);
    std::uint32_t values[]
        = { o.fill, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE };
    xcb_create_window(c, 24, window, screen->root, o.x, o.y, o.width, o.height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    auto set = [&](xcb_atom_t property, xcb_atom_t type, std::uint8_t format, std::uint32_t length, const void* data) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, format, length, data);
    };
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    const xcb_atom_t wm_state = atom(c, "WM_STATE");
    if (o.wm_name_type.empty()) {
        set(atom(c, "_NET_WM_NAME"), utf8, 8, static_cast<std::uint32_t>(o.title.size()), o.title.data());
        set(XCB_ATOM_WM_NAME, utf8, 8, static_cast<std::uint32_t>(o.title.size()), o.title.data());
    } else {
        set(XCB_ATOM_WM_NAME, atom(c, o.wm_name_type.c_str()), 8, static_cast<std::uint32_t>(o.wm_name_bytes.size()),
            o.wm_name_bytes.data());
    }
    std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    set(atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    std::string wm_class = "tolvane-test-window";
    wm_class.push_back('\0');
    wm_class += o.wm_class;
    wm_class.push_back('\0');
    set(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(wm_class.size()), wm_class.data());
    // Keep the requested position: openbox would otherwise place the window.
    std::uint32_t hints[18] = {};
    hints[0] = 1 | 2 | 4 | 8; // USPosition | USSize | PPosition | PSize
    hints[1] = static_cast<std::uint32_t>(o.x);
    hints[2] = static_cast<std::uint32_t>(o.y);
    hints[3] = o.width;
    hints[4] = o.height;
    set(XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    if (o.above) {
        xcb_atom_t above = atom(c, "_NET_WM_STATE_ABOVE");
        set(atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &above);
    }
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    xcb_map_window(c, window);
    xcb_flush(c);

    bool announced = false;
    bool iconify_sent = false;
    for (;;) {
        auto* event = next_event(c, announced, window, wm_state);
        if (!event)
            break;
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owner(event, &std::free);
        switch (event->response_type & 0x7F) {
        case XCB_EXPOSE:
            if (reinterpret_cast<xcb_expose_event_t*>(event)->count == 0)
                paint(c, window, gc, o);
            break;
        case XCB_MAP_NOTIFY:
            paint(c, window, gc, o);
            if (o.minimize && !iconify_sent) {
                // ICCCM: ask the manager to iconify through WM_CHANGE_STATE.
                xcb_client_message_event_t message {};
                message.response_type = XCB_CLIENT_MESSAGE;
                message.format = 32;
                message.window = window;
                message.type = atom(c, "WM_CHANGE_STATE");
                message.data.data32[0] = 3; // IconicState
                xcb_send_event(c, 0, screen->root,
                    XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                    reinterpret_cast<const char*>(&message));
                xcb_flush(c);
                iconify_sent = true;
            }
            break;
        default:
            break;
        }
        if (!announced && has_wm_state(c, window, wm_state, o.minimize ? 3 : 1)) {
            // The manager has set WM_STATE to what we asked for; a round trip
            // makes sure the painting reached the server first.
            paint(c, window, gc, o);
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            std::printf("ready %u\n", window);
            std::fflush(stdout);
            announced = true;
        }
    }
    return 0;
}
