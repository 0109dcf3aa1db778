/*
 * Opens the X connection, turns X failures into Error texts and reads property replies. open()
 * picks the screen that the display name selects, and the resulting Connection owns both the
 * socket and the setup data its screen pointer refers to. The property helpers treat a null reply
 * and a missing property alike, as empty, so callers can pass the result of fetch_or_null straight
 * on.
 */
#include "capture/x11/x11_support.hpp"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tolvane::x11 {

namespace {

// The position in the table is the core protocol's error code: 3 gives BadWindow, 17
// BadImplementation, and 18 or more falls to extensions.
const char* error_name(std::uint8_t code)
{
    static constexpr const char* NAMES[] = {
        "Success",
        "BadRequest",
        "BadValue",
        "BadWindow",
        "BadPixmap",
        "BadAtom",
        "BadCursor",
        "BadFont",
        "BadMatch",
        "BadDrawable",
        "BadAccess",
        "BadAlloc",
        "BadColor",
        "BadGC",
        "BadIDChoice",
        "BadName",
        "BadLength",
        "BadImplementation",
    };
    return code < std::size(NAMES) ? NAMES[code] : "extension error";
}

const char* connection_error_text(int code)
{
    switch (code) {
    case XCB_CONN_ERROR:
        return "connection failed";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
        return "extension not supported";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return "out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
        return "request too long";
    case XCB_CONN_CLOSED_PARSE_ERR:
        return "invalid display name";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return "no such screen";
    default:
        return "connection closed";
    }
}

} // namespace

// A null error means that the server sent none, which is read as a broken connection. Otherwise
// the text looks like "xcb_get_geometry: X error 9 (BadDrawable)".
Error x_error(std::string_view call, const xcb_generic_error_t* error)
{
    std::string text(call);
    if (!error) {
        text.append(": the X connection failed");
        return Error(std::move(text));
    }
    text.append(": X error ");
    text.append(std::to_string(error->error_code));
    text.append(" (");
    text.append(error_name(error->error_code));
    text.push_back(')');
    return Error(std::move(text));
}

// An X server left without clients resets itself and, for that moment,
// drops the connections that arrive (a bare Xvfb after every windowless
// tool's exit); a connection that fails so is tried again, briefly.
constexpr int CONNECT_ATTEMPTS = 10;
// Ten attempts have nine pauses between them, so at most about 180 ms is spent sleeping.
constexpr std::chrono::milliseconds CONNECT_RETRY_PAUSE { 20 };

Result<Connection> Connection::open()
{
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
    // Only XCB_CONN_ERROR is retried; a malformed display name, for instance, would fail the same
    // way again. xcb_connect returns an object even on failure, and each must be disconnected.
    for (int attempt = 1; attempt < CONNECT_ATTEMPTS && xcb_connection_has_error(connection) == XCB_CONN_ERROR;
         ++attempt) {
        xcb_disconnect(connection);
        std::this_thread::sleep_for(CONNECT_RETRY_PAUSE);
        connection = xcb_connect(nullptr, &screen_number);
    }
    if (int code = xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        const char* display = std::getenv("DISPLAY");
        return fail(std::string("cannot open the X display \"") + (display ? display : "")
            + "\": " + connection_error_text(code));
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Screen 1 takes one step; a number past the last screen leaves rem at 0.
    for (int i = 0; i < screen_number && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        return fail(std::string("the X display has no screen ") + std::to_string(screen_number));
    }
    return Connection(connection, screens.data);
}

Connection::~Connection()
{
    // Null after a move, so the connection is closed once.
    if (m_connection)
        xcb_disconnect(m_connection);
}

std::vector<xcb_atom_t> Connection::intern(const std::vector<std::string_view>& names) const
{
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(names.size());
    for (auto name : names)
        cookies.push_back(xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(name.size()), name.data()));
    std::vector<xcb_atom_t> atoms;
    atoms.reserve(names.size());
    for (auto cookie : cookies) {
        auto reply = fetch_or_null(xcb_intern_atom_reply, m_connection, cookie);
        // A failed name still takes its place, since callers find atoms by position.
        atoms.push_back(reply ? reply->atom : xcb_atom_t { XCB_ATOM_NONE });
    }
    return atoms;
}

// The view points into the reply and is valid only as long as that is.
std::string_view property_bytes(const xcb_get_property_reply_t* reply)
{
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply));
    return { static_cast<const char*>(xcb_get_property_value(reply)), length };
}

std::vector<std::uint32_t> property_words(const xcb_get_property_reply_t* reply)
{
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 32)
        return {};
    auto bytes = property_bytes(reply);
    std::vector<std::uint32_t> words(bytes.size() / 4);
    // The copy does not rely on the alignment of the reply's bytes, and an empty vector may have a
    // null data pointer, which memcpy must not get.
    if (!words.empty())
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

} // namespace tolvane::x11
