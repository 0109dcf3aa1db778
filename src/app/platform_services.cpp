/*
 * Gathers the capture, OCR and installer back ends into the single PlatformServices value that the
 * program entry points pass to their shell.
 */
#include "app/platform_services.hpp"

#include "capture/capture_facility.hpp"
#include "ocr/ocr_engine.hpp"
#include "update/installer_facility.hpp"

namespace tolvane {

PlatformServices make_platform_services()
{
    PlatformServices services;
    services.capture = make_capture_facility();
    services.ocr = make_ocr_engine();
    services.installer = make_installer_facility();
    return services;
}

} // namespace tolvane
