// Shows one window of its own with the given title, then lists the desktop's
// windows through the program's capture facility and prints the list_windows
// JSON: the proof that a process never sees its own windows.
//
//   tolvane-capture-self-list TITLE

#include "capture/capture_facility.hpp"
#include "core/json.hpp"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: tolvane-capture-self-list TITLE\n", stderr);
        return 2;
    }
    const std::string title = argv[1];
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fputs("cannot open the display\n", stderr);
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto atom = [&](const char* name) {
        auto* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t value = reply ? reply->atom : xcb_atom_t { XCB_ATOM_NONE };
        std::free(reply);
        return value;
    };
    xcb_window_t window = xcb_generate_id(c);
    std::uint32_t values[] = { screen->white_pixel, XCB_EVENT_MASK_PROPERTY_CHANGE };
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 200, 120, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
        static_cast<std::uint32_t>(title.size()), title.data());
    std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(c, window);
    xcb_flush(c);

    // Managed once the window manager sets WM_STATE.
    const xcb_atom_t wm_state = atom("WM_STATE");
    for (bool managed = false; !managed;) {
        auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, wm_state, wm_state, 0, 2), nullptr);
        managed = reply && xcb_get_property_value_length(reply) >= 4;
        std::free(reply);
        if (managed)
            break;
        // A quiet second: map again, in case the window manager was still
        // taking over when the first map went out.
        pollfd fd { xcb_get_file_descriptor(c), POLLIN, 0 };
        if (poll(&fd, 1, 1000) == 0) {
            xcb_unmap_window(c, window);
            xcb_map_window(c, window);
            xcb_flush(c);
        }
        while (auto* event = xcb_poll_for_event(c))
            std::free(event);
    }

    auto facility = tolvane::make_capture_facility();
    auto windows = facility->enumerate_top_level_windows();
    xcb_disconnect(c);
    if (!windows) {
        std::fprintf(stderr, "%s\n", windows.error().message.c_str());
        return 1;
    }
    std::printf("%s\n", tolvane::to_json_text(tolvane::window_list_json(*windows)).c_str());
    return 0;
}
