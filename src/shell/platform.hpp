#pragma once

#include <memory>

namespace tolvane {

// The operating-system facilities behind the capture, OCR and installer
// commands. Each module defines its facility's interface; a back end fills
// in what its platform has. A null facility makes its commands answer that
// they are not available on this platform.
class CaptureFacility;
class OcrEngine;
class InstallerFacility;

struct PlatformServices {
    std::shared_ptr<CaptureFacility> capture;
    std::shared_ptr<OcrEngine> ocr;
    std::shared_ptr<InstallerFacility> installer;
};

} // namespace tolvane
