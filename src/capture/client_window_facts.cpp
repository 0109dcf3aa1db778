#include "capture/client_window_facts.hpp"

namespace tolvane {

bool is_local_client(const ClientWindowFacts& facts, std::string_view own_host)
{
    return facts.client_machine.empty() || facts.client_machine == own_host;
}

bool is_minimized_client(const ClientWindowFacts& facts)
{
    return facts.is_hidden || facts.is_iconic;
}

bool is_maximized_client(const ClientWindowFacts& facts)
{
    return facts.is_maximized_vertically && facts.is_maximized_horizontally;
}

ClientListingRejection client_listing_rejection(
    const ClientWindowFacts& facts, std::uint32_t own_process_id, std::string_view own_host)
{
    if (!facts.answered)
        return ClientListingRejection::Gone;
    // The program's own windows are never listed.
    if (is_local_client(facts, own_host) && facts.process_id == own_process_id)
        return ClientListingRejection::OwnProcess;
    if (facts.is_desktop || facts.is_dock)
        return ClientListingRejection::DesktopOrDock;
    // A minimised window is unmapped by its manager but still the user's
    // window; any other unmapped one is withdrawn or on another desktop.
    if (!facts.is_viewable && !is_minimized_client(facts))
        return ClientListingRejection::NotViewable;
    if (facts.width == 0 || facts.height == 0)
        return ClientListingRejection::NoArea;
    if (!facts.title)
        return ClientListingRejection::UnreadableTitle;
    return ClientListingRejection::None;
}

} // namespace tolvane
