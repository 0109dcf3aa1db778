#include "capture/capture_facility.hpp"

namespace tolvane {

// FIXME: the Win32 back end (window enumeration, PrintWindow/BitBlt capture)
// is not written yet; until then the capture commands answer that they are
// not available on this platform.
std::shared_ptr<CaptureFacility> make_capture_facility()
{
    return nullptr;
}

} // namespace tolvane
