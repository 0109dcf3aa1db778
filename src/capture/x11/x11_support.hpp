#pragma once

// Small RAII owners and helpers around XCB for the X11 capture back end.
// XCB rather than Xlib: its errors come back with the request that caused
// them instead of going to Xlib's process-wide handler (which by default ends
// the process), and a lost connection is a state to test, not an exit().

#include "core/result.hpp"
#include "core/unique_handle.hpp"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane::x11 {

inline void free_reply(void* reply) noexcept
{
    std::free(reply);
}

// Replies and errors are malloc'ed by XCB and released with free().
template <typename T> using Reply = UniqueHandle<T*, free_reply>;
using ErrorReply = Reply<xcb_generic_error_t>;

// "{call}: X error {code} ({name})".
Error x_error(std::string_view call, const xcb_generic_error_t* error);

// Fetches a reply; a failed request yields the error named after the call.
// The cookie and reply function come in pairs, e.g.
// fetch(xcb_get_geometry_reply, c, cookie, "xcb_get_geometry").
template <typename ReplyT, typename Cookie>
Result<Reply<ReplyT>> fetch(ReplyT* (*reply_fn)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
    xcb_connection_t* connection, Cookie cookie, std::string_view call)
{
    xcb_generic_error_t* raw_error = nullptr;
    Reply<ReplyT> reply(reply_fn(connection, cookie, &raw_error));
    ErrorReply error(raw_error);
    if (!reply)
        return fail(x_error(call, error.get()));
    return reply;
}

// The reply or null, for per-window queries whose failure (the window went
// away meanwhile) only drops that window.
template <typename ReplyT, typename Cookie>
Reply<ReplyT> fetch_or_null(
    ReplyT* (*reply_fn)(xcb_connection_t*, Cookie, xcb_generic_error_t**), xcb_connection_t* connection, Cookie cookie)
{
    xcb_generic_error_t* raw_error = nullptr;
    Reply<ReplyT> reply(reply_fn(connection, cookie, &raw_error));
    ErrorReply error(raw_error);
    return reply;
}

// One connection to the X server for the length of one facility call.
class Connection {
public:
    static Result<Connection> open();

    Connection(Connection&& other) noexcept
        : m_connection(std::exchange(other.m_connection, nullptr))
        , m_screen(other.m_screen)
    {
    }
    Connection& operator=(Connection&&) = delete;
    Connection(const Connection&) = delete;
    ~Connection();

    [[nodiscard]] xcb_connection_t* get() const { return m_connection; }
    [[nodiscard]] const xcb_screen_t& screen() const { return *m_screen; }
    [[nodiscard]] xcb_window_t root() const { return m_screen->root; }

    // Atoms by name, interned in one round trip; XCB_ATOM_NONE where the
    // server could not answer.
    std::vector<xcb_atom_t> intern(const std::vector<std::string_view>& names) const;

private:
    Connection(xcb_connection_t* connection, const xcb_screen_t* screen)
        : m_connection(connection)
        , m_screen(screen)
    {
    }

    xcb_connection_t* m_connection = nullptr;
    const xcb_screen_t* m_screen = nullptr;
};

// A server-side pixmap freed when the owner goes.
class PixmapOwner {
public:
    PixmapOwner(xcb_connection_t* connection, xcb_pixmap_t pixmap)
        : m_connection(connection)
        , m_pixmap(pixmap)
    {
    }
    PixmapOwner(const PixmapOwner&) = delete;
    PixmapOwner& operator=(const PixmapOwner&) = delete;
    ~PixmapOwner() { xcb_free_pixmap(m_connection, m_pixmap); }

private:
    xcb_connection_t* m_connection;
    xcb_pixmap_t m_pixmap;
};

// The bytes of a property reply.
std::string_view property_bytes(const xcb_get_property_reply_t* reply);
// Its 32-bit items (CARDINAL, ATOM, WINDOW lists); empty for other formats.
std::vector<std::uint32_t> property_words(const xcb_get_property_reply_t* reply);

} // namespace tolvane::x11
