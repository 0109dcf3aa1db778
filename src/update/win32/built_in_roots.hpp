#pragma once

// The public root certificates an installer download trusts, built in so the
// Windows client does not depend on the machine's certificate store: Debian's
// ca-certificates (the Mozilla root program's list) at build time, plus the
// local development CA in development builds.

#include <cstdint>
#include <span>

namespace tolvane {

// Each entry is one certificate in DER form.
std::span<const std::span<const std::uint8_t>> built_in_roots();

} // namespace tolvane
