/*
 * Answers the three capture commands: listing windows, capturing a window chosen by title, and
 * capturing a screen. Each command fetches the platform's facility, rejects when there is none,
 * and otherwise runs the OS calls and sends one answer through the responder. The choice of window
 * or monitor is left to the capture rules, and captured frames go back as data URLs.
 */
#include "capture/capture_facility.hpp"
#include "capture/capture_rules.hpp"
#include "image/data_url.hpp"
#include "commands/arguments.hpp"
#include "commands/command_bodies.hpp"
#include "core/log.hpp"

namespace tolvane {

// The bodies run as tasks on the pool: enumeration and capture block on the
// OS, and nothing here may touch the event-loop thread.

namespace {

// Null both without an application and without a capture back end, so callers need one check. The
// returned shared pointer keeps the facility alive while the command body runs.
std::shared_ptr<CaptureFacility> capture_facility(const CommandInvocation& invocation)
{
    return invocation.app ? invocation.app->platform().capture : nullptr;
}

Result<Json> capture_window(CaptureFacility& facility, const std::string& title_contains)
{
    auto windows = facility.enumerate_top_level_windows();
    if (!windows)
        return fail(windows.error().with_context("Window::all: "));
    // The result points into the windows list, which must therefore outlive every use of it below.
    const auto* window = select_capture_window(*windows, title_contains);
    if (!window)
        return fail(no_window_message(title_contains));
    log_line(capture_window_log_line(*window));
    auto frame = facility.capture_window_frame(*window);
    // The label carries the full title of the chosen window, not the search text, so the error
    // shows which match failed.
    if (!frame)
        return fail(frame.error().with_context("capture_image[" + window->title + "]: "));
    auto url = TRY(encode_frame_as_data_url(std::move(*frame)));
    return Json(std::move(url));
}

Result<Json> capture_screen(CaptureFacility& facility)
{
    // Errors from here already carry their context label and are passed on unchanged.
    auto monitor = TRY(choose_screen_monitor(facility));
    auto frame = facility.capture_monitor_frame(monitor.x, monitor.y, monitor.width, monitor.height);
    if (!frame)
        return fail(frame.error().with_context("capture_image: "));
    auto url = TRY(encode_frame_as_data_url(std::move(*frame)));
    return Json(std::move(url));
}

} // namespace

void command_list_windows(CommandInvocation invocation)
{
    auto facility = capture_facility(invocation);
    if (!facility)
        return invocation.responder.reject(not_available_text(invocation.command));
    auto windows = facility->enumerate_top_level_windows();
    if (!windows)
        return invocation.responder.send(fail(windows.error().with_context("Window::all: ")));
    invocation.responder.resolve(window_list_json(*windows));
}

void command_capture_window(CommandInvocation invocation)
{
    // Checked before the facility, so a bad titleContains is reported as such even where capture
    // is not available.
    auto title_contains = read_required_string(invocation.arguments, invocation.command, "titleContains");
    if (!title_contains)
        return invocation.responder.send(fail(title_contains.error()));
    auto facility = capture_facility(invocation);
    if (!facility)
        return invocation.responder.reject(not_available_text(invocation.command));
    invocation.responder.send(capture_window(*facility, *title_contains));
}

void command_capture_screen(CommandInvocation invocation)
{
    auto facility = capture_facility(invocation);
    if (!facility)
        return invocation.responder.reject(not_available_text(invocation.command));
    invocation.responder.send(capture_screen(*facility));
}

} // namespace tolvane
