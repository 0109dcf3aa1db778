/*
 * Carries out the page commands that show, hide, resize and query the overlay and main windows.
 * The window commands look up their window by label, reject when it is absent, act on it and then
 * answer. A failure that is checked goes back with a label naming the step; results cast to void
 * do not affect the answer. show_overlay alone answers later, from a second task that takes over
 * the invocation.
 */
#include "commands/window_commands.hpp"

#include "commands/arguments.hpp"

namespace tolvane {

namespace {

constexpr std::string_view OVERLAY_NOT_FOUND = "overlay window not found";
constexpr std::string_view MAIN_NOT_FOUND = "main window not found";

// Pass only a failed outcome, since error() is read without a check. The template turns failures
// of differing value types, such as the bool of is_visible, into the Result<Json> that send takes.
template <typename T>
Result<Json> labelled(std::string_view label, const Result<T>& outcome)
{
    return fail(outcome.error().with_context(label));
}

// show_overlay after its wait: keep main minimised (a show_main_window that
// landed during the wait is undone on purpose) and give the overlay the focus.
void finish_show_overlay(CommandInvocation invocation, std::shared_ptr<Window> overlay)
{
    if (auto main = invocation.app->window(MAIN_WINDOW_LABEL)) {
        // A failed query counts as not minimised, so main is minimised then too.
        auto minimized = main->is_minimized();
        if (!minimized || !*minimized)
            (void)main->minimize();
    }
    (void)overlay->set_focus();
    invocation.responder.resolve(nullptr);
}

} // namespace

void command_ping(CommandInvocation invocation) { invocation.responder.resolve(Json(std::string(PING_REPLY))); }

void command_show_overlay(CommandInvocation invocation)
{
    auto overlay = invocation.app->window(OVERLAY_WINDOW_LABEL);
    if (!overlay)
        return invocation.responder.reject(OVERLAY_NOT_FOUND);
    (void)overlay->set_decorations(false);
    (void)overlay->set_size(OVERLAY_SHOW_SIZE);
    (void)overlay->set_resizable(true);
    (void)overlay->set_skip_taskbar(true);
    // If the address does not parse, navigation is skipped and the overlay is still shown.
    if (auto page = parse_url(invocation.app->config().overlay_page_url()))
        (void)overlay->navigate(*page);
    // Size, decorations and page are set before this, so that the overlay does not first appear
    // with its earlier ones. A failure returns before main is minimised.
    if (auto shown = overlay->show(); !shown)
        return invocation.responder.send(labelled("show: ", shown));
    if (auto on_top = overlay->set_always_on_top(true); !on_top)
        return invocation.responder.send(labelled("aot: ", on_top));
    (void)overlay->set_focus();
    if (auto main = invocation.app->window(MAIN_WINDOW_LABEL))
        (void)main->minimize();

    // The wait holds no thread: the rest runs as a new task when it is over.
    TaskPool& tasks = invocation.app->tasks();
    // Shared because the invocation cannot be copied. It keeps the responder unanswered during the
    // wait; if the task is destroyed without running, the responder's destructor rejects the call.
    auto shared = std::make_shared<CommandInvocation>(std::move(invocation));
    tasks.spawn_after(MAIN_WINDOW_REMINIMIZE_DELAY, [shared, overlay = std::move(overlay)]() mutable {
        finish_show_overlay(std::move(*shared), std::move(overlay));
    });
}

void command_hide_overlay(CommandInvocation invocation)
{
    auto overlay = invocation.app->window(OVERLAY_WINDOW_LABEL);
    if (!overlay)
        return invocation.responder.reject(OVERLAY_NOT_FOUND);
    if (auto hidden = overlay->hide(); !hidden)
        return invocation.responder.send(labelled("hide: ", hidden));
    invocation.responder.resolve(nullptr);
}

void command_is_overlay_visible(CommandInvocation invocation)
{
    auto overlay = invocation.app->window(OVERLAY_WINDOW_LABEL);
    if (!overlay)
        return invocation.responder.reject(OVERLAY_NOT_FOUND);
    auto visible = overlay->is_visible();
    // This tests whether the query failed, not its result: a hidden overlay resolves with false.
    if (!visible)
        return invocation.responder.send(labelled("is_visible: ", visible));
    invocation.responder.resolve(Json(*visible));
}

void command_set_overlay_size(CommandInvocation invocation)
{
    // Both arguments are read before the window lookup, so a bad argument is reported even without
    // an overlay. With both bad, only width is named.
    auto width = read_u32(invocation.arguments, invocation.command, "width");
    if (!width)
        return invocation.responder.send(fail(width.error()));
    auto height = read_u32(invocation.arguments, invocation.command, "height");
    if (!height)
        return invocation.responder.send(fail(height.error()));
    auto overlay = invocation.app->window(OVERLAY_WINDOW_LABEL);
    if (!overlay)
        return invocation.responder.reject(OVERLAY_NOT_FOUND);
    // No clamping: the window system applies its own limits.
    auto resized = overlay->set_size(LogicalSize { static_cast<double>(*width), static_cast<double>(*height) });
    if (!resized)
        return invocation.responder.send(labelled("set_size: ", resized));
    invocation.responder.resolve(nullptr);
}

void command_show_main_window(CommandInvocation invocation)
{
    auto main = invocation.app->window(MAIN_WINDOW_LABEL);
    if (!main)
        return invocation.responder.reject(MAIN_NOT_FOUND);
    // Only a failed show rejects the call; unminimising and focusing are best effort.
    if (auto shown = main->show(); !shown)
        return invocation.responder.send(labelled("show: ", shown));
    (void)main->unminimize();
    (void)main->set_focus();
    invocation.responder.resolve(nullptr);
}

void command_minimize_main_window(CommandInvocation invocation)
{
    auto main = invocation.app->window(MAIN_WINDOW_LABEL);
    if (!main)
        return invocation.responder.reject(MAIN_NOT_FOUND);
    if (auto minimized = main->minimize(); !minimized)
        return invocation.responder.send(labelled("minimize: ", minimized));
    invocation.responder.resolve(nullptr);
}

} // namespace tolvane
