#pragma once

// One instance per user session. The first start holds the instance marker
// and listens for hand-offs; a later start hands its directory and arguments
// to it and ends.

#include "app/deep_links.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

class SingleInstanceGuard {
public:
    virtual ~SingleInstanceGuard() = default;
};

struct SingleInstanceOutcome {
    // Held for the life of a first instance (released at exit).
    std::unique_ptr<SingleInstanceGuard> guard;
    // Set when this process must end now: 0 after a hand-off, non-zero
    // when the running instance did not answer in time.
    std::optional<int> exit_status;
};

// Called on a listener thread for each hand-off; true once the running
// instance has handled it, false when its event loop did not get to it in
// time (the second start is then told that the instance does not answer).
using HandOffHandler = std::function<bool(HandOff)>;

SingleInstanceOutcome install_single_instance(const ApplicationConfig& config, const std::vector<std::string>& arguments,
                                              HandOffHandler on_hand_off);

} // namespace tolvane
