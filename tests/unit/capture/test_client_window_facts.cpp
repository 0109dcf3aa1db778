/*
 * Tests how facts already gathered about a client window are judged: whether it is listed, and if
 * not for which reason, and whether it counts as local, minimised or maximised. Each case starts
 * from one listable window and changes a few fields, so the outcome can be put down to those
 * fields. The caller's own process id and host name are passed in as arguments, which lets fixed
 * constants replace the real ones.
 */
#include "capture/client_window_facts.hpp"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

constexpr std::uint32_t OWN_PROCESS = 4242;
constexpr const char* OWN_HOST = "workstation";

// An ordinary application window of another local process: listed.
ClientWindowFacts listable()
{
    // client_machine is left unset, and a window that names no host counts as local.
    ClientWindowFacts facts;
    facts.answered = true;
    facts.process_id = 77;
    facts.is_viewable = true;
    facts.width = 640;
    facts.height = 480;
    facts.title = "Notes";
    return facts;
}

// Applies one change to a fresh listable() and returns the result. It is a template so that each
// row can pass its own generic lambda.
template <typename Change> ClientWindowFacts with(Change change)
{
    ClientWindowFacts facts = listable();
    change(facts);
    return facts;
}

} // namespace

TEST(ClientWindowFacts, ListingRulesInTheirOrder)
{
    using R = ClientListingRejection;
    // Rows with two grounds for rejection settle which is reported: Gone before OwnProcess,
    // OwnProcess before DesktopOrDock, DesktopOrDock before NotViewable, and NoArea before
    // UnreadableTitle. Reordering the checks in the rule would break these rows.
    const struct {
        const char* name;
        ClientWindowFacts facts;
        R expected;
    } cases[] = {
        { "ordinary window", listable(), R::None },
        { "gone meanwhile", with([](auto& f) { f.answered = false; }), R::Gone },
        { "gone, own process", with([](auto& f) {
             f.answered = false;
             f.process_id = OWN_PROCESS;
         }),
            R::Gone },
        { "own window", with([](auto& f) { f.process_id = OWN_PROCESS; }), R::OwnProcess },
        { "own window naming this host", with([](auto& f) {
             // Naming this host has the same effect as naming none.
             f.process_id = OWN_PROCESS;
             f.client_machine = OWN_HOST;
         }),
            R::OwnProcess },
        { "own process id on another host", with([](auto& f) {
             // Process ids are unique within one host only, so 4242 on another machine is a
             // different process and its window is listed.
             f.process_id = OWN_PROCESS;
             f.client_machine = "elsewhere";
         }),
            R::None },
        { "own desktop window", with([](auto& f) {
             f.process_id = OWN_PROCESS;
             f.is_desktop = true;
         }),
            R::OwnProcess },
        { "desktop", with([](auto& f) { f.is_desktop = true; }), R::DesktopOrDock },
        { "dock", with([](auto& f) { f.is_dock = true; }), R::DesktopOrDock },
        { "unmapped dock", with([](auto& f) {
             f.is_dock = true;
             f.is_viewable = false;
         }),
            R::DesktopOrDock },
        { "withdrawn or on another desktop", with([](auto& f) { f.is_viewable = false; }), R::NotViewable },
        { "minimised by _NET_WM_STATE", with([](auto& f) {
             // A minimised window is usually unmapped, so it would be rejected as not viewable
             // unless one of the two minimised flags excuses it. Either flag alone is enough, as
             // the next row shows.
             f.is_viewable = false;
             f.is_hidden = true;
         }),
            R::None },
        { "minimised by WM_STATE", with([](auto& f) {
             f.is_viewable = false;
             f.is_iconic = true;
         }),
            R::None },
        { "no width", with([](auto& f) { f.width = 0; }), R::NoArea },
        { "no height", with([](auto& f) { f.height = 0; }), R::NoArea },
        { "no area, title unreadable", with([](auto& f) {
             // An absent title means it could not be read and leads to rejection, while an empty
             // title is a valid answer and the window is listed.
             f.height = 0;
             f.title.reset();
         }),
            R::NoArea },
        { "title unreadable", with([](auto& f) { f.title.reset(); }), R::UnreadableTitle },
        { "untitled", with([](auto& f) { f.title = ""; }), R::None },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(client_listing_rejection(c.facts, OWN_PROCESS, OWN_HOST), c.expected);
    }
}

TEST(ClientWindowFacts, StateAndLocality)
{
    const struct {
        const char* name;
        ClientWindowFacts facts;
        // The hidden and iconic rows leave is_viewable true, so being minimised follows from the
        // flags and not from visibility. Maximised needs both directions, and one alone gives
        // false.
        bool local, minimized, maximized;
    } cases[] = {
        { "ordinary window", listable(), true, false, false },
        { "names this host", with([](auto& f) { f.client_machine = OWN_HOST; }), true, false, false },
        { "names another host", with([](auto& f) { f.client_machine = "elsewhere"; }), false, false, false },
        { "hidden", with([](auto& f) { f.is_hidden = true; }), true, true, false },
        { "iconic", with([](auto& f) { f.is_iconic = true; }), true, true, false },
        { "maximised both ways", with([](auto& f) {
             f.is_maximized_vertically = true;
             f.is_maximized_horizontally = true;
         }),
            true, false, true },
        { "maximised vertically only", with([](auto& f) { f.is_maximized_vertically = true; }), true, false, false },
        { "maximised horizontally only", with([](auto& f) { f.is_maximized_horizontally = true; }), true, false,
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_local_client(c.facts, OWN_HOST), c.local);
        EXPECT_EQ(is_minimized_client(c.facts), c.minimized);
        EXPECT_EQ(is_maximized_client(c.facts), c.maximized);
    }
}
