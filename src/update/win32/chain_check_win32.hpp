#pragma once

// The trust decision of the Windows download: the server's certificate chain
// is checked against the given roots rather than the machine's store, so the
// download trusts exactly what the Linux build trusts.

#include "core/result.hpp"
#include "platform/win32/win32_support.hpp"
#include "update/win32/http_get_winhttp.hpp"

#include <windows.h>
// After windows.h, which they build on.
#include <wincrypt.h>
#include <winhttp.h>

#include <string>

namespace tolvane::win32 {

inline void close_certificate_store(HCERTSTORE store) noexcept
{
    CertCloseStore(store, 0);
}
using UniqueCertificateStore = ::tolvane::UniqueHandle<HCERTSTORE, close_certificate_store>;

// A certificate store holding exactly the trusted roots.
Result<UniqueCertificateStore> make_root_store(RootList roots);

// The server's chain of a sent request must end in one of the roots and name
// the host; the errors are for the log of a failed check, the page sees the
// client's text.
Result<void> check_server_chain(HINTERNET request, const std::wstring& host, HCERTSTORE roots);

} // namespace tolvane::win32
