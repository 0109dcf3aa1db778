#pragma once

// How a desktop shell's page call is answered: the permission check against
// the calling page's address, then the shell's built-in "plugin:" commands,
// then the command table. The application hands it to the shell as its
// command handler.

#include "shell/page_call.hpp"

#include <memory>

namespace tolvane {

// Event-loop thread. Answers from other threads reach the page through the
// shell's event loop, and nowhere once the shell is gone.
void route_page_call(const std::shared_ptr<Shell>& shell, PageCall call, const PageCallRoutes& routes);

} // namespace tolvane
