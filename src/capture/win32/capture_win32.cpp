// The Win32 capture facility: GDI capture of windows (PrintWindow with its
// fallbacks) and of the desktop (BitBlt), read back through GetDIBits.

#include "capture/capture_facility.hpp"
#include "capture/capture_rules.hpp"
#include "capture/win32/win32_capture.hpp"
#include "capture/win32/win32_enumerate.hpp"
#include "platform/win32/win32_support.hpp"

#include <dwmapi.h>

#include <algorithm>
#include <cstring>

namespace tolvane {

namespace win32 {

std::uint8_t os_major_version()
{
    // RtlGetVersion reports the real version; GetVersionEx answers what the
    // executable's manifest claims to support.
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll)
        return os_major_version_from(std::nullopt, std::nullopt);
    const auto get_version
        = reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW info {};
    // The call requires the structure's size to be filled in beforehand.
    info.dwOSVersionInfoSize = sizeof info;
    // A status of 0 means success. A missing function and a failed call both count as an unknown
    // version.
    if (!get_version || get_version(&info) != 0)
        return os_major_version_from(std::nullopt, std::nullopt);
    return os_major_version_from(info.dwBuildNumber, info.dwMajorVersion);
}

// Takes both handles by value, so the caller gives them up. The bitmap must no longer be selected
// into a context, as GetDIBits requires.
Result<RgbaFrame> read_bitmap_rgba(UniqueMemoryDc dc, UniqueGdiObject bitmap, std::int32_t width, std::int32_t height)
{
    // Both objects are released when this returns, on every path.
    if (width < 0 || height < 0)
        return fail("Get RGBA data failed");
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    BITMAPINFO layout {};
    layout.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    layout.bmiHeader.biWidth = width;
    layout.bmiHeader.biHeight = -height; // top-down rows
    layout.bmiHeader.biPlanes = 1;
    layout.bmiHeader.biBitCount = 32;
    layout.bmiHeader.biCompression = BI_RGB;
    layout.bmiHeader.biSizeImage = w * h * 4;

    RgbaFrame frame;
    frame.width = w;
    frame.height = h;
    // Widened before multiplying, so the product is formed in std::size_t. Rows of 32-bit pixels
    // need no padding, which is why the buffer is exactly four bytes per pixel.
    frame.pixels.resize(std::size_t(w) * h * 4);
    // The return value is the number of rows copied; 0 means failure.
    if (GetDIBits(dc.get(), static_cast<HBITMAP>(bitmap.get()), 0, h, frame.pixels.data(), &layout, DIB_RGB_COLORS)
        == 0)
        return fail("Get RGBA data failed");
    bgrx_to_rgba_in_place(frame.pixels, os_major_version());
    return frame;
}

namespace {

// Does no bounds check: the rectangle must lie within the image, which client_area_crop sees to by
// clamping.
RgbaFrame crop_frame(const RgbaFrame& image, CropRect crop)
{
    RgbaFrame result;
    result.width = crop.width;
    result.height = crop.height;
    result.pixels.resize(std::size_t(crop.width) * crop.height * 4);
    for (std::uint32_t row = 0; row < crop.height; ++row) {
        // With an image 100 pixels wide and a crop at left 8, top 31, the first row starts at byte
        // (31 * 100 + 8) * 4 = 12432.
        const std::uint8_t* source
            = image.pixels.data() + ((std::size_t(crop.top) + row) * image.width + crop.left) * 4;
        std::memcpy(result.pixels.data() + std::size_t(row) * crop.width * 4, source, std::size_t(crop.width) * 4);
    }
    return result;
}

// A memory context and a bitmap of the given size, both compatible with the
// screen context they will copy from.
struct Canvas {
    // Members are destroyed in reverse order, so the bitmap goes before the context. It must be
    // deselected by then, since GDI does not delete a selected bitmap.
    UniqueMemoryDc dc;
    UniqueGdiObject bitmap;
};

Result<Canvas> make_canvas(HDC screen_dc, std::int32_t width, std::int32_t height)
{
    Canvas canvas { UniqueMemoryDc(CreateCompatibleDC(screen_dc)), {} };
    if (!canvas.dc)
        return fail(last_os_error("CreateCompatibleDC"));
    // Made from the screen context, not the new memory one: a fresh memory context holds a
    // monochrome bitmap, and one compatible with it would have no colour.
    canvas.bitmap.reset(CreateCompatibleBitmap(screen_dc, width, height));
    if (!canvas.bitmap)
        return fail(last_os_error("CreateCompatibleBitmap"));
    return canvas;
}

// Renders the window into the memory context, the first method that works
// winning. Only a failed compositor query is an error: a window that cannot
// be rendered yields whatever the bitmap holds.
Result<void> render_window(HWND window, HDC window_dc, HDC memory_dc, std::int32_t width, std::int32_t height)
{
    constexpr UINT PRINT_RENDER_FULL_CONTENT = 2; // PW_RENDERFULLCONTENT, Windows 8.1 on
    // An unknown version is reported as 0, so it skips this attempt and goes on to the older ways.
    if (os_major_version() >= 8 && PrintWindow(window, memory_dc, PRINT_RENDER_FULL_CONTENT))
        return {};
    BOOL composition = FALSE;
    const HRESULT result = DwmIsCompositionEnabled(&composition);
    if (FAILED(result))
        return fail(hresult_error("DwmIsCompositionEnabled", result));
    // Reached when the full-content attempt was skipped or failed. With composition off, this one
    // is passed over as well.
    if (composition && PrintWindow(window, memory_dc, 0))
        return {};
    if (PrintWindow(window, memory_dc, PW_CLIENTONLY | PRINT_RENDER_FULL_CONTENT))
        return {};
    // The on-screen pixels, covering windows included: the last resort.
    BitBlt(memory_dc, 0, 0, width, height, window_dc, 0, 0, SRCCOPY);
    return {};
}

} // namespace

Result<RgbaFrame> capture_window_frame(const TopLevelWindow& record)
{
    const auto window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(record.handle));
    // The context covers the whole window, frame and title bar included, which is why the image is
    // cropped to the client area at the end.
    WindowDc window_dc(window, GetWindowDC(window));
    if (!window_dc)
        return fail(last_os_error("GetWindowDC"));

    // The recorded rectangle is the fallback size; it stands if the context's bitmap cannot be
    // queried.
    std::int32_t width = record.window_rect.right - record.window_rect.left;
    std::int32_t height = record.window_rect.bottom - record.window_rect.top;
    if (const HGDIOBJ surface = GetCurrentObject(window_dc.get(), OBJ_BITMAP)) {
        BITMAP description {};
        if (GetObjectW(surface, sizeof description, &description) != 0) {
            width = description.bmWidth;
            height = description.bmHeight;
        }
    }
    const float scale = record.monitor.scale_factor;
    const auto [bitmap_width, bitmap_height] = scaled_bitmap_size(width, height, scale);

    auto canvas = TRY(make_canvas(window_dc.get(), bitmap_width, bitmap_height));
    // These names refer to the canvas's own members, so the moves below empty the canvas itself.
    auto& [memory_dc, bitmap] = canvas;
    {
        // The inner block ends the selection before the bitmap is handed to read_bitmap_rgba,
        // which needs it deselected.
        SelectedObject selected(memory_dc.get(), bitmap.get());
        TRY(render_window(window, window_dc.get(), memory_dc.get(), bitmap_width, bitmap_height));
    }
    auto image = read_bitmap_rgba(std::move(memory_dc), std::move(bitmap), bitmap_width, bitmap_height);
    // The result is checked only after this, so the window's context is given back before the
    // error return and the cropping alike.
    window_dc.reset();
    if (!image)
        return fail(image.error());
    // Works with the size of the image really read, which may differ from the recorded window
    // size.
    const CropRect crop = client_area_crop(record.window_rect, record.client_rect, scale, image->width, image->height);
    return crop_frame(*image, crop);
}

// The position is in desktop coordinates and can be negative: a monitor left of the primary one
// may start at x = -1920.
Result<RgbaFrame> capture_monitor_frame(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height)
{
    // The desktop window's context spans the whole virtual screen.
    const HWND desktop = GetDesktopWindow();
    WindowDc desktop_dc(desktop, GetWindowDC(desktop));
    if (!desktop_dc)
        return fail(last_os_error("GetWindowDC"));
    // GDI takes signed sizes; a larger value would turn negative in the cast, so it is capped
    // first.
    const auto w = static_cast<std::int32_t>(std::min<std::uint32_t>(width, 0x7FFFFFFF));
    const auto h = static_cast<std::int32_t>(std::min<std::uint32_t>(height, 0x7FFFFFFF));
    auto canvas = TRY(make_canvas(desktop_dc.get(), w, h));
    auto& [memory_dc, bitmap] = canvas;
    {
        SelectedObject selected(memory_dc.get(), bitmap.get());
        // Unlike in render_window, a failed copy is an error here, as there is no other way to get
        // the pixels.
        if (!BitBlt(memory_dc.get(), 0, 0, w, h, desktop_dc.get(), x, y, SRCCOPY))
            return fail(last_os_error("BitBlt"));
    }
    auto frame = read_bitmap_rgba(std::move(memory_dc), std::move(bitmap), w, h);
    desktop_dc.reset();
    return frame;
}

} // namespace win32

namespace {

// Holds no state: each call is passed to the function of the same name in the win32 namespace.
class Win32CaptureFacility final : public CaptureFacility {
public:
    Result<std::vector<TopLevelWindow>> enumerate_top_level_windows() override
    {
        return win32::enumerate_top_level_windows();
    }
    Result<std::vector<DisplayMonitor>> enumerate_monitors() override { return win32::enumerate_monitors(); }
    Result<RgbaFrame> capture_window_frame(const TopLevelWindow& window) override
    {
        // The qualification is needed, since the plain name would find this method and recurse.
        return win32::capture_window_frame(window);
    }
    Result<RgbaFrame> capture_monitor_frame(
        std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) override
    {
        return win32::capture_monitor_frame(x, y, width, height);
    }
};

} // namespace

std::shared_ptr<CaptureFacility> make_capture_facility()
{
    return std::make_shared<Win32CaptureFacility>();
}

} // namespace tolvane
