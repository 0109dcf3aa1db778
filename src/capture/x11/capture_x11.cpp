// The X11 capture facility: windows and monitors from the window manager's
// EWMH properties and RandR, pixels from XComposite's off-screen pixmaps or
// the screen, read through MIT-SHM when the server offers it.

#include "capture/capture_facility.hpp"
#include "capture/capture_rules.hpp"
#include "image/pixel_convert.hpp"
#include "capture/x11/x11_enumerate.hpp"
#include "capture/x11/x11_support.hpp"

#include <xcb/composite.h>
#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>

namespace tolvane {

namespace {

using namespace x11;

// A shared-memory segment the server writes images into: one copy fewer than
// an image carried over the socket. Detached and removed on every path.
class SharedSegment {
public:
    static std::unique_ptr<SharedSegment> attach(xcb_connection_t* c, std::size_t size)
    {
        const auto* shm = xcb_get_extension_data(c, &xcb_shm_id);
        if (!shm || !shm->present || size == 0)
            return nullptr;
        int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0)
            return nullptr;
        auto* memory = shmat(id, nullptr, 0);
        if (memory == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return nullptr;
        }
        std::unique_ptr<SharedSegment> segment(new SharedSegment(c, id, static_cast<std::uint8_t*>(memory)));
        segment->m_segment = xcb_generate_id(c);
        // A remote server cannot attach our memory; the caller then reads
        // the image over the socket instead.
        ErrorReply error(xcb_request_check(c, xcb_shm_attach_checked(c, segment->m_segment, id, 0)));
        if (error)
            return nullptr;
        segment->m_attached = true;
        // Both sides hold it now: it disappears once both detach, even if
        // this process dies first.
        shmctl(id, IPC_RMID, nullptr);
        segment->m_removed = true;
        return segment;
    }
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;
    ~SharedSegment()
    {
        if (m_attached)
            xcb_shm_detach(m_connection, m_segment);
        shmdt(m_memory);
        if (!m_removed)
            shmctl(m_id, IPC_RMID, nullptr);
    }

    [[nodiscard]] xcb_shm_seg_t id() const { return m_segment; }
    [[nodiscard]] const std::uint8_t* data() const { return m_memory; }

private:
    SharedSegment(xcb_connection_t* c, int id, std::uint8_t* memory)
        : m_connection(c)
        , m_id(id)
        , m_memory(memory)
    {
    }

    xcb_connection_t* m_connection;
    int m_id;
    std::uint8_t* m_memory;
    xcb_shm_seg_t m_segment = 0;
    bool m_attached = false;
    bool m_removed = false;
};

// TOLVANE_X11_NO_SHM=1 reads images over the socket even where the server
// offers MIT-SHM, for servers whose shared memory misbehaves and for
// measuring one path against the other.
bool shared_memory_wanted()
{
    const char* value = std::getenv("TOLVANE_X11_NO_SHM");
    return !value || !*value || std::string_view(value) == "0";
}

// A quarter megabyte (measured best of 64 KiB to 4 MiB): big enough that the
// per-strip round trip hardly counts, small
// enough that the strip buffers stay in the cache and never cost fresh pages.
constexpr std::size_t STRIP_BYTES = std::size_t { 1 } << 18;

// Only 32-bit little-endian pixels (depth 24 or 32), which every current X
// server uses for true-colour screens.
Result<void> check_pixel_format(const Connection& connection, std::uint8_t depth)
{
    const auto* setup = xcb_get_setup(connection.get());
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return fail("unsupported image byte order (most significant byte first)");
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == depth) {
            if (it.data->bits_per_pixel == 32 && (depth == 24 || depth == 32))
                return {};
            break;
        }
    }
    return fail("unsupported pixel format: depth " + std::to_string(depth));
}

// Reads a rectangle of a window or pixmap straight into a new frame, converting
// to RGBA on the way. Depth 24 has no alpha: those pixels become opaque.
Result<RgbaFrame> grab(const Connection& connection, xcb_drawable_t drawable, std::int32_t x, std::int32_t y,
    std::uint32_t width, std::uint32_t height, std::uint8_t depth)
{
    auto* c = connection.get();
    RgbaFrame frame;
    frame.width = width;
    frame.height = height;
    if (width == 0 || height == 0)
        return frame;
    constexpr auto LIMIT = std::numeric_limits<std::uint16_t>::max();
    if (width > LIMIT || height > LIMIT || x < std::numeric_limits<std::int16_t>::min()
        || x > std::numeric_limits<std::int16_t>::max() || y < std::numeric_limits<std::int16_t>::min()
        || y > std::numeric_limits<std::int16_t>::max())
        return fail("the area " + std::to_string(width) + "x" + std::to_string(height)
            + " lies outside the X coordinate range");
    TRY(check_pixel_format(connection, depth));
    const bool opaque = depth != 32;
    const std::size_t row_bytes = std::size_t { width } * 4;
    // The image travels in strips of about STRIP_BYTES through one small
    // buffer, converted straight into the frame: the frame is the only
    // full-size buffer, and the strip buffer stays warm in the cache.
    const std::uint32_t strip_rows
        = static_cast<std::uint32_t>(std::clamp<std::size_t>(STRIP_BYTES / row_bytes, 1, height));
    const std::size_t strip_bytes = row_bytes * strip_rows;
    const auto request = [&](std::uint32_t top) {
        return std::pair { static_cast<std::int16_t>(y + static_cast<std::int32_t>(top)),
            static_cast<std::uint16_t>(std::min(strip_rows, height - top)) };
    };
    frame.pixels.resize(row_bytes * height);

    // Two halves of one segment: the server fills one strip while the
    // previous one is converted.
    if (auto segment = shared_memory_wanted() ? SharedSegment::attach(c, 2 * strip_bytes) : nullptr) {
        auto ask = [&](std::uint32_t top, std::size_t half) {
            auto [strip_y, rows] = request(top);
            return xcb_shm_get_image(c, drawable, static_cast<std::int16_t>(x), strip_y,
                static_cast<std::uint16_t>(width), rows, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment->id(),
                static_cast<std::uint32_t>(half * strip_bytes));
        };
        auto pending = ask(0, 0);
        for (std::uint32_t top = 0, strip = 0; top < height; top += strip_rows, ++strip) {
            auto current = pending;
            if (top + strip_rows < height)
                pending = ask(top + strip_rows, (strip + 1) % 2);
            auto reply = fetch(xcb_shm_get_image_reply, c, current, "xcb_shm_get_image");
            if (!reply) {
                // Collect the request still in flight before the segment goes.
                if (top + strip_rows < height)
                    fetch_or_null(xcb_shm_get_image_reply, c, pending);
                return fail(reply.error());
            }
            convert_bgrx_to_rgba(segment->data() + (strip % 2) * strip_bytes, row_bytes, width, request(top).second,
                opaque, frame.pixels.data() + top * row_bytes);
        }
        return frame;
    }

    auto ask = [&](std::uint32_t top) {
        auto [strip_y, rows] = request(top);
        return xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(x), strip_y,
            static_cast<std::uint16_t>(width), rows, ~0u);
    };
    auto pending = ask(0);
    for (std::uint32_t top = 0; top < height; top += strip_rows) {
        auto current = pending;
        if (top + strip_rows < height)
            pending = ask(top + strip_rows);
        auto reply = fetch(xcb_get_image_reply, c, current, "xcb_get_image");
        if (!reply) {
            if (top + strip_rows < height)
                fetch_or_null(xcb_get_image_reply, c, pending);
            return fail(reply.error());
        }
        const auto rows = request(top).second;
        if (static_cast<std::size_t>(xcb_get_image_data_length(reply->get())) < row_bytes * rows)
            return fail("xcb_get_image: short image");
        convert_bgrx_to_rgba(
            xcb_get_image_data(reply->get()), row_bytes, width, rows, opaque, frame.pixels.data() + top * row_bytes);
    }
    return frame;
}

// The frame window's off-screen image, when a compositing manager (or any
// client) redirects it: it holds the window's own pixels even where other
// windows cover it. Null when the window is not redirected.
struct CompositeImage {
    std::unique_ptr<PixmapOwner> owner;
    xcb_pixmap_t pixmap = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t depth = 0;
};

std::optional<CompositeImage> composite_image(const Connection& connection, xcb_window_t frame)
{
    auto* c = connection.get();
    const auto* composite = xcb_get_extension_data(c, &xcb_composite_id);
    if (!composite || !composite->present)
        return std::nullopt;
    auto version = fetch_or_null(xcb_composite_query_version_reply, c, xcb_composite_query_version(c, 0, 4));
    if (!version || (version->major_version == 0 && version->minor_version < 2))
        return std::nullopt;
    CompositeImage image;
    image.pixmap = xcb_generate_id(c);
    ErrorReply error(xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, frame, image.pixmap)));
    if (error)
        return std::nullopt; // not redirected: nobody keeps an off-screen copy
    image.owner = std::make_unique<PixmapOwner>(c, image.pixmap);
    auto geometry = fetch_or_null(xcb_get_geometry_reply, c, xcb_get_geometry(c, image.pixmap));
    if (!geometry)
        return std::nullopt;
    image.width = geometry->width;
    image.height = geometry->height;
    image.depth = geometry->depth;
    return image;
}

// A window's area read straight from the screen. The server refuses
// (BadMatch) to read any part of a window that lies outside the screen, so
// only the on-screen part is read; the frame keeps the full size and what
// lies off the screen, or on no monitor, is transparent.
Result<RgbaFrame> grab_on_screen_part(
    const Connection& connection, xcb_window_t window, const CropRect& area, std::uint8_t depth)
{
    auto* c = connection.get();
    // Where the window is now: it may have moved since the enumeration.
    auto origin = TRY(fetch(xcb_translate_coordinates_reply, c,
        xcb_translate_coordinates(c, window, connection.root(), 0, 0), "xcb_translate_coordinates"));
    const std::int64_t left = std::int64_t { origin->dst_x } + area.left;
    const std::int64_t top = std::int64_t { origin->dst_y } + area.top;
    const auto& screen = connection.screen();
    const std::int64_t visible_left = std::max<std::int64_t>(left, 0);
    const std::int64_t visible_top = std::max<std::int64_t>(top, 0);
    const std::int64_t visible_right = std::min<std::int64_t>(left + area.width, screen.width_in_pixels);
    const std::int64_t visible_bottom = std::min<std::int64_t>(top + area.height, screen.height_in_pixels);
    RgbaFrame frame;
    frame.width = area.width;
    frame.height = area.height;
    if (visible_right <= visible_left || visible_bottom <= visible_top) {
        frame.pixels.assign(std::size_t { area.width } * area.height * 4, 0);
        return frame;
    }
    const auto part_width = static_cast<std::uint32_t>(visible_right - visible_left);
    const auto part_height = static_cast<std::uint32_t>(visible_bottom - visible_top);
    const auto offset_x = static_cast<std::uint32_t>(visible_left - left);
    const auto offset_y = static_cast<std::uint32_t>(visible_top - top);
    auto part = TRY(grab(connection, window, static_cast<std::int32_t>(area.left + offset_x),
        static_cast<std::int32_t>(area.top + offset_y), part_width, part_height, depth));
    if (part_width == area.width && part_height == area.height) {
        frame = std::move(part);
    } else {
        frame.pixels.assign(std::size_t { area.width } * area.height * 4, 0);
        const std::size_t row_bytes = std::size_t { part_width } * 4;
        for (std::uint32_t row = 0; row < part_height; ++row)
            std::copy_n(part.pixels.data() + row * row_bytes, row_bytes,
                frame.pixels.data() + ((std::size_t { offset_y } + row) * area.width + offset_x) * 4);
    }
    if (auto monitors = x11::enumerate_monitors(connection))
        clear_outside_monitors(frame, left, top, *monitors);
    return frame;
}

class X11CaptureFacility final : public CaptureFacility {
public:
    Result<std::vector<TopLevelWindow>> enumerate_top_level_windows() override
    {
        auto connection = TRY(open());
        return x11::enumerate_windows(connection);
    }

    Result<std::vector<DisplayMonitor>> enumerate_monitors() override
    {
        auto connection = TRY(open());
        return x11::enumerate_monitors(connection);
    }

    Result<RgbaFrame> capture_window_frame(const TopLevelWindow& window) override
    {
        auto connection = TRY(open());
        const float scale = window.monitor.scale_factor;
        if (auto image = composite_image(connection, static_cast<xcb_window_t>(window.frame_handle))) {
            auto crop = client_area_crop(window.window_rect, window.client_rect, scale, image->width, image->height);
            return grab(connection, image->pixmap, static_cast<std::int32_t>(crop.left),
                static_cast<std::int32_t>(crop.top), crop.width, crop.height, image->depth);
        }
        // Without redirection the server keeps no copy of covered parts: the
        // client window's visible pixels are the best there is.
        auto* c = connection.get();
        auto client = static_cast<xcb_window_t>(window.handle);
        auto geometry = TRY(fetch(xcb_get_geometry_reply, c, xcb_get_geometry(c, client), "xcb_get_geometry"));
        auto crop = client_area_crop(window.client_rect, window.client_rect, scale, geometry->width, geometry->height);
        return grab_on_screen_part(connection, client, crop, geometry->depth);
    }

    Result<RgbaFrame> capture_monitor_frame(
        std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) override
    {
        auto connection = TRY(open());
        return grab(connection, connection.root(), x, y, width, height, connection.screen().root_depth);
    }

private:
    // Each call has a connection of its own. But an X server left without
    // clients resets itself and drops connections that arrive meanwhile (a
    // bare Xvfb, after every call of a windowless tool like tolvane-cmd): the
    // capture that follows an enumeration would then fail now and then. One
    // idle connection, opened while the first call's is still up and kept
    // for the facility's life, means this process never leaves the server
    // without clients between its calls. It carries no requests.
    Result<Connection> open()
    {
        auto connection = TRY(Connection::open());
        std::call_once(m_keep_alive_once, [this] {
            if (auto idle = Connection::open())
                m_keep_alive.emplace(std::move(*idle));
        });
        return connection;
    }

    std::once_flag m_keep_alive_once;
    std::optional<Connection> m_keep_alive;
};

} // namespace

std::shared_ptr<CaptureFacility> make_capture_facility()
{
    return std::make_shared<X11CaptureFacility>();
}

} // namespace tolvane
