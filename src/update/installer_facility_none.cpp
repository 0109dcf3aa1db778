#include "update/installer_facility.hpp"

namespace tolvane {

// FIXME: the Win32 back end (download into the temporary directory,
// CreateProcessW) replaces this; until then the command answers that it is
// not available.
std::shared_ptr<InstallerFacility> make_installer_facility()
{
    return nullptr;
}

} // namespace tolvane
