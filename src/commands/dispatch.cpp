/*
 * Finds a command's body by name and runs it either at once on the calling thread or on the task
 * pool. An unknown name returns false before anything is moved, so the caller can still answer
 * through the invocation. In the other cases the invocation, and with it the duty to answer, moves
 * into the body, and the caller must not use its contents afterwards.
 */
#include "commands/dispatch.hpp"

#include "commands/command_bodies.hpp"

#include <array>

namespace tolvane {

namespace {

constexpr std::array<CommandEntry, 13> COMMANDS = { {
    { "ping", RunMode::Inline, command_ping },
    { "list_windows", RunMode::Task, command_list_windows },
    { "capture_window", RunMode::Task, command_capture_window },
    { "capture_screen", RunMode::Task, command_capture_screen },
    { "ocr_image", RunMode::Task, command_ocr_image },
    { "ocr_image_detail", RunMode::Task, command_ocr_image_detail },
    { "show_overlay", RunMode::Task, command_show_overlay },
    { "hide_overlay", RunMode::Inline, command_hide_overlay },
    { "is_overlay_visible", RunMode::Inline, command_is_overlay_visible },
    { "set_overlay_size", RunMode::Inline, command_set_overlay_size },
    { "show_main_window", RunMode::Inline, command_show_main_window },
    { "minimize_main_window", RunMode::Inline, command_minimize_main_window },
    { "download_and_run_installer", RunMode::Task, command_download_and_run_installer },
} };

} // namespace

std::span<const CommandEntry> command_table() { return COMMANDS; }

std::string not_found_text(std::string_view command)
{
    std::string text = "Command ";
    text.append(command);
    text.append(" not found");
    return text;
}

bool dispatch_command(CommandInvocation& invocation)
{
    const CommandEntry* entry = nullptr;
    for (const auto& candidate : COMMANDS) {
        if (candidate.name == invocation.command) {
            entry = &candidate;
            break;
        }
    }
    if (!entry)
        return false;

    if (entry->mode == RunMode::Inline) {
        entry->body(std::move(invocation));
        return true;
    }
    // Detached: nothing keeps a handle to the task. Arguments are read inside
    // it, so a task command reports argument errors from the task too.
    TaskPool& tasks = invocation.app->tasks();
    // The responder cannot be copied, so a shared_ptr holds the invocation and keeps the lambda
    // copyable. The body moves the contents out, so the lambda is good for one run. The pool is
    // fetched beforehand because invocation.app leaves with the move.
    tasks.spawn([body = entry->body, invocation = std::make_shared<CommandInvocation>(std::move(invocation))] {
        body(std::move(*invocation));
    });
    return true;
}

} // namespace tolvane
