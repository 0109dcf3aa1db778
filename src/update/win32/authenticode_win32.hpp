#pragma once

// The Authenticode check of a downloaded installer. Windows builds only.

#include "core/result.hpp"

#include <string>
#include <string_view>

#include <windows.h>

namespace tolvane::win32 {

// Checks the signature of the file open as `file` (read through that handle,
// so the bytes checked are the bytes on disk while the handle keeps writers
// out): a valid Authenticode signature that chains to a root the system
// trusts, whose signing certificate's common name is `publisher`. The error
// says what was wrong, for the page.
Result<void> verify_publisher_signature(HANDLE file, const std::wstring& path, std::string_view publisher);

} // namespace tolvane::win32
