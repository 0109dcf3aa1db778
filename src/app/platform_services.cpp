#include "app/platform_services.hpp"

#include "capture/capture_facility.hpp"
#include "ocr/ocr_engine.hpp"

namespace tolvane {

PlatformServices make_platform_services()
{
    PlatformServices services;
    services.capture = make_capture_facility();
    services.ocr = make_ocr_engine();
    // installer facility: set by the installer back end
    return services;
}

} // namespace tolvane
