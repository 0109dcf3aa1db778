#pragma once

// One instance per user session. The first start holds the instance marker
// and listens for hand-offs; a later start hands its directory and arguments
// to it and ends.

#include "app/deep_links.hpp"
#include "shell/runtime.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// Called for each hand-off (on a listener thread on Linux, on the event-loop
// thread on Windows); true once the running instance has handled it, false
// when its event loop did not get to it in time (the second start is then
// told that the instance does not answer).
using HandOffHandler = std::function<bool(HandOff)>;

SingleInstanceOutcome install_single_instance(const ApplicationConfig& config, const std::vector<std::string>& arguments,
                                              HandOffHandler on_hand_off);

} // namespace tolvane
