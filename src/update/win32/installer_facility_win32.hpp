#pragma once

// The Windows installer facility with a chosen set of trusted roots for the
// download (tests use a local CA); make_installer_facility uses the built-in
// list. Windows builds only.

#include "update/win32/http_get_winhttp.hpp"
#include "update/installer_facility.hpp"

namespace tolvane::win32 {

std::shared_ptr<InstallerFacility> make_installer_facility_trusting(RootList trusted_roots);

} // namespace tolvane::win32
