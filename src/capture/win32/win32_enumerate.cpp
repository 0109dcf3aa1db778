/*
 * Describes the system's windows and monitors as plain records. Both enumerations collect bare
 * handles in an OS callback and look at each handle afterwards; if one cannot be described it is
 * left out, and only a failure of the enumeration itself is an error. A window first goes through
 * gather_window_facts and the listing decision, and only then does describe_window do the costlier
 * work of finding its title, program name and monitor. No state is kept between calls, so each
 * result is a snapshot that may be outdated by the time it is used.
 */
#include "capture/win32/win32_enumerate.hpp"

#include "core/utf16.hpp"
#include "platform/win32/win32_support.hpp"

#include <dwmapi.h>
#include <psapi.h>

#include <array>
#include <string_view>

namespace tolvane::win32 {

namespace {

// wchar_t is 16 bits wide on Windows, so the text can be read as UTF-16 in place. The view borrows
// the buffer, which must outlive it.
std::u16string_view view(const wchar_t* text, std::size_t length)
{
    return { reinterpret_cast<const char16_t*>(text), length };
}

std::optional<std::string> class_name_of(HWND window)
{
    // Window class names have at most 256 characters, so this holds any of them with its
    // terminator.
    std::array<wchar_t, 260> buffer {};
    const int length = GetClassNameW(window, buffer.data(), static_cast<int>(buffer.size()));
    if (length <= 0)
        return std::nullopt;
    auto text = utf8_from_utf16(up_to_nul(view(buffer.data(), static_cast<std::size_t>(length))));
    if (!text)
        return std::nullopt;
    return std::move(*text);
}

Rect rect_of(const RECT& rect)
{
    return { rect.left, rect.top, rect.right, rect.bottom };
}

// An empty or inverted span gives 0 instead of wrapping to a huge unsigned number: 100 to 900 is
// 800, 900 to 100 is 0.
std::uint32_t extent(LONG low, LONG high)
{
    return high > low ? static_cast<std::uint32_t>(high - low) : 0;
}

} // namespace

WindowFacts gather_window_facts(HWND window)
{
    WindowFacts facts;
    facts.is_window = IsWindow(window) != FALSE;
    facts.is_visible = facts.is_window && IsWindowVisible(window) != FALSE;
    // The remaining facts keep their defaults for a window that is gone or invisible, which spares
    // the queries below.
    if (!facts.is_visible)
        return facts;
    facts.class_name = class_name_of(window);
    facts.extended_style = static_cast<std::uint64_t>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    if (auto title = window_title(window))
        facts.title = std::move(*title);
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    facts.process_id = process_id;
    DWORD cloaked = 0;
    // If the query fails, the fact keeps its default instead of failing the whole window; the
    // frame bounds below are treated the same way.
    if (SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked)))
        facts.cloaked = cloaked;
    RECT bounds {};
    if (SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &bounds, sizeof bounds)))
        facts.frame_bounds = rect_of(bounds);
    return facts;
}

Result<std::string> window_title(HWND window)
{
    // The owner thread answers these, so a hung window makes them slow but
    // they never run on this program's event loop.
    const int length = GetWindowTextLengthW(window);
    // One more than the length, because GetWindowTextW counts the terminator in the buffer size: a
    // title of 5 characters needs 6.
    std::wstring buffer(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
    const int copied = GetWindowTextW(window, buffer.data(), static_cast<int>(buffer.size()));
    // The title may change between the two calls, so the count really copied decides. A count of
    // 0, from an empty title or a failed call, gives an empty string and no error.
    const std::size_t used = copied > 0 ? static_cast<std::size_t>(copied) : 0;
    return utf8_from_utf16(up_to_nul(view(buffer.data(), used)));
}

namespace {

// Has three outcomes: an error, a name with found set, or an empty string with found clear, which
// tells resolve_app_name to go on to the module name.
Result<std::string> name_from_version_resource(const std::wstring& path, bool& found)
{
    found = false;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    // A program without version information is ordinary, so this is "not found" and no error.
    if (size == 0)
        return std::string();
    std::vector<std::uint8_t> resource(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, resource.data()))
        return fail(last_os_error("GetFileVersionInfoW"));
    // VerQueryValueW hands out pointers into resource, so that buffer must stay alive and
    // unchanged until the texts are copied.
    void* table = nullptr;
    UINT table_size = 0;
    if (!VerQueryValueW(resource.data(), L"\\VarFileInfo\\Translation", &table, &table_size) || !table)
        return fail("VerQueryValueW: no translation table");
    const auto translations
        = translations_from_table({ static_cast<const std::uint8_t*>(table), static_cast<std::size_t>(table_size) });
    auto name
        = app_name_from_version(translations, [&](const std::string& sub_block) -> Result<std::optional<std::string>> {
              void* value = nullptr;
              UINT length = 0;
              // A string the resource lacks is answered with an empty optional; only text that
              // cannot be converted is an error.
              if (!VerQueryValueW(resource.data(), wide(sub_block).c_str(), &value, &length) || !value)
                  return std::optional<std::string>();
              // For string values the length counts characters, not bytes, so it can be used for
              // the view directly.
              auto text = TRY(utf8_from_utf16(up_to_nul(view(static_cast<const wchar_t*>(value), length))));
              return std::optional<std::string>(std::move(text));
          });
    if (!name)
        return fail(name.error());
    if (!*name)
        return std::string();
    found = true;
    return std::move(**name);
}

} // namespace

// Tries the version resource first, then the module's base name, then its full path. A conversion
// error or an error from the version lookup ends the search at once.
Result<std::string> resolve_app_name(std::uint32_t process_id)
{
    // Only the rights the module-name calls need: asking for full access
    // would fail for every process of higher integrity and would hold rights
    // this program never uses. A process that still cannot be opened keeps
    // its windows in the list, without a name.
    UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, process_id));
    if (!process)
        return std::string();
    std::array<wchar_t, 260> path_buffer {};
    const DWORD path_length
        = GetModuleFileNameExW(process.get(), nullptr, path_buffer.data(), static_cast<DWORD>(path_buffer.size()));
    // A failed call returns 0 and leaves the path empty; the version lookup then finds nothing and
    // the module names below are tried.
    const std::wstring path(path_buffer.data(), path_length);

    bool found = false;
    auto name = TRY(name_from_version_resource(path, found));
    if (found)
        return name;

    std::array<wchar_t, 260> base {};
    DWORD length = GetModuleBaseNameW(process.get(), nullptr, base.data(), static_cast<DWORD>(base.size()));
    if (length != 0)
        return utf8_from_utf16(up_to_nul(view(base.data(), length)));
    // If this fails too, the length is 0 and the name is empty, which is not an error.
    length = GetModuleFileNameExW(process.get(), nullptr, base.data(), static_cast<DWORD>(base.size()));
    return utf8_from_utf16(up_to_nul(view(base.data(), length)));
}

Result<DisplayMonitor> describe_monitor(HMONITOR monitor)
{
    MONITORINFOEXW info {};
    // The size tells GetMonitorInfoW that this is the extended structure, so that it also fills in
    // the device name used below.
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info))
        return fail(last_os_error("GetMonitorInfoW"));
    // The device name sits in a fixed array, so it is cut at its first NUL.
    const auto device = up_to_nul(view(info.szDevice, std::size(info.szDevice)));
    auto name = TRY(utf8_from_utf16(device));

    DEVMODEW mode {};
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &mode))
        return fail(last_os_error("EnumDisplaySettingsW"));

    DisplayMonitor result;
    result.handle = reinterpret_cast<std::uintptr_t>(monitor);
    result.name = std::move(name);
    // Position and size come from the current display mode, not from the rectangles in info.
    result.x = mode.dmPosition.x;
    result.y = mode.dmPosition.y;
    result.width = mode.dmPelsWidth;
    result.height = mode.dmPelsHeight;
    result.is_primary = info.dwFlags == MONITORINFOF_PRIMARY;

    // A program that is not DPI-aware sees a virtualised resolution; the
    // ratio to the physical one scales the window bitmap.
    if (const HDC dc = CreateDCW(info.szDevice, info.szDevice, nullptr, nullptr)) {
        // A context from CreateDCW has to be deleted, not released, just like a memory context, so
        // the same owner type serves.
        UniqueMemoryDc owner(dc);
        const int physical = GetDeviceCaps(dc, DESKTOPHORZRES);
        const int logical = GetDeviceCaps(dc, HORZRES);
        // With 3840 physical and 2560 logical pixels the factor is 1.5. Equal or unusable values
        // leave the default in place.
        if (physical > 0 && logical > 0 && physical != logical)
            result.scale_factor = static_cast<float>(physical) / static_cast<float>(logical);
    }
    return result;
}

Result<std::vector<DisplayMonitor>> enumerate_monitors()
{
    std::vector<HMONITOR> handles;
    // A lambda without captures converts to the plain callback the OS expects, so the vector
    // travels through the context argument. Returning TRUE keeps the enumeration going.
    const auto collect = [](HMONITOR monitor, HDC, LPRECT, LPARAM context) -> BOOL {
        reinterpret_cast<std::vector<HMONITOR>*>(context)->push_back(monitor);
        return TRUE;
    };
    if (!EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&handles)))
        return fail(last_os_error("EnumDisplayMonitors"));
    std::vector<DisplayMonitor> monitors;
    for (const HMONITOR handle : handles) {
        // A monitor may be unplugged after its handle was collected; it is skipped and the others
        // are still reported.
        if (auto monitor = describe_monitor(handle))
            monitors.push_back(std::move(*monitor));
    }
    return monitors;
}

Result<TopLevelWindow> describe_window(HWND window)
{
    WINDOWINFO info {};
    info.cbSize = sizeof info;
    if (!GetWindowInfo(window, &info))
        return fail(last_os_error("GetWindowInfo"));
    auto title = TRY(window_title(window));
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    auto app_name = TRY(resolve_app_name(process_id));
    // Asking for the nearest monitor gives one even for a window that lies outside all of them.
    auto monitor = TRY(describe_monitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)));

    TopLevelWindow record;
    record.handle = reinterpret_cast<std::uintptr_t>(window);
    record.frame_handle = record.handle;
    // Window handles carry only 32 significant bits, also in 64-bit programs, so the shortened id
    // stays unique.
    record.id = static_cast<std::uint32_t>(record.handle);
    record.title = std::move(title);
    record.app_name = std::move(app_name);
    record.process_id = process_id;
    record.window_rect = rect_of(info.rcWindow);
    record.client_rect = rect_of(info.rcClient);
    // Position and size are those of the client area; the outer frame is kept in window_rect, and
    // capture_window_frame needs both rectangles for its crop.
    record.x = info.rcClient.left;
    record.y = info.rcClient.top;
    record.width = extent(info.rcClient.left, info.rcClient.right);
    record.height = extent(info.rcClient.top, info.rcClient.bottom);
    record.is_minimized = IsIconic(window) != FALSE;
    record.is_maximized = IsZoomed(window) != FALSE;
    record.monitor = std::move(monitor);
    return record;
}

Result<std::vector<TopLevelWindow>> enumerate_top_level_windows()
{
    // Collect first, inspect afterwards: the callback runs inside the OS's
    // enumeration, and the inspection talks to other processes.
    std::vector<HWND> handles;
    const auto collect = [](HWND window, LPARAM context) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
        return TRUE;
    };
    if (!EnumWindows(collect, reinterpret_cast<LPARAM>(&handles)))
        return fail(last_os_error("EnumWindows"));
    const std::uint32_t own_process = GetCurrentProcessId();
    std::vector<TopLevelWindow> windows;
    for (const HWND handle : handles) {
        // Runs before describe_window so that unlisted windows, this program's own among them,
        // never cost opening a process.
        if (!is_listable_window(gather_window_facts(handle), own_process))
            continue;
        // A window can close after it was enumerated, so a failure here drops that window and not
        // the list.
        if (auto window = describe_window(handle))
            windows.push_back(std::move(*window));
    }
    return windows;
}

} // namespace tolvane::win32
