#pragma once

// The known picture of the capture tests: four colours in the quadrants of a
// client area.

#include <windows.h>

namespace tolvane::testing {

// Top-left, top-right, bottom-left, bottom-right, as RGB bytes.
inline constexpr unsigned char QUADRANT_RGB[4][3] = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 200, 100, 50 } };

// Paints the quadrants of a width × height area whose top-left corner is at
// (left, top) of the context.
inline void paint_quadrants(HDC dc, LONG left, LONG top, LONG width, LONG height)
{
    const LONG mid_x = left + width / 2;
    const LONG mid_y = top + height / 2;
    const RECT parts[4] = {
        { left, top, mid_x, mid_y },
        { mid_x, top, left + width, mid_y },
        { left, mid_y, mid_x, top + height },
        { mid_x, mid_y, left + width, top + height },
    };
    for (int i = 0; i < 4; ++i) {
        const HBRUSH brush = CreateSolidBrush(RGB(QUADRANT_RGB[i][0], QUADRANT_RGB[i][1], QUADRANT_RGB[i][2]));
        FillRect(dc, &parts[i], brush);
        DeleteObject(brush);
    }
}

} // namespace tolvane::testing
