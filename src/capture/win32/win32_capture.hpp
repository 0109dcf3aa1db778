#pragma once

// GDI capture of a window's client area and of a desktop rectangle.
// Windows builds only.

#include "image/frame.hpp"
#include "capture/window_records.hpp"
#include "core/result.hpp"
#include "platform/win32/win32_support.hpp"

#include <cstdint>

namespace tolvane::win32 {

// The running system's major version (Windows 11 counts as 11); 0 when unknown.
std::uint8_t os_major_version();

// Reads the bitmap as top-down RGBA; the context and bitmap are released in
// every case. Fails with "Get RGBA data failed".
Result<RgbaFrame> read_bitmap_rgba(UniqueMemoryDc dc, UniqueGdiObject bitmap, std::int32_t width, std::int32_t height);

Result<RgbaFrame> capture_window_frame(const TopLevelWindow& window);
Result<RgbaFrame> capture_monitor_frame(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height);

} // namespace tolvane::win32
