#include "app/platform_services.hpp"

namespace tolvane {

PlatformServices make_platform_services()
{
    PlatformServices services;
    // capture facility: set by the capture back end
    // OCR engine: set by the OCR back end
    // installer facility: set by the installer back end
    return services;
}

} // namespace tolvane
