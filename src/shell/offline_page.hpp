#pragma once

// The program's own page, shown in a window whose front-end page could not be
// loaded: what failed in plain words and a Retry button that loads the
// front-end page again. It is not a front-end page (its address is
// about:blank), so it gets no command access, and it links nowhere else.

#include <string>
#include <string_view>

namespace tolvane {

enum class LoadFailure {
    Unreachable, // no network, name lookup or connection failed
    Insecure,    // the TLS certificate was not accepted
    Other,
};

// The page for a failed load of `address` (which Retry loads again).
std::string offline_page_html(LoadFailure failure, std::string_view address);

} // namespace tolvane
