#include "shell/web_window.hpp"

#include <algorithm>

namespace tolvane {

LogicalSize limit_to_desktop(LogicalSize requested, LogicalSize desktop)
{
    // An unknown desktop (no monitor reported) limits nothing but the minimum.
    auto side = [](double wanted, double available) {
        const double upper = available >= 1 ? available : std::max(wanted, 1.0);
        return std::clamp(wanted, 1.0, upper);
    };
    return { side(requested.width, desktop.width), side(requested.height, desktop.height) };
}

} // namespace tolvane
