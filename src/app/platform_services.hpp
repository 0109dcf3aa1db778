#pragma once

#include "shell/platform.hpp"

namespace tolvane {

// The OS facilities of the platform this program was built for.
PlatformServices make_platform_services();

} // namespace tolvane
